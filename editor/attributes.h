/// Screen attributes of the Layout Editor (high nibble background, low nibble foreground).
#pragma once
#include <cstdint>

constexpr std::uint8_t ATTR_EDITOR_CLEAR = 0x00;          // black on black: the cleared screen
constexpr std::uint8_t ATTR_EDITOR_TITLE = 0x5F;          // white on magenta: title bar, help lines
constexpr std::uint8_t ATTR_EDITOR_FRAME = 0x0B;          // light cyan on black: frame lines, captions
constexpr std::uint8_t ATTR_EDITOR_BODY = 0x07;           // light grey on black: box and panel bodies
constexpr std::uint8_t ATTR_EDITOR_CHART = 0x03;          // cyan on black: the character chart
constexpr std::uint8_t ATTR_EDITOR_CHART_PICK = 0x5F;     // white on magenta: the picker's highlight
constexpr std::uint8_t ATTR_EDITOR_SELECTED_CHAR = 0x0F;  // white on black: the "Selected char" value
constexpr std::uint8_t ATTR_EDITOR_SETTING = 0x09;        // light blue on black: SwitchKey, AltUpper
constexpr std::uint8_t ATTR_EDITOR_PROMPT = 0x4F;         // white on red: save prompt, its buttons
constexpr std::uint8_t ATTR_EDITOR_BUTTON = 0x2F;         // white on green: the highlighted button
constexpr std::uint8_t ATTR_EDITOR_DIALOG = 0x1F;         // white on blue: the SwitchKey dialog
constexpr std::uint8_t ATTR_EDITOR_DIALOG_NOTE = 0x1E;    // yellow on blue: its emphasised lines
constexpr std::uint8_t ATTR_EDITOR_PICTURE_LINES = 0x78;  // dark grey on light grey: picture frame
constexpr std::uint8_t ATTR_EDITOR_KEY = 0x70;            // black on light grey: key cells
constexpr std::uint8_t ATTR_EDITOR_KEY_SELECTED = 0x1F;   // white on blue: the selected key
