/// The layout record: the 18-byte LayoutHeader, the 6-byte KeyRecord, the 288-byte KeyTable,
/// the FunctionKeyTable of possible SwitchKeys and the program's working copies of a layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t LAYOUT_NAME_SIZE = 15;
constexpr std::size_t LAYOUT_NAME_CHARS = 14;
constexpr std::size_t KEY_SLOTS = 48;
constexpr std::size_t KEY_CHARS = 4;

// altUpperMode values.
constexpr std::uint8_t ALTUPPER_CTRL = 0;
constexpr std::uint8_t ALTUPPER_SHIFT = 1;

// switchKeyShifts bits.
constexpr std::uint8_t SWITCH_ALT = 0x01;
constexpr std::uint8_t SWITCH_CTRL = 0x02;
constexpr std::uint8_t SWITCH_SHIFT = 0x04;
constexpr std::uint8_t SWITCH_MASK = SWITCH_ALT | SWITCH_CTRL | SWITCH_SHIFT;

// KeyType numbers; the character for KeyType t is chars[t - 1].
constexpr int KEYTYPE_LOWER = 1;
constexpr int KEYTYPE_UPPER = 2;
constexpr int KEYTYPE_ALT = 3;
constexpr int KEYTYPE_ALTUPPER = 4;

struct LayoutHeader {
  std::uint8_t name[LAYOUT_NAME_SIZE];  // up to 14 characters of code page 850, zero-filled
  std::uint8_t altUpperMode;            // ALTUPPER_CTRL: Alt+Ctrl; any other value: Alt+Shift
  std::uint8_t switchKeyShifts;         // SWITCH_* bits
  std::uint8_t switchKeyScan;           // scan code of the SwitchKey's function key
};

struct KeyRecord {
  std::uint8_t opaque;            // passed through untouched
  std::uint8_t capsLock;          // 1: Caps Lock acts on the key; any other value counts as 0
  std::uint8_t chars[KEY_CHARS];  // Lower, Upper, Alt, AltUpper; 0 is no character
};

struct KeyTable {
  KeyRecord keys[KEY_SLOTS];
};

static_assert(sizeof(LayoutHeader) == 18);
static_assert(sizeof(KeyRecord) == 6);
static_assert(sizeof(KeyTable) == 288);

constexpr std::size_t LAYOUT_FILE_SIZE = sizeof(LayoutHeader) + sizeof(KeyTable);
static_assert(LAYOUT_FILE_SIZE == 306);

struct FunctionKeyEntry {
  std::uint16_t keyCode;  // scan code reported for the plain function key
  std::uint8_t scanCode;  // the value switchKeyScan holds for it
  char name[15];
};

constexpr std::size_t FUNCTION_KEYS = 12;
extern const FunctionKeyEntry functionKeyTable[FUNCTION_KEYS];

// The first entry with that scanCode or keyCode among the twelve, or nullptr.
const FunctionKeyEntry* findFunctionKeyByScan(std::uint8_t scanCode);
const FunctionKeyEntry* findFunctionKeyByCode(std::uint16_t keyCode);

// A key's shift state, as a PC keyboard reports it with each key (terminal/console.h's KeyStroke).
constexpr std::uint16_t STATE_RIGHT_SHIFT = 0x0001;
constexpr std::uint16_t STATE_LEFT_SHIFT = 0x0002;
constexpr std::uint16_t STATE_CTRL = 0x0004;
constexpr std::uint16_t STATE_ALT = 0x0008;

// The scan code a key record carries for function key `index` (0 for F1) with a shift state
// (STATE_* bits): Alt wins over Ctrl, Ctrl over Shift.
std::uint16_t functionKeyCode(std::size_t index, std::uint16_t shiftState);
// The key code of the plain function key for a shifted one's scan code; other codes unchanged.
std::uint16_t foldFunctionKeyCode(std::uint8_t scanCode);

// The SwitchKey shift bits of a key record's shift state (either Shift counts as Shift), and the
// shift state that the bits stand for (Shift as the left one).
std::uint8_t switchShiftsOfState(std::uint16_t shiftState);
std::uint16_t shiftStateOfSwitch(std::uint8_t switchShifts);

// The names of the SwitchKey's shifts, in the order a SwitchKey is written ("Ctrl+Alt+F12"), and
// of the AltUpper modes, as the view, the editor's panel and layout sources spell them.
struct ShiftName {
  std::string_view name;
  std::uint8_t bit;
};
inline constexpr ShiftName SHIFT_NAMES[] = {{"Ctrl", SWITCH_CTRL}, {"Alt", SWITCH_ALT}, {"Shift", SWITCH_SHIFT}};

struct AltUpperName {
  std::string_view name;
  std::uint8_t value;
};
inline constexpr AltUpperName ALTUPPER_NAMES[] = {{"Alt+Ctrl", ALTUPPER_CTRL}, {"Alt+Shift", ALTUPPER_SHIFT}};
constexpr int ALTUPPER_NAME_WIDTH = 9;  // the longer name

// The names of the shift bits set, each followed by "+", in SHIFT_NAMES order.
std::string switchShiftsText(std::uint8_t shifts);
// The AltUpper mode's name: Alt+Ctrl for ALTUPPER_CTRL, Alt+Shift for any other value.
std::string_view altUpperName(std::uint8_t altUpperMode);

// The layout name of a header as text: up to the first zero byte, at most 14 bytes.
std::size_t layoutNameLength(const LayoutHeader& header);

// The program's working copies of one layout: the header shown or edited, the key table as read
// for editing (never changed afterwards, the editor's restore copies from it) and the key table
// shown or edited.
struct WorkingLayout {
  LayoutHeader workHeader{};
  KeyTable loadedKeyTable{};
  KeyTable workKeyTable{};
};
