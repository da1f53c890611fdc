/// The resident state as stored in its file: a magic word, a format version, the status word,
/// the 306 layout bytes, the Unicode layout (format 2 only) and a checksum. Turning bytes into a
/// state and back; no I/O.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resident/typewarp_resident.h"
#include "resident/unicode_layout_format.h"

#pragma GCC visibility push(hidden)

struct ResidentState {
  std::uint32_t status = 0;
  unsigned char header[RESIDENT_HEADER_SIZE] = {};
  unsigned char table[RESIDENT_TABLE_SIZE] = {};
  // The Unicode layout beside V1/V2 (unicode_layout_format.h); without one, readers derive it
  // from V1/V2.
  bool hasUnicode = false;
  unsigned char unicode[UNICODE_LAYOUT_SIZE] = {};
};

// Byte offsets of the fields in the state file; multi-byte numbers are little-endian.
constexpr std::size_t STATE_MAGIC_OFFSET = 0;    // 4 bytes "TWRS"
constexpr std::size_t STATE_VERSION_OFFSET = 4;  // 4 bytes, 1 or 2
constexpr std::size_t STATE_STATUS_OFFSET = 8;   // 4 bytes, the status word
constexpr std::size_t STATE_HEADER_OFFSET = 12;  // 18 bytes, the layout header (V1)
constexpr std::size_t STATE_TABLE_OFFSET = STATE_HEADER_OFFSET + RESIDENT_HEADER_SIZE;  // 288 bytes (V2)
// Format 1 (no Unicode layout): the checksum follows the table.
constexpr std::size_t STATE_CHECKSUM_OFFSET = STATE_TABLE_OFFSET + RESIDENT_TABLE_SIZE;  // 4 bytes
constexpr std::size_t STATE_FILE_SIZE = STATE_CHECKSUM_OFFSET + 4;
// Format 2: the Unicode layout (UNICODE_LAYOUT_SIZE bytes) follows the table, then the checksum.
constexpr std::size_t STATE_UNICODE_OFFSET = STATE_TABLE_OFFSET + RESIDENT_TABLE_SIZE;
constexpr std::size_t STATE_UNICODE_CHECKSUM_OFFSET = STATE_UNICODE_OFFSET + UNICODE_LAYOUT_SIZE;
constexpr std::size_t STATE_UNICODE_FILE_SIZE = STATE_UNICODE_CHECKSUM_OFFSET + 4;
// The largest state file.
constexpr std::size_t STATE_FILE_MAX_SIZE = STATE_UNICODE_FILE_SIZE;

constexpr unsigned char STATE_MAGIC[4] = {'T', 'W', 'R', 'S'};
constexpr std::uint32_t STATE_FORMAT_VERSION = 1;
constexpr std::uint32_t STATE_UNICODE_FORMAT_VERSION = 2;

// FNV-1a over the bytes before the checksum field.
std::uint32_t stateChecksum(const unsigned char* bytes, std::size_t size);
// Reads a state from the file's bytes; false (and state untouched) when the bytes are not
// exactly one well-formed state: magic, a known version and its size, checksum, no unknown
// status bits, not the redefined bit without the loaded bit, a valid Unicode layout.
bool parseStateFile(const unsigned char* bytes, std::size_t size, ResidentState& state);
// Writes the state's file bytes into out: format 2 with a Unicode layout, else format 1.
// Returns their count.
std::size_t formatStateFile(const ResidentState& state, unsigned char (&out)[STATE_FILE_MAX_SIZE]);

#pragma GCC visibility pop
