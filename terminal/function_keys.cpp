#include "terminal/function_keys.h"

#include <algorithm>

#include "terminal/input_tokens.h"

extern "C" {
#include <unibilium.h>
}

namespace {

constexpr int FUNCTION_KEY_COUNT = 12;
constexpr char ESC = 0x1B;

// VT220 function key codes (ESC [ code ~) and the key numbers they stand for. F13..F20 are what
// rxvt-unicode and the Linux console send for Shift+F3..F10.
struct Vt220Code {
  int code;
  int number;
};
constexpr Vt220Code VT220_CODES[] = {
    {11, 1},  {12, 2},  {13, 3},  {14, 4},  {15, 5},  {17, 6},  {18, 7},  {19, 8},  {20, 9},  {21, 10},
    {23, 11}, {24, 12}, {25, 13}, {26, 14}, {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20},
};
// VT220's F13..F20 are Shift with the key ten below: rxvt-unicode's and the Linux console's
// Shift+F3..F10. (Their Shift+F1 and Shift+F2 are F11 and F12 themselves.) The console's default
// keymap, as in console-data's /usr/share/keymaps/i386/qwerty/defkeymap_V1.0.kmap.gz:
//   keycode 59 = F1 F11 Console_13 / control keycode 59 = F1 / alt keycode 59 = Console_1
//   ... keycode 68 = F10 F20 Console_22; keycode 87 = F11 F11; keycode 88 = F12 F12
//   string F13 = "\033[25~" ... string F20 = "\033[34~"
// so Ctrl+Fn sends Fn's string, Shift+F11/F12 F11's/F12's, and Alt+Fn switches consoles.
constexpr int VT220_SHIFT_FIRST = 13;
constexpr int VT220_SHIFT_LAST = 20;
constexpr int VT220_SHIFT_DISTANCE = 10;

// Final bytes that rxvt-unicode uses for modified ESC [ code keys.
struct RxvtFinal {
  char final;
  int modifiers;
};
constexpr RxvtFinal RXVT_FINALS[] = {
    {'~', 0}, {'^', FUNCTION_CTRL}, {'$', FUNCTION_SHIFT}, {'@', FUNCTION_CTRL | FUNCTION_SHIFT}};

bool fromVt220Number(int number, int modifiers, FunctionKey& key) {
  if (number >= VT220_SHIFT_FIRST && number <= VT220_SHIFT_LAST) {
    number -= VT220_SHIFT_DISTANCE;
    modifiers |= FUNCTION_SHIFT;
  }
  if (number < 1 || number > FUNCTION_KEY_COUNT) return false;
  key = FunctionKey{number, modifiers & FUNCTION_MODIFIERS};
  return true;
}

int vt220Number(int code) {
  for (const Vt220Code& entry : VT220_CODES) {
    if (entry.code == code) return entry.number;
  }
  return 0;
}

// xterm's modifier parameter m stands for the modifier bits m - 1.
int modifiersOfParameter(long parameter) {
  return parameter >= 1 ? static_cast<int>(parameter - 1) & FUNCTION_MODIFIERS : 0;
}

bool isSs3Key(char c) { return c >= 'P' && c <= 'S'; }

}  // namespace

int rxvtFinalModifiers(char final) {
  for (const RxvtFinal& entry : RXVT_FINALS) {
    if (entry.final == final) return entry.modifiers;
  }
  return -1;
}

bool functionKeyFromSequence(std::string_view bytes, FunctionKey& key) {
  constexpr std::size_t INTRODUCER = 2;  // ESC [ or ESC O
  if (bytes.size() <= INTRODUCER || bytes[0] != ESC || (bytes[1] != '[' && bytes[1] != 'O')) return false;
  if (bytes.size() == 4 && bytes[1] == '[' && bytes[2] == '[' && bytes[3] >= 'A' && bytes[3] <= 'E') {
    key = FunctionKey{bytes[3] - 'A' + 1, 0};  // the Linux console's F1..F5
    return true;
  }
  const SequenceParts parts = sequenceParts(bytes);
  if (!parts.intermediates.empty() || INTRODUCER + parts.parameters.size() + 1 != bytes.size()) return false;
  // [code] [; modifier parameter], no subparameters.
  const SequenceParameters numbers(parts.parameters);
  if (!numbers.valid() || numbers.marker() != 0 || numbers.count() > 2 || numbers.subcount(0) > 1 ||
      numbers.subcount(1) > 1) {
    return false;
  }
  const long code = numbers.get(0, -1);
  const long parameter = numbers.get(1, -1);
  if (numbers.count() == 2 && parameter < 0) return false;
  const char final = parts.final;
  if (!parts.csi) {
    // ESC O P..S, or with a modifier parameter between: ESC O 2 P.
    if (!isSs3Key(final) || numbers.count() > 1) return false;
    key = FunctionKey{final - 'P' + 1, modifiersOfParameter(code)};
    return true;
  }
  if (isSs3Key(final)) {
    // xterm's modified F1..F4: ESC [ 1 ; m P..S.
    if (code != 1 || parameter < 0) return false;
    key = FunctionKey{final - 'P' + 1, modifiersOfParameter(parameter)};
    return true;
  }
  const int finalModifiers = rxvtFinalModifiers(final);
  if (code < 0 || finalModifiers < 0) return false;
  return fromVt220Number(vt220Number(static_cast<int>(std::min<long>(code, SequenceParameters::LIMIT))),
                         modifiersOfParameter(parameter) | finalModifiers, key);
}

FunctionKeyTable loadFunctionKeyTable(const char* terminalType) {
  FunctionKeyTable table{};
  unibi_term* entry = terminalType != nullptr ? unibi_from_term(terminalType) : nullptr;
  if (entry == nullptr) return table;
  // unibilium names kf11..kf63 in order.
  for (int number = FUNCTION_KEY_COUNT + 1; number <= HIGHEST_NUMBERED_KEY; ++number) {
    const auto name = static_cast<unibi_string>(unibi_key_f11 + (number - 11));
    const char* sequence = unibi_get_str(entry, name);
    if (sequence != nullptr) functionKeyFromSequence(sequence, table[number]);
  }
  unibi_destroy(entry);
  return table;
}

std::array<std::string, 4> loadFirstFunctionKeys(const char* terminalType) {
  std::array<std::string, 4> keys;
  unibi_term* entry = terminalType != nullptr ? unibi_from_term(terminalType) : nullptr;
  if (entry == nullptr) return keys;
  static constexpr unibi_string NAMES[] = {unibi_key_f1, unibi_key_f2, unibi_key_f3, unibi_key_f4};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char* sequence = unibi_get_str(entry, NAMES[i]);
    if (sequence != nullptr) keys[i] = sequence;
  }
  unibi_destroy(entry);
  return keys;
}

bool functionKeyFromNumber(const FunctionKeyTable& table, int number, int modifiers, FunctionKey& key) {
  if (number > FUNCTION_KEY_COUNT && number <= HIGHEST_NUMBERED_KEY && modifiers == 0 && table[number].number != 0) {
    key = table[number];
    return true;
  }
  return fromVt220Number(number, modifiers, key);
}
