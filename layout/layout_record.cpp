/*
 * Translates between function key codes, a key event's shift state and the SwitchKey bytes of a
 * layout header, and turns header values into text. Constant tables drive both directions, and
 * nothing is kept between calls. A function key is tied to its shifted codes by its index alone,
 * so both function key tables must keep the same order.
 */
#include "layout/layout_record.h"

// F11 and F12 have a key code unlike their scan code, so the two lookups are not interchangeable:
// 0x57 finds F11 by scan but nothing by key code.
const FunctionKeyEntry functionKeyTable[FUNCTION_KEYS] = {
    {0x3B, 0x3B, "F1"}, {0x3C, 0x3C, "F2"},  {0x3D, 0x3D, "F3"},  {0x3E, 0x3E, "F4"},
    {0x3F, 0x3F, "F5"}, {0x40, 0x40, "F6"},  {0x41, 0x41, "F7"},  {0x42, 0x42, "F8"},
    {0x43, 0x43, "F9"}, {0x44, 0x44, "F10"}, {0x85, 0x57, "F11"}, {0x86, 0x58, "F12"},
};

namespace {

// Scan codes of F1..F12 with Shift, with Ctrl, with Alt; the plain ones are the table's keyCode.
enum ShiftedRow { WITH_SHIFT, WITH_CTRL, WITH_ALT, SHIFTED_ROWS };
// No code occurs twice, which lets foldFunctionKeyCode search the rows without knowing the shift.
constexpr std::uint8_t SHIFTED_FUNCTION_CODES[SHIFTED_ROWS][FUNCTION_KEYS] = {
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// Each shift-state bit of a key record and the SwitchKey bit it gives.
struct ShiftStateBit {
  std::uint16_t state;
  std::uint8_t flag;
};
// Left Shift must stay ahead of right Shift, as shiftStateOfSwitch takes the first state listed
// for a flag.
constexpr ShiftStateBit SHIFT_STATE_BITS[] = {
    {STATE_LEFT_SHIFT, SWITCH_SHIFT},
    {STATE_RIGHT_SHIFT, SWITCH_SHIFT},
    {STATE_CTRL, SWITCH_CTRL},
    {STATE_ALT, SWITCH_ALT},
};

}  // namespace

// The index is not checked and must be below FUNCTION_KEYS. F12 (index 11) with Ctrl and Alt gives
// 0x8C.
std::uint16_t functionKeyCode(std::size_t index, std::uint16_t shiftState) {
  if (shiftState & STATE_ALT) return SHIFTED_FUNCTION_CODES[WITH_ALT][index];
  if (shiftState & STATE_CTRL) return SHIFTED_FUNCTION_CODES[WITH_CTRL][index];
  if (shiftState & (STATE_LEFT_SHIFT | STATE_RIGHT_SHIFT)) return SHIFTED_FUNCTION_CODES[WITH_SHIFT][index];
  return functionKeyTable[index].keyCode;
}

// Takes a key event's code, not a switchKeyScan: 0x57 is Shift+F4 here and folds to 0x3E, though
// as a switchKeyScan it means F11.
std::uint16_t foldFunctionKeyCode(std::uint8_t scanCode) {
  for (const auto& row : SHIFTED_FUNCTION_CODES) {
    for (std::size_t index = 0; index < FUNCTION_KEYS; ++index) {
      if (row[index] == scanCode) return functionKeyTable[index].keyCode;
    }
  }
  return scanCode;
}

std::uint8_t switchShiftsOfState(std::uint16_t shiftState) {
  std::uint8_t flags = 0;
  for (const ShiftStateBit& bit : SHIFT_STATE_BITS) {
    if ((shiftState & bit.state) != 0) flags |= bit.flag;
  }
  return flags;
}

std::uint16_t shiftStateOfSwitch(std::uint8_t switchShifts) {
  std::uint16_t state = 0;
  std::uint8_t given = 0;
  for (const ShiftStateBit& bit : SHIFT_STATE_BITS) {
    // The first state bit of each flag: Shift is the left one.
    if ((switchShifts & bit.flag & ~given) != 0) state |= bit.state;
    // Without this, SWITCH_SHIFT would set both Shift bits, 0x0003 instead of 0x0002.
    given |= bit.flag;
  }
  return state;
}

const FunctionKeyEntry* findFunctionKeyByScan(std::uint8_t scanCode) {
  for (const FunctionKeyEntry& entry : functionKeyTable) {
    if (entry.scanCode == scanCode) return &entry;
  }
  return nullptr;
}

const FunctionKeyEntry* findFunctionKeyByCode(std::uint16_t keyCode) {
  for (const FunctionKeyEntry& entry : functionKeyTable) {
    if (entry.keyCode == keyCode) return &entry;
  }
  return nullptr;
}

// The trailing "+" lets a key name follow directly: 0x03 gives "Ctrl+Alt+", 0 gives an empty text.
std::string switchShiftsText(std::uint8_t shifts) {
  std::string text;
  for (const ShiftName& shift : SHIFT_NAMES) {
    if ((shifts & shift.bit) != 0) text += std::string(shift.name) + "+";
  }
  return text;
}

std::string_view altUpperName(std::uint8_t altUpperMode) {
  // The indexes rely on Alt+Ctrl standing first in ALTUPPER_NAMES.
  return ALTUPPER_NAMES[altUpperMode == ALTUPPER_CTRL ? 0 : 1].name;
}

std::size_t layoutNameLength(const LayoutHeader& header) {
  // The bound is tested before the byte, so a name without a zero ends at 14.
  std::size_t length = 0;
  while (length < LAYOUT_NAME_CHARS && header.name[length] != 0) ++length;
  return length;
}
