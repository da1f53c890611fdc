/// A layout in Unicode: the same 48 keys x 4 levels as the layout record, each cell no character,
/// one Unicode scalar value or a dead key. The 306-byte layout file is its code page 850 projection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_record.h"

// A cell: 0 is no character; 1..0x10FFFF (no surrogate) is that character; DEAD_KEY_FLAG with an
// XKB dead_* keysym in its low bits is that dead key. A code page 850 byte b is the cell
// cp850ToUnicode(b): 0x01..0x1F and 0x7F are control characters, 0xF0 U+00AD, 0xFF U+00A0.
using LayoutCell = std::uint32_t;
constexpr LayoutCell NO_CHARACTER = 0;
constexpr LayoutCell DEAD_KEY_FLAG = 0x40000000;
constexpr LayoutCell deadKeyCell(std::uint32_t keysym) { return DEAD_KEY_FLAG | keysym; }
constexpr bool isDeadKeyCell(LayoutCell cell) { return (cell & DEAD_KEY_FLAG) != 0; }
constexpr std::uint32_t deadKeySym(LayoutCell cell) { return cell & ~DEAD_KEY_FLAG; }

// capsLock values beyond the layout record's 1 (acts on all four levels).
constexpr std::uint8_t CAPSLOCK_LEVELS_1_2 = 2;  // acts on Lower/Upper only; the 306-byte readers treat it as 0

struct UnicodeKey {
  std::uint8_t opaque = 0;
  std::uint8_t capsLock = 0;
  LayoutCell cells[KEY_CHARS] = {};  // Lower, Upper, Alt, AltUpper
};

struct UnicodeLayout {
  std::string name;  // UTF-8; the name field of a 306-byte layout, zeros inside kept as U+0000
  std::uint8_t altUpperMode = ALTUPPER_SHIFT;
  std::uint8_t switchKeyShifts = 0;
  std::uint8_t switchKeyScan = 0;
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
// The code page 850 projection; a cell it cannot hold is listed in the result and becomes 0, a
// dead key its spacing accent where code page 850 has one (` ´ ^ ~ ¯ ¨ ¸, as the 306-byte layouts
// made before had them). A name that is no code page 850 text of at most 15 bytes becomes its
// first 14 characters with ? for each character code page 850 lacks.
std::vector<ProjectionLoss> kbdFromUnicode(const UnicodeLayout& layout, LayoutHeader& header, KeyTable& table);

// The code page 850 byte of a cell (0 for no character), -1 when it has none (a dead key, a
// character beyond code page 850).
int cellCp850Byte(LayoutCell cell);
// The spacing accent code page 850 keeps of a dead key (` ´ ^ ~ ¯ ¨ ¸); 0 for another cell.
char32_t deadKeyAccent(LayoutCell cell);
// Whether the name projects exactly: code page 850 characters only, at most 15 of them.
bool nameFitsKbd(std::string_view name);
