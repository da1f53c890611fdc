/// What kind of layout a file is, by its content (the one rule every program follows), and a
/// layout read whole by that rule for the commands that take either kind.
#pragma once
#include <string>
#include <string_view>

#include "layout/layout_source.h"

enum class LayoutKind {
  LAYOUT_FILE,  // the 306-byte file (read as one; any other size is refused as no layout)
  SOURCE,       // a layout source, UTF-8 text
  UTF16_TEXT,   // text in UTF-16: neither, refused with what to do
};

// How many bytes from a file's start the rule looks at.
constexpr std::size_t LAYOUT_KIND_PREFIX = 4096;

// The kind of a file from its first bytes (up to LAYOUT_KIND_PREFIX of them): empty, holding a zero
// byte, or of exactly 306 bytes with a control byte other than tab, line feed and carriage return,
// is a layout file (a 306-byte layout holds zeros or CapsLock 1s); a UTF-16 byte order mark, or ASCII interleaved with zeros, is UTF-16 text;
// anything else is a source.
LayoutKind layoutKindOf(std::string_view firstBytes);
// The kind of the file at path; a layout file when it cannot be read (the layout file reader then
// says why).
LayoutKind layoutKindOfFile(const std::string& path);

// What a UTF-16 file is told ("NAME: UTF-16 text; save it as UTF-8"), and the note for a layout
// file named like a source ("NAME: a 306-byte layout file; name it .KBD").
std::string utf16Refusal(const std::string& name);
std::string misnamedLayoutNote(const std::string& name);

struct LayoutInput {
  LayoutKind kind = LayoutKind::SOURCE;
  UnicodeLayout layout;  // a layout file's through code page 850
  std::string note;      // said on standard error though the read succeeded (a misnamed file)
};

// Reads the layout at path by its kind; false with error ("PATH:LINE: message" for a source, the
// file module's refusal, the layout file reader's, or the UTF-16 refusal).
bool readLayoutInput(const std::string& path, LayoutInput& input, std::string& error);
