/*
 * Runs a button prompt as a loop that highlights one button, waits for a key and removes the
 * highlight before acting on it, so no button is left highlighted once one is taken.
 */
#include "editor/buttons.h"

#include "console/console_io.h"

namespace {

// The button's letter: the first character of its word (an upper-case letter).
int buttonLetter(const PromptButton& button) {
  const char* text = button.text;
  while (*text == ' ') ++text;
  return *text;
}

int upperCase(int key) { return key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key; }

}  // namespace

// buttons must not be empty, since its first entry is drawn before any key is read.
std::size_t chooseButton(std::span<const PromptButton> buttons, std::uint8_t normal, std::uint8_t highlighted) {
  std::size_t chosen = 0;
  for (;;) {
    const PromptButton& button = buttons[chosen];
    writeAt(button.text, button.row, button.column, highlighted);
    const int key = readKey();
    writeAt(button.text, button.row, button.column, normal);
    if (key == CONSOLE_KEY_ENTER) return chosen;
    if (key == CONSOLE_KEY_LEFT) {
      if (chosen > 0) --chosen;
    } else if (key == CONSOLE_KEY_RIGHT) {
      if (chosen + 1 < buttons.size()) ++chosen;
    } else {
      // If two buttons share a letter, the one with the lower index is taken.
      for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (upperCase(key) == buttonLetter(buttons[i])) return i;
      }
    }
  }
}
