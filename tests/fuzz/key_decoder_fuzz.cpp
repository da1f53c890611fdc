// Terminal input bytes into PC key records: any bytes decode without fault, every record is one a
// PC keyboard can give, and input such as a terminal sends for keys (well-formed UTF-8, escape
// sequences of parameters and a final byte) decodes to the same keys one byte at a time as all at
// once. Malformed input is split differently by libtermkey depending on where reads end; for it
// only the first two properties are checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "terminal/key_decoder.h"
#include "text/cp850.h"

namespace {

constexpr std::uint16_t KNOWN_SHIFT_STATES = STATE_LEFT_SHIFT | STATE_CTRL | STATE_ALT;
constexpr std::uint8_t EXTENDED_KEY = 0xE0;
// Scan codes of Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del.
constexpr std::uint8_t EDITING_SCANS[] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53};
// Highest scan code of any key record: Alt+F12.
constexpr std::uint8_t HIGHEST_SCAN = 0x8C;
// A cursor report's numbers have at most five digits.
constexpr int CURSOR_REPORT_MAX = 99999;

bool sameKey(const KeyStroke& a, const KeyStroke& b) {
  return a.charByte == b.charByte && a.scan == b.scan && a.shiftState == b.shiftState && a.character == b.character;
}

void checkRecord(const KeyStroke& key) {
  FUZZ_CHECK((key.shiftState & ~KNOWN_SHIFT_STATES) == 0);
  FUZZ_CHECK(key.scan <= HIGHEST_SCAN);
  if (key.charByte == EXTENDED_KEY && key.scan != 0) {
    FUZZ_CHECK(std::find(std::begin(EDITING_SCANS), std::end(EDITING_SCANS), key.scan) != std::end(EDITING_SCANS));
  }
  // A key without character has a scan code, unless it is a character beyond code page 850.
  if (key.charByte == 0 && key.scan == 0) {
    FUZZ_CHECK(key.character != 0 && key.character <= 0x10FFFF && cp850FromUnicode(key.character) < 0);
  }
}

bool wellFormedUtf8(std::string_view bytes) {
  char32_t c = 0;
  while (!bytes.empty()) {
    const std::size_t length = decodeUtf8(bytes, c);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

constexpr char ESC = 0x1B;
bool isParameterByte(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Key input as a terminal sends it: UTF-8 text and control codes, and escape sequences that are
// ESC with one character (Alt), ESC O with a final byte, or ESC [ with digits and ; and a final
// byte other than M (a mouse report, never asked for).
bool keyLikeInput(std::string_view bytes) {
  if (!wellFormedUtf8(bytes)) return false;
  for (std::size_t at = bytes.find(ESC); at != std::string_view::npos; at = bytes.find(ESC, at)) {
    ++at;
    if (at < bytes.size() && (bytes[at] == '[' || bytes[at] == 'O')) {
      const bool csi = bytes[at] == '[';
      ++at;
      while (csi && at < bytes.size() && isParameterByte(bytes[at])) ++at;
      if (at < bytes.size() && (!isFinalByte(bytes[at]) || (csi && bytes[at] == 'M'))) return false;
    }
  }
  return true;
}

// The key records of bytes pushed one at a time, each taken as soon as it is complete.
std::vector<KeyStroke> decodeByteByByte(std::string_view bytes) {
  KeyDecoder decoder("xterm", nullptr, true);
  std::vector<KeyStroke> keys;
  KeyStroke key;
  for (char byte : bytes) {
    decoder.push(std::string_view(&byte, 1));
    while (decoder.next(key, false) == KeyDecoder::Result::KEY) keys.push_back(key);
  }
  for (;;) {
    KeyDecoder::Result result = decoder.next(key, false);
    if (result == KeyDecoder::Result::AGAIN) result = decoder.next(key, true);
    if (result != KeyDecoder::Result::KEY) return keys;
    keys.push_back(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<KeyStroke> whole = decodeKeyBytes(bytes);
  for (const KeyStroke& key : whole) checkRecord(key);
  // rxvt-unicode's numbered function keys and final bytes take other paths.
  for (const KeyStroke& key : decodeKeyBytes(bytes, "rxvt-unicode")) checkRecord(key);

  // Byte by byte every record comes, those of characters beyond code page 850 too; the PC
  // records among them are the whole input's.
  std::vector<KeyStroke> single = decodeByteByByte(bytes);
  for (const KeyStroke& key : single) checkRecord(key);
  if (keyLikeInput(bytes)) {
    std::erase_if(single, [](const KeyStroke& key) { return !hasPcRecord(key); });
    FUZZ_CHECK(single.size() == whole.size());
    FUZZ_CHECK(std::equal(single.begin(), single.end(), whole.begin(), sameKey));
  }

  const CursorReport report = findCursorReport(bytes);
  if (report.found != CursorReport::NONE) {
    FUZZ_CHECK(report.start < size && data[report.start] == 0x1B);
    FUZZ_CHECK(report.start + report.length <= size);
  }
  if (report.found == CursorReport::COMPLETE) {
    FUZZ_CHECK(report.row >= 0 && report.row <= CURSOR_REPORT_MAX && report.column >= 0 &&
               report.column <= CURSOR_REPORT_MAX);
    FUZZ_CHECK(data[report.start + report.length - 1] == 'R');
  }
  return 0;
}
