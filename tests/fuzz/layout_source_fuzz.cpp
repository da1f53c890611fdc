// Layout sources: any bytes are read without fault, as a Unicode layout (written back, it reads to
// a layout written alike) and as a 306-byte one; a source that reads is written back as a
// source that reads to the same 306 bytes; any 306 bytes are written as a source that reads back
// to them; written sources and error messages hold only printable UTF-8 and line feeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "layout/layout_source.h"
#include "text/cp850.h"

namespace {

// Valid UTF-8 with no C0 control (line feeds aside when allowed), no DEL and no C1 control.
bool printableText(std::string_view text, bool lineFeeds) {
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, c);
    if (length == 0) return false;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (control && !(lineFeeds && c == '\n')) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::size_t lineCount(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + 1;
}

// The source of layout reads back to the same bytes and is written the same way again.
void checkRoundTrip(const LayoutImage& layout) {
  const std::string source = writeLayoutSource(layout);
  FUZZ_CHECK(printableText(source, true));
  LayoutImage again;
  SourceError error;
  FUZZ_CHECK(readLayoutSource(source, again, error));
  FUZZ_CHECK(layoutBytes(again) == layoutBytes(layout));
  FUZZ_CHECK(writeLayoutSource(again) == source);
}

// A Unicode layout's source reads back to a layout written the same way again.
void checkUnicodeRoundTrip(const UnicodeLayout& layout) {
  const std::string source = writeLayoutSource(layout);
  FUZZ_CHECK(printableText(source, true));
  UnicodeLayout again;
  SourceError error;
  FUZZ_CHECK(readLayoutSource(source, again, error));
  FUZZ_CHECK(writeLayoutSource(again) == source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  UnicodeLayout unicode;
  SourceError unicodeError;
  if (readLayoutSource(text, unicode, unicodeError)) {
    checkUnicodeRoundTrip(unicode);
  } else {
    FUZZ_CHECK(printableText(unicodeError.message, false));
  }
  LayoutImage layout;
  SourceError error;
  if (readLayoutSource(text, layout, error)) {
    checkRoundTrip(layout);
  } else {
    // A line of the text, or 0 for what is said of the whole file (UTF-16, not text).
    FUZZ_CHECK(error.line >= 0 && static_cast<std::size_t>(error.line) <= lineCount(text));
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(printableText(error.message, false));
  }

  // The same bytes as a layout file, cut or zero-filled to its size.
  std::string file(text.substr(0, LAYOUT_FILE_SIZE));
  file.resize(LAYOUT_FILE_SIZE, '\0');
  LayoutImage image;
  FUZZ_CHECK(layoutFromBytes(file, image));
  checkRoundTrip(image);
  return 0;
}
