/*
 * Converts a UnicodeLayout to a fixed-size byte block and back, and passes such blocks to and from
 * the resident library. The writer and the reader mirror each other field by field, so a change to
 * one needs the same change in the other. Fetching the kept layout can fail, and the fallback is
 * then a conversion of the V1/V2 header and table.
 */
#include "layout/unicode_resident.h"

#include "resident/typewarp_resident.h"
#include "resident/unicode_layout_format.h"
#include "text/cp850.h"

// Cells go into the block with their dead key flag as it is, so both sides must use the same bit.
// The loops below count with KEY_SLOTS and KEY_CHARS but step by the format's offsets, so the
// counts must agree too.
static_assert(UNICODE_DEAD_KEY_FLAG == DEAD_KEY_FLAG);
static_assert(UNICODE_KEY_SLOTS == KEY_SLOTS && UNICODE_KEY_CELLS == KEY_CHARS);

namespace {

// The longest front of a UTF-8 text within limit bytes that ends on a character boundary.
std::size_t wholeCharacters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[length] is the first byte left out, and a continuation byte there means the cut would
  // split a character. With limit 4 and "abcé" (5 bytes), byte 4 continues é, so length drops to 3
  // and "abc" remains.
  std::size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    const std::size_t length = decodeUtf8(text.substr(at), c);
    // Stopping here also keeps the loop from standing still on a length of 0.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string unicodeLayoutBytes(const UnicodeLayout& layout) {
  std::string bytes(UNICODE_LAYOUT_SIZE, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  out[UNICODE_ALTUPPER_OFFSET] = layout.altUpperMode;
  out[UNICODE_SWITCH_SHIFTS_OFFSET] = layout.switchKeyShifts;
  out[UNICODE_SWITCH_SCAN_OFFSET] = layout.switchKeyScan;
  const std::size_t nameLength = wholeCharacters(layout.name, UNICODE_NAME_MAX);
  out[UNICODE_NAME_LENGTH_OFFSET] = static_cast<unsigned char>(nameLength);
  // As many bytes go in as come out, so the block keeps its size and the offsets after the name
  // still hold.
  bytes.replace(UNICODE_NAME_OFFSET, nameLength, layout.name, 0, nameLength);
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    unsigned char* key = out + UNICODE_KEYS_OFFSET + slot * UNICODE_KEY_SIZE;
    key[UNICODE_KEY_OPAQUE] = layout.keys[slot].opaque;
    key[UNICODE_KEY_CAPSLOCK] = layout.keys[slot].capsLock;
    for (std::size_t c = 0; c < KEY_CHARS; ++c) {
      writeUnicodeCell(key + UNICODE_KEY_CELLS_OFFSET + 4 * c, layout.keys[slot].cells[c]);
    }
  }
  return bytes;
}

bool unicodeLayoutFromBytes(std::string_view bytes, UnicodeLayout& layout) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  // The size is compared first because the validity check gets only a pointer.
  if (bytes.size() != UNICODE_LAYOUT_SIZE || !validUnicodeLayoutBytes(in)) return false;
  const std::string_view name = bytes.substr(UNICODE_NAME_OFFSET, in[UNICODE_NAME_LENGTH_OFFSET]);
  // This is the last check before layout is written, so refused bytes leave it untouched.
  if (!isUtf8(name)) return false;
  layout.name = name;
  layout.altUpperMode = in[UNICODE_ALTUPPER_OFFSET];
  layout.switchKeyShifts = in[UNICODE_SWITCH_SHIFTS_OFFSET];
  layout.switchKeyScan = in[UNICODE_SWITCH_SCAN_OFFSET];
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const unsigned char* key = in + UNICODE_KEYS_OFFSET + slot * UNICODE_KEY_SIZE;
    layout.keys[slot].opaque = key[UNICODE_KEY_OPAQUE];
    layout.keys[slot].capsLock = key[UNICODE_KEY_CAPSLOCK];
    for (std::size_t c = 0; c < KEY_CHARS; ++c) {
      layout.keys[slot].cells[c] = readUnicodeCell(key + UNICODE_KEY_CELLS_OFFSET + 4 * c);
    }
  }
  return true;
}

UnicodeLayout typedLayoutOfKbd(const LayoutHeader& header, const KeyTable& table) {
  UnicodeLayout layout = unicodeFromKbd(header, table);
  for (UnicodeKey& key : layout.keys) {
    // A capsLock of 2, for example, becomes 0.
    if (key.capsLock != 1) key.capsLock = 0;
  }
  return layout;
}

bool storedUnicodeLayout(UnicodeLayout& layout) {
  std::string bytes(UNICODE_LAYOUT_SIZE, '\0');
  const std::uint32_t size = typewarpUnicodeLayout(reinterpret_cast<unsigned char*>(bytes.data()), UNICODE_LAYOUT_SIZE);
  return size == UNICODE_LAYOUT_SIZE && unicodeLayoutFromBytes(bytes, layout);
}

UnicodeLayout residentUnicodeLayout(const LayoutHeader& header, const KeyTable& table) {
  UnicodeLayout layout;
  return storedUnicodeLayout(layout) ? layout : typedLayoutOfKbd(header, table);
}

bool offerUnicodeLayout(const UnicodeLayout& layout) {
  const std::string bytes = unicodeLayoutBytes(layout);
  return typewarpSetUnicodeLayout(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size())) == 0;
}
