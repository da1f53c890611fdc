/// Prompts with buttons: the highlight starts on the first button and moves with Left and Right
/// without wrapping; Enter takes the highlighted button, a button's initial letter (either case)
/// takes that button, and every other key, Esc included, is ignored.
#pragma once
#include <cstddef>
#include <span>

#include <cstdint>

struct PromptButton {
  const char* text;  // the word with one blank on either side
  std::uint16_t row;
  std::uint16_t column;
};

// Draws the highlighted button in `highlighted`, reads a key, draws it back in `normal`, and
// so on until a button is taken; returns its index.
std::size_t chooseButton(std::span<const PromptButton> buttons, std::uint8_t normal, std::uint8_t highlighted);
