/*
 * Turns a ResidentState into its stored bytes and back, working only on the caller's buffers.
 * formatStateFile lays out the fields and ends with a checksum over all the bytes before it.
 * parseStateFile checks size, magic, version, checksum, status and Unicode layout, and copies into
 * the state only after the last check. Both use the same offsets, so a change of layout must be
 * made in both.
 */
#include "resident/state_file.h"

#include <cstring>

namespace {

constexpr std::uint32_t FNV_OFFSET = 2166136261u;
constexpr std::uint32_t FNV_PRIME = 16777619u;
constexpr std::uint32_t KNOWN_STATUS_BITS = STATUS_LOADED | STATUS_REDEFINED;

std::uint32_t readWord(const unsigned char* bytes) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit an int.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void writeWord(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool validStatus(std::uint32_t status) {
  if ((status & ~KNOWN_STATUS_BITS) != 0) return false;
  return (status & STATUS_LOADED) != 0 || (status & STATUS_REDEFINED) == 0;
}

}  // namespace

std::uint32_t stateChecksum(const unsigned char* bytes, std::size_t size) {
  std::uint32_t hash = FNV_OFFSET;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

bool parseStateFile(const unsigned char* bytes, std::size_t size, ResidentState& state) {
  // Checked first, so that the fixed offsets read below lie inside the buffer. Format 1 takes 12 +
  // 18 + 288 + 4 = 322 bytes.
  if (size < STATE_FILE_SIZE) return false;
  if (std::memcmp(bytes + STATE_MAGIC_OFFSET, STATE_MAGIC, sizeof STATE_MAGIC) != 0) return false;
  const std::uint32_t version = readWord(bytes + STATE_VERSION_OFFSET);
  const bool unicode = version == STATE_UNICODE_FORMAT_VERSION;
  if (!unicode && version != STATE_FORMAT_VERSION) return false;
  // The size must match exactly: a format 1 file of 323 bytes is refused.
  if (size != (unicode ? STATE_UNICODE_FILE_SIZE : STATE_FILE_SIZE)) return false;
  const std::size_t checksumOffset = size - 4;
  if (readWord(bytes + checksumOffset) != stateChecksum(bytes, checksumOffset)) return false;
  const std::uint32_t status = readWord(bytes + STATE_STATUS_OFFSET);
  if (!validStatus(status)) return false;
  if (unicode && !validUnicodeLayoutBytes(bytes + STATE_UNICODE_OFFSET)) return false;
  // Nothing can fail from here on, which is what leaves state untouched on a refusal.
  state.status = status;
  std::memcpy(state.header, bytes + STATE_HEADER_OFFSET, RESIDENT_HEADER_SIZE);
  std::memcpy(state.table, bytes + STATE_TABLE_OFFSET, RESIDENT_TABLE_SIZE);
  state.hasUnicode = unicode;
  if (unicode) {
    std::memcpy(state.unicode, bytes + STATE_UNICODE_OFFSET, UNICODE_LAYOUT_SIZE);
  } else {
    // Clears what an earlier use of the same state may have left.
    std::memset(state.unicode, 0, UNICODE_LAYOUT_SIZE);
  }
  return true;
}

// Only the returned count of bytes is meaningful: 322 for format 1, with the rest of out
// untouched. The status is not checked here, though parseStateFile refuses an invalid one.
std::size_t formatStateFile(const ResidentState& state, unsigned char (&out)[STATE_FILE_MAX_SIZE]) {
  std::memcpy(out + STATE_MAGIC_OFFSET, STATE_MAGIC, sizeof STATE_MAGIC);
  writeWord(out + STATE_VERSION_OFFSET, state.hasUnicode ? STATE_UNICODE_FORMAT_VERSION : STATE_FORMAT_VERSION);
  writeWord(out + STATE_STATUS_OFFSET, state.status);
  std::memcpy(out + STATE_HEADER_OFFSET, state.header, RESIDENT_HEADER_SIZE);
  std::memcpy(out + STATE_TABLE_OFFSET, state.table, RESIDENT_TABLE_SIZE);
  if (state.hasUnicode) std::memcpy(out + STATE_UNICODE_OFFSET, state.unicode, UNICODE_LAYOUT_SIZE);
  const std::size_t checksumOffset = state.hasUnicode ? STATE_UNICODE_CHECKSUM_OFFSET : STATE_CHECKSUM_OFFSET;
  // Comes last, since it covers every field written above.
  writeWord(out + checksumOffset, stateChecksum(out, checksumOffset));
  return checksumOffset + 4;
}
