/// The readable source form of a layout file: UTF-8 text, one line per key, that turns into the
/// 306 bytes of a layout file and back, byte for byte. The notation is described in docs/LAYOUT-SOURCE.md.
#pragma once
#include <string>
#include <string_view>

#include "layout/layout_record.h"

// The 306 bytes of a layout file, header first.
struct LayoutImage {
  LayoutHeader header;
  KeyTable table;
};
static_assert(sizeof(LayoutImage) == LAYOUT_FILE_SIZE);

// Where and why a source was refused; line counts from 1.
struct SourceError {
  int line = 0;
  std::string message;
};

// Longest line a source may hold, line end excluded.
constexpr std::size_t SOURCE_LINE_MAX = 256;

// Reads a layout source. On success fills layout and returns true; otherwise fills error and
// returns false, leaving layout unspecified. Any bytes are accepted as input.
bool readLayoutSource(std::string_view text, LayoutImage& layout, SourceError& error);

// The source of a layout; reading it back gives the same 306 bytes. Holds no control bytes
// other than line feeds.
std::string writeLayoutSource(const LayoutImage& layout);

// The XKB name of a key slot ("AE01" for slot 0).
std::string_view keySlotName(std::size_t slot);

// The 306 bytes as a string and back; layoutFromBytes needs exactly LAYOUT_FILE_SIZE bytes.
std::string layoutBytes(const LayoutImage& layout);
bool layoutFromBytes(std::string_view bytes, LayoutImage& layout);
