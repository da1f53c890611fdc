/// Console primitives over the installed console (terminal/console.h): text at a cell with one
/// attribute, formatted text likewise, single characters, the cursor, and single keys as key codes
/// (the character, or the scan code shifted left by 8 for keys without one) or as key strokes.
/// On a console that is not available (no terminal) they do nothing.
#pragma once
#include <array>
#include <cstddef>

#include <cstdint>

#include "terminal/console.h"

// Key codes, prefixed so that they stand beside <linux/input-event-codes.h>'s KEY_* keycodes.
constexpr int CONSOLE_KEY_BACKSPACE = 0x08;
constexpr int CONSOLE_KEY_TAB = 0x09;
constexpr int CONSOLE_KEY_ENTER = 0x0D;
constexpr int CONSOLE_KEY_ESC = 0x1B;
constexpr int CONSOLE_KEY_SPACE = 0x20;
constexpr int CONSOLE_KEY_SHIFT_TAB = 0x0F00;
constexpr int CONSOLE_KEY_F1 = 0x3B00;
constexpr int CONSOLE_KEY_F2 = 0x3C00;
constexpr int CONSOLE_KEY_F3 = 0x3D00;
constexpr int CONSOLE_KEY_F4 = 0x3E00;
constexpr int CONSOLE_KEY_HOME = 0x4700;
constexpr int CONSOLE_KEY_UP = 0x4800;
constexpr int CONSOLE_KEY_PGUP = 0x4900;
constexpr int CONSOLE_KEY_LEFT = 0x4B00;
constexpr int CONSOLE_KEY_RIGHT = 0x4D00;
constexpr int CONSOLE_KEY_END = 0x4F00;
constexpr int CONSOLE_KEY_DOWN = 0x5000;
constexpr int CONSOLE_KEY_PGDN = 0x5100;
constexpr int CONSOLE_KEY_INS = 0x5200;
constexpr int CONSOLE_KEY_DEL = 0x5300;

// Screen attributes: high nibble background, low nibble foreground.
constexpr std::uint8_t ATTR_GREY = 0x07;  // light grey on black
constexpr std::uint8_t ATTR_RED = 0x04;   // red on black (CapsLock marks)
constexpr std::uint8_t ATTR_CAPS_FOREGROUND = 0x04;
constexpr std::uint8_t ATTR_YELLOW = 0x0E;     // yellow on black
constexpr std::uint8_t ATTR_WHITE = 0x0F;      // bright white on black
constexpr std::uint8_t ATTR_HIGHLIGHT = 0x1F;  // bright white on blue
constexpr std::uint8_t ATTR_BLACK = 0x00;      // black on black

constexpr int PRINT_BUFFER_SIZE = 255;

// A NUL-terminated text of N blanks, for clearing a field of N cells.
template <std::size_t N>
consteval std::array<char, N + 1> blanks() {
  std::array<char, N + 1> text{};
  for (std::size_t i = 0; i < N; ++i) text[i] = ' ';
  return text;
}

void writeAt(const char* text, std::uint16_t row, std::uint16_t column, std::uint8_t attribute);
void printAt(std::uint16_t row, std::uint16_t column, std::uint8_t attribute, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int readKey();
// A key stroke's key code, as readKey gives it.
int keyCodeOf(const KeyStroke& key);
// One character in one cell.
void writeCharacterAt(char32_t c, std::uint16_t row, std::uint16_t column, std::uint8_t attribute);
void moveCursor(std::uint16_t row, std::uint16_t column);
// The next key with a PC record; characters outside code page 850 are passed over. False when no
// key can come.
bool readKeyStroke(KeyStroke& key);
// The next key, a character outside code page 850 included (its stroke has only `character`);
// what is pending is sent to the screen first.
bool readAnyKeyStroke(KeyStroke& key);
// Whether there is a console and standard output is shown on it (not redirected elsewhere).
bool consoleShowsStandardOutput();
