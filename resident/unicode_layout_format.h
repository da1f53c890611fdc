/// The byte form in which the resident library keeps a Unicode layout and hands it out: a fixed
/// size, numbers little-endian, field by field below. The library checks its bounds; the layout
/// side turns a Unicode layout into these bytes and back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/code_points.h"

// Header fields, one byte each, as in the 306-byte layout file.
constexpr std::size_t UNICODE_ALTUPPER_OFFSET = 0;
constexpr std::size_t UNICODE_SWITCH_SHIFTS_OFFSET = 1;
constexpr std::size_t UNICODE_SWITCH_SCAN_OFFSET = 2;
// The name: its length in bytes (at most UNICODE_NAME_MAX), then that many bytes of UTF-8 and
// zeros to the end of the field.
constexpr std::size_t UNICODE_NAME_LENGTH_OFFSET = 3;
constexpr std::size_t UNICODE_NAME_OFFSET = 4;
constexpr std::size_t UNICODE_NAME_MAX = 252;
// The 48 keys in slot order, each: opaque (1 byte), CapsLock (1 byte), then the Lower, Upper,
// Alt and AltUpper cells (4 bytes each): 0 no character, a Unicode scalar value, or
// UNICODE_DEAD_KEY_FLAG with an XKB keysym in the low bits.
constexpr std::size_t UNICODE_KEYS_OFFSET = UNICODE_NAME_OFFSET + UNICODE_NAME_MAX;
constexpr std::size_t UNICODE_KEY_SLOTS = 48;
constexpr std::size_t UNICODE_KEY_CELLS = 4;
constexpr std::size_t UNICODE_KEY_OPAQUE = 0;
constexpr std::size_t UNICODE_KEY_CAPSLOCK = 1;
constexpr std::size_t UNICODE_KEY_CELLS_OFFSET = 2;
constexpr std::size_t UNICODE_KEY_SIZE = UNICODE_KEY_CELLS_OFFSET + 4 * UNICODE_KEY_CELLS;
constexpr std::size_t UNICODE_LAYOUT_SIZE = UNICODE_KEYS_OFFSET + UNICODE_KEY_SLOTS * UNICODE_KEY_SIZE;

constexpr std::uint32_t UNICODE_DEAD_KEY_FLAG = 0x40000000;
constexpr std::uint32_t UNICODE_MAX_KEYSYM = 0x1FFFFFFF;  // XKB keysyms are 29 bits

constexpr std::uint32_t readUnicodeCell(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr void writeUnicodeCell(unsigned char* bytes, std::uint32_t cell) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(cell >> (8 * i));
}

// A cell holds no character, a scalar value (no surrogate) or a dead key with a keysym.
constexpr bool validUnicodeCell(std::uint32_t cell) {
  if ((cell & UNICODE_DEAD_KEY_FLAG) != 0) {
    const std::uint32_t keysym = cell & ~UNICODE_DEAD_KEY_FLAG;
    return keysym != 0 && keysym <= UNICODE_MAX_KEYSYM;
  }
  return isScalarValue(cell);
}

// Whether UNICODE_LAYOUT_SIZE bytes are a layout in this form: the name's length within its
// field and zeros after it, every cell valid. UTF-8 of the name is the reader's to check.
constexpr bool validUnicodeLayoutBytes(const unsigned char* bytes) {
  const std::size_t nameLength = bytes[UNICODE_NAME_LENGTH_OFFSET];
  if (nameLength > UNICODE_NAME_MAX) return false;
  for (std::size_t i = nameLength; i < UNICODE_NAME_MAX; ++i) {
    if (bytes[UNICODE_NAME_OFFSET + i] != 0) return false;
  }
  for (std::size_t slot = 0; slot < UNICODE_KEY_SLOTS; ++slot) {
    const unsigned char* key = bytes + UNICODE_KEYS_OFFSET + slot * UNICODE_KEY_SIZE;
    for (std::size_t cell = 0; cell < UNICODE_KEY_CELLS; ++cell) {
      if (!validUnicodeCell(readUnicodeCell(key + UNICODE_KEY_CELLS_OFFSET + 4 * cell))) return false;
    }
  }
  return true;
}
