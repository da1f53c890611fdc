/// A layout in Unicode: the same 48 keys x 4 levels as the layout record, each cell no character,
/// one Unicode scalar value or a dead key. The 306-byte layout file is its code page 850 projection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout_record.h"

// A cell: 0 is no character; 1..0x10FFFF (no surrogate) is that character; DEAD_KEY_FLAG with an
// XKB dead_* keysym in its low bits is that dead key.
using LayoutCell = std::uint32_t;
constexpr LayoutCell NO_CHARACTER = 0;
constexpr LayoutCell DEAD_KEY_FLAG = 0x40000000;
constexpr LayoutCell deadKeyCell(std::uint32_t keysym) { return DEAD_KEY_FLAG | keysym; }
constexpr bool isDeadKeyCell(LayoutCell cell) { return (cell & DEAD_KEY_FLAG) != 0; }
constexpr std::uint32_t deadKeySym(LayoutCell cell) { return cell & ~DEAD_KEY_FLAG; }

// capsLock values beyond the layout record's 1 (acts on all four levels).
constexpr BYTE CAPSLOCK_LEVELS_1_2 = 2;  // acts on Lower/Upper only; the 306-byte readers treat it as 0

struct UnicodeKey {
  BYTE opaque = 0;
  BYTE capsLock = 0;
  LayoutCell cells[KEY_CHARS] = {};  // Lower, Upper, Alt, AltUpper
};

struct UnicodeLayout {
  std::string name;  // UTF-8
  BYTE altUpperMode = ALTUPPER_SHIFT;
  BYTE switchKeyShifts = 0;
  BYTE switchKeyScan = 0;
  UnicodeKey keys[KEY_SLOTS];
};

// A cell that the code page 850 projection cannot hold.
struct ProjectionLoss {
  std::size_t slot;
  int keyType;  // KEYTYPE_*
  LayoutCell cell;
};

// The Unicode layout of a 306-byte layout (exact: projecting it back gives the same bytes).
UnicodeLayout unicodeFromKbd(const LayoutHeader& header, const KeyTable& table);
// The code page 850 projection; a cell it cannot hold becomes 0 and is listed in the result.
std::vector<ProjectionLoss> kbdFromUnicode(const UnicodeLayout& layout, LayoutHeader& header, KeyTable& table);
