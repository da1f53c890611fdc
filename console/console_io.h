/// Console primitives: text at a cell with one attribute, formatted text likewise, and single
/// keys as key codes (the character, or the scan code shifted left by 8 for keys without one).
#pragma once
#include <array>
#include <cstddef>

#include "platform/os2types.h"

// Key codes.
constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_TAB = 0x09;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_ESC = 0x1B;
constexpr int KEY_SPACE = 0x20;
constexpr int KEY_SHIFT_TAB = 0x0F00;
constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_F2 = 0x3C00;
constexpr int KEY_F3 = 0x3D00;
constexpr int KEY_F4 = 0x3E00;
constexpr int KEY_HOME = 0x4700;
constexpr int KEY_UP = 0x4800;
constexpr int KEY_PGUP = 0x4900;
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_RIGHT = 0x4D00;
constexpr int KEY_END = 0x4F00;
constexpr int KEY_DOWN = 0x5000;
constexpr int KEY_PGDN = 0x5100;
constexpr int KEY_INS = 0x5200;
constexpr int KEY_DEL = 0x5300;

// Screen attributes: high nibble background, low nibble foreground.
constexpr BYTE ATTR_GREY = 0x07;  // light grey on black
constexpr BYTE ATTR_RED = 0x04;   // red on black (CapsLock marks)
constexpr BYTE ATTR_CAPS_FOREGROUND = 0x04;
constexpr BYTE ATTR_YELLOW = 0x0E;     // yellow on black
constexpr BYTE ATTR_WHITE = 0x0F;      // bright white on black
constexpr BYTE ATTR_HIGHLIGHT = 0x1F;  // bright white on blue
constexpr BYTE ATTR_BLACK = 0x00;      // black on black

constexpr int PRINT_BUFFER_SIZE = 255;

// A NUL-terminated text of N blanks, for clearing a field of N cells.
template <std::size_t N>
consteval std::array<char, N + 1> blanks() {
  std::array<char, N + 1> text{};
  for (std::size_t i = 0; i < N; ++i) text[i] = ' ';
  return text;
}

void writeAt(const char* text, USHORT row, USHORT column, BYTE attribute);
void printAt(USHORT row, USHORT column, BYTE attribute, const char* format, ...) __attribute__((format(printf, 4, 5)));
int readKey();
struct KBDKEYINFO;
// A key record's key code, as readKey gives it.
int keyCodeOf(const KBDKEYINFO& key);
