/// The readable source form of a layout: UTF-8 text, one line per key, read into a Unicode layout
/// and written from one; a source within code page 850 turns into the 306 bytes of a layout file
/// and back, byte for byte. The notation is described in docs/LAYOUT-SOURCE.md.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

// The 306 bytes of a layout file, header first.
struct LayoutImage {
  LayoutHeader header;
  KeyTable table;
};
static_assert(sizeof(LayoutImage) == LAYOUT_FILE_SIZE);

// Where and why a source was refused; line counts from 1, 0 when the whole file is no source
// (UTF-16, binary).
struct SourceError {
  int line = 0;
  std::string message;
};

// Longest line a source may hold, line end excluded.
constexpr std::size_t SOURCE_LINE_MAX = 256;
// Longest name a source may give, in bytes of UTF-8 (a name written with escapes still fits a line).
constexpr std::size_t SOURCE_NAME_MAX = 60;
// Largest source file read.
constexpr std::size_t SOURCE_FILE_MAX = 1 << 20;

// Reads a layout source. On success fills layout and returns true; otherwise fills error and
// returns false, leaving layout unspecified. Any bytes are accepted as input; a leading UTF-8
// byte order mark is skipped.
bool readLayoutSource(std::string_view text, UnicodeLayout& layout, SourceError& error);
// The same for a source that must stay within code page 850 (what a 306-byte file holds): a
// character beyond it, a name longer than 15 bytes, are errors.
bool readLayoutSource(std::string_view text, LayoutImage& layout, SourceError& error);

// "PATH:LINE: message", or "PATH: message" for the whole file.
std::string sourceErrorText(std::string_view path, const SourceError& error);

// Reads the source file at path; false with "PATH:LINE: message" (or why the file could not be
// read) in error. Reads regular files of at most SOURCE_FILE_MAX bytes only.
bool readLayoutSourceFile(const std::string& path, UnicodeLayout& layout, std::string& error);

// The source of a layout; reading it back gives the same layout. Holds no control bytes other
// than line feeds. A layout within code page 850 is written as its 306 bytes always were.
std::string writeLayoutSource(const UnicodeLayout& layout);
std::string writeLayoutSource(const LayoutImage& layout);

// The source written again after an edit, keeping what the user wrote: every line (comments,
// blank lines, order, spacing) stays as it is, except the header and key lines whose values
// differ between loaded and edited, which are written anew as writeLayoutSource writes them.
// original must be the text that loaded was read from; its byte order mark, if any, is kept.
std::string rewriteLayoutSource(std::string_view original, const UnicodeLayout& loaded, const UnicodeLayout& edited);

// Every dead key a layout can hold (XKB's dead_* keysyms), in keysym order.
std::vector<LayoutCell> allDeadKeys();

// Whether a file name names a layout source: it ends in ".layout" (any case).
bool namesLayoutSource(std::string_view name);

// A cell as a report names it: "U+00E9 é", "U+0301" (a mark, shown by number only), "dead_acute".
std::string describeCell(LayoutCell cell);

// The XKB name of a key slot ("AE01" for slot 0).
std::string_view keySlotName(std::size_t slot);

// The Unicode layout of the 306 bytes, and back (exact for every file).
UnicodeLayout unicodeFromImage(const LayoutImage& image);

// The 306 bytes as a string and back; layoutFromBytes needs exactly LAYOUT_FILE_SIZE bytes.
std::string layoutBytes(const LayoutImage& layout);
bool layoutFromBytes(std::string_view bytes, LayoutImage& layout);
