// Windows .klc and macOS .keylayout files: any bytes are read without fault; a refusal names a
// line within the file; a layout that reads is written again and reads back to the same keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "interchange/keylayout_format.h"
#include "interchange/klc_format.h"
#include "layout/layout_source.h"

namespace {

std::size_t lineCount(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The keys and settings as source text; the name is left out, since each format spells some
// names otherwise (a .klc has no quotation mark in its description).
std::string keysText(UnicodeLayout layout) {
  layout.name.clear();
  return writeLayoutSource(layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  UnicodeLayout layout;
  UnicodeLayout again;
  KlcError klcError;
  if (readKlc(bytes, layout, klcError)) {
    FUZZ_CHECK(readKlc(writeKlc(layout, nullptr).bytes, again, klcError));
    FUZZ_CHECK(keysText(again) == keysText(layout));
  } else {
    FUZZ_CHECK(!klcError.message.empty());
    // A line feed is a byte 0A in UTF-8 and UTF-16 alike: no more lines than those bytes make.
    FUZZ_CHECK(klcError.line >= 0 && static_cast<std::size_t>(klcError.line) <= lineCount(bytes));
  }
  KeylayoutError keylayoutError;
  if (readKeylayout(bytes, layout, keylayoutError)) {
    FUZZ_CHECK(readKeylayout(writeKeylayout(layout, nullptr).text, again, keylayoutError));
    FUZZ_CHECK(keysText(again) == keysText(layout));
  } else {
    FUZZ_CHECK(!keylayoutError.message.empty());
    FUZZ_CHECK(keylayoutError.line >= 0 && static_cast<std::size_t>(keylayoutError.line) <= lineCount(bytes));
  }
  return 0;
}
