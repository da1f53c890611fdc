/*
 * Sorts a file by its first bytes into binary layout, source or UTF-16 text, and reads either
 * layout form into one Unicode layout. A read goes from the bounded file read through the kind to
 * the source parser, or to the 306-byte image and its conversion. Refusals leave their text in
 * error, while a misnamed layout file still succeeds, with a note.
 */
#include "layout/layout_input.h"

#include <algorithm>

#include "layout/layout_file.h"
#include "platform/file_io.h"
#include "text/utf16.h"

namespace {

std::string notALayoutFile(const std::string& path, std::uint64_t size) {
  return path + " is not a layout file: " + std::to_string(size) + " bytes instead of " +
         std::to_string(LAYOUT_FILE_SIZE);
}

}  // namespace

LayoutKind layoutKindOf(std::string_view firstBytes) {
  firstBytes = firstBytes.substr(0, LAYOUT_KIND_PREFIX);
  // Must come before the zero-byte test: ASCII text in UTF-16 has a zero in every other byte and
  // would count as a layout file.
  if (utf16Start(firstBytes).utf16) return LayoutKind::UTF16_TEXT;
  const auto binary = [](char c) { return static_cast<unsigned char>(c) < ' ' && c != '\t' && c != '\n' && c != '\r'; };
  // The prefix is longer than 306 bytes, so this size means the whole input has it, not a cut one.
  const bool layoutSized = firstBytes.size() == LAYOUT_FILE_SIZE;
  if (firstBytes.empty() || firstBytes.find('\0') != std::string_view::npos ||
      (layoutSized && std::any_of(firstBytes.begin(), firstBytes.end(), binary))) {
    return LayoutKind::LAYOUT_FILE;
  }
  return LayoutKind::SOURCE;
}

LayoutKind layoutKindOfFile(const std::string& path) {
  FileRead read;
  if (!readFile(path, LAYOUT_KIND_PREFIX, ReadBound::PREFIX, read)) return LayoutKind::LAYOUT_FILE;
  return layoutKindOf(read.bytes);
}

std::string utf16Refusal(const std::string& name) { return name + ": UTF-16 text; save it as UTF-8"; }

std::string misnamedLayoutNote(const std::string& name) { return name + ": a 306-byte layout file; name it .KBD"; }

bool readLayoutInput(const std::string& path, LayoutInput& input, std::string& error) {
  FileRead read;
  if (!readFile(path, SOURCE_FILE_MAX, ReadBound::WHOLE, read)) {
    // Too large for a source: one that starts like a layout file is told as no layout file.
    const bool binary = read.problem == ReadProblem::TOO_LARGE && layoutKindOfFile(path) == LayoutKind::LAYOUT_FILE;
    error = binary ? notALayoutFile(path, read.size) : readRefusal(path, read, SOURCE_FILE_MAX);
    return false;
  }
  // Clears what an earlier call left, such as its note; a failed file read returns before this and
  // leaves input untouched.
  input = LayoutInput{};
  input.kind = layoutKindOf(read.bytes);
  if (input.kind == LayoutKind::UTF16_TEXT) {
    error = utf16Refusal(path);
    return false;
  }
  if (input.kind == LayoutKind::SOURCE) {
    SourceError sourceError;
    if (readLayoutSource(read.bytes, input.layout, sourceError)) return true;
    error = sourceErrorText(path, sourceError);
    return false;
  }
  LayoutImage image;
  // The kind alone does not settle the size: an empty file arrives here too and is refused with 0
  // bytes instead of 306.
  if (!layoutFromBytes(read.bytes, image)) {
    error = notALayoutFile(path, read.bytes.size());
    return false;
  }
  input.layout = unicodeFromImage(image);
  if (namesLayoutSource(path)) input.note = misnamedLayoutNote(path);
  return true;
}
