#include "layout/layout_record.h"

const FunctionKeyEntry functionKeyTable[FUNCTION_KEYS] = {
    {0x3B, 0x3B, "F1"}, {0x3C, 0x3C, "F2"},  {0x3D, 0x3D, "F3"},  {0x3E, 0x3E, "F4"},
    {0x3F, 0x3F, "F5"}, {0x40, 0x40, "F6"},  {0x41, 0x41, "F7"},  {0x42, 0x42, "F8"},
    {0x43, 0x43, "F9"}, {0x44, 0x44, "F10"}, {0x85, 0x57, "F11"}, {0x86, 0x58, "F12"},
};

const FunctionKeyEntry* findFunctionKeyByScan(BYTE scanCode) {
  for (const FunctionKeyEntry& entry : functionKeyTable) {
    if (entry.scanCode == scanCode) return &entry;
  }
  return nullptr;
}

const FunctionKeyEntry* findFunctionKeyByCode(USHORT keyCode) {
  for (const FunctionKeyEntry& entry : functionKeyTable) {
    if (entry.keyCode == keyCode) return &entry;
  }
  return nullptr;
}

std::string switchShiftsText(BYTE shifts) {
  std::string text;
  for (const ShiftName& shift : SHIFT_NAMES) {
    if ((shifts & shift.bit) != 0) text += std::string(shift.name) + "+";
  }
  return text;
}

std::string_view altUpperName(BYTE altUpperMode) { return ALTUPPER_NAMES[altUpperMode == ALTUPPER_CTRL ? 0 : 1].name; }

std::size_t layoutNameLength(const LayoutHeader& header) {
  std::size_t length = 0;
  while (length < LAYOUT_NAME_CHARS && header.name[length] != 0) ++length;
  return length;
}

LayoutHeader workHeader;
KeyTable loadedKeyTable;
KeyTable workKeyTable;
