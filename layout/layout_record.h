/// The layout record: the 18-byte LayoutHeader, the 6-byte KeyRecord, the 288-byte KeyTable,
/// the FunctionKeyTable of possible SwitchKeys and the program's working copies of a layout.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os2types.h"

constexpr std::size_t LAYOUT_NAME_SIZE = 15;
constexpr std::size_t LAYOUT_NAME_CHARS = 14;
constexpr std::size_t KEY_SLOTS = 48;
constexpr std::size_t KEY_CHARS = 4;

// altUpperMode values.
constexpr BYTE ALTUPPER_CTRL = 0;
constexpr BYTE ALTUPPER_SHIFT = 1;

// switchKeyShifts bits.
constexpr BYTE SWITCH_ALT = 0x01;
constexpr BYTE SWITCH_CTRL = 0x02;
constexpr BYTE SWITCH_SHIFT = 0x04;
constexpr BYTE SWITCH_MASK = SWITCH_ALT | SWITCH_CTRL | SWITCH_SHIFT;

// KeyType numbers; the character for KeyType t is chars[t - 1].
constexpr int KEYTYPE_LOWER = 1;
constexpr int KEYTYPE_UPPER = 2;
constexpr int KEYTYPE_ALT = 3;
constexpr int KEYTYPE_ALTUPPER = 4;

struct LayoutHeader {
  BYTE name[LAYOUT_NAME_SIZE];  // up to 14 characters of code page 850, zero-filled
  BYTE altUpperMode;            // ALTUPPER_CTRL: Alt+Ctrl; any other value: Alt+Shift
  BYTE switchKeyShifts;         // SWITCH_* bits
  BYTE switchKeyScan;           // scan code of the SwitchKey's function key
};

struct KeyRecord {
  BYTE opaque;            // passed through untouched
  BYTE capsLock;          // 1: Caps Lock acts on the key; any other value counts as 0
  BYTE chars[KEY_CHARS];  // Lower, Upper, Alt, AltUpper; 0 is no character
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
  USHORT keyCode;  // scan code reported for the plain function key
  BYTE scanCode;   // the value switchKeyScan holds for it
  char name[15];
};

constexpr std::size_t FUNCTION_KEYS = 12;
extern const FunctionKeyEntry functionKeyTable[FUNCTION_KEYS];

// The first entry with that scanCode or keyCode among the twelve, or nullptr.
const FunctionKeyEntry* findFunctionKeyByScan(BYTE scanCode);
const FunctionKeyEntry* findFunctionKeyByCode(USHORT keyCode);

// The scan code a key record carries for function key `index` (0 for F1) with a shift state
// (KBDSTF_* bits): Alt wins over Ctrl, Ctrl over Shift.
USHORT functionKeyCode(std::size_t index, USHORT shiftState);
// The key code of the plain function key for a shifted one's scan code; other codes unchanged.
USHORT foldFunctionKeyCode(BYTE scanCode);

// The SwitchKey shift bits of a key record's shift state (either Shift counts as Shift), and the
// shift state that the bits stand for (Shift as the left one).
BYTE switchShiftsOfState(USHORT shiftState);
USHORT shiftStateOfSwitch(BYTE switchShifts);

// The names of the SwitchKey's shifts, in the order a SwitchKey is written ("Ctrl+Alt+F12"), and
// of the AltUpper modes, as the view, the editor's panel and layout sources spell them.
struct ShiftName {
  std::string_view name;
  BYTE bit;
};
inline constexpr ShiftName SHIFT_NAMES[] = {{"Ctrl", SWITCH_CTRL}, {"Alt", SWITCH_ALT}, {"Shift", SWITCH_SHIFT}};

struct AltUpperName {
  std::string_view name;
  BYTE value;
};
inline constexpr AltUpperName ALTUPPER_NAMES[] = {{"Alt+Ctrl", ALTUPPER_CTRL}, {"Alt+Shift", ALTUPPER_SHIFT}};
constexpr int ALTUPPER_NAME_WIDTH = 9;  // the longer name

// The names of the shift bits set, each followed by "+", in SHIFT_NAMES order.
std::string switchShiftsText(BYTE shifts);
// The AltUpper mode's name: Alt+Ctrl for ALTUPPER_CTRL, Alt+Shift for any other value.
std::string_view altUpperName(BYTE altUpperMode);

// The layout name of a header as text: up to the first zero byte, at most 14 bytes.
std::size_t layoutNameLength(const LayoutHeader& header);

// The program's working copies of one layout.
extern LayoutHeader workHeader;
extern KeyTable loadedKeyTable;
extern KeyTable workKeyTable;
