/// Function keys as terminals send them: which of F1..F12, with which modifiers, a byte sequence
/// or a terminal's numbered key (terminfo kf13..kf63) stands for.
#pragma once
#include <array>
#include <string>
#include <string_view>

// Modifier bits as xterm's modifier parameter encodes them (parameter - 1), and libtermkey too.
constexpr int FUNCTION_SHIFT = 1;
constexpr int FUNCTION_ALT = 2;
constexpr int FUNCTION_CTRL = 4;
constexpr int FUNCTION_MODIFIERS = FUNCTION_SHIFT | FUNCTION_ALT | FUNCTION_CTRL;

// F1..F12 (number 0: none) and modifier bits.
struct FunctionKey {
  int number = 0;
  int modifiers = 0;
  bool operator==(const FunctionKey&) const = default;
};

// The modifiers that rxvt-unicode marks with the final byte of ESC [ code final; -1 for other
// bytes. ~ none, ^ Ctrl, $ Shift, @ Ctrl+Shift.
int rxvtFinalModifiers(char final);

// The key that a whole function-key sequence stands for: ESC O P..S, ESC [ [ A..E (Linux
// console), ESC [ 1 ; m P..S and ESC [ code [; m] with final ~ ^ $ @. False for anything else.
bool functionKeyFromSequence(std::string_view bytes, FunctionKey& key);

// What a terminal's numbered function keys above F12 stand for, read from its terminfo entry:
// xterm numbers its modified keys (F13 = Shift+F1), rxvt-unicode and the Linux console the VT220
// keys F13..F20 that they send for Shift+F3..F10.
constexpr int HIGHEST_NUMBERED_KEY = 63;
using FunctionKeyTable = std::array<FunctionKey, HIGHEST_NUMBERED_KEY + 1>;
FunctionKeyTable loadFunctionKeyTable(const char* terminalType);

// What the terminal's terminfo entry says F1..F4 send (kf1..kf4), index 0 for F1; empty where
// the entry has none or is not known.
std::array<std::string, 4> loadFirstFunctionKeys(const char* terminalType);

// The key that libtermkey's function key `number` with `modifiers` stands for. A number above 12
// without modifiers is the terminal's numbered key when its terminfo entry has one; otherwise it is
// a VT220 number (F13..F20 = Shift+F3..F10, as ESC [ 25 ~ .. ESC [ 34 ~ give them).
bool functionKeyFromNumber(const FunctionKeyTable& table, int number, int modifiers, FunctionKey& key);
