/*
 * Converts layouts to and from other systems' formats. The commands that export read a layout with
 * readCommandLayout, convert it in memory and, for the two text formats, print what was lost as
 * notes; the commands that import read the foreign file whole, parse it and produce layout source.
 * All of them end in written, so nothing is output before the conversion has succeeded. Each takes
 * arguments[0] unchecked, so the caller must have made sure of one argument.
 */
#include "interchange/foreign_commands.h"

#include <cstdio>

#include "interchange/file_io.h"
#include "interchange/keylayout_format.h"
#include "interchange/keymap_export.h"
#include "interchange/klc_format.h"
#include "interchange/svg_picture.h"
#include "layout/command_failure.h"
#include "layout/layout_chars.h"
#include "layout/xkb_session.h"

namespace {

constexpr int EXIT_OK = 0;
// Largest file of another system read.
constexpr std::size_t FOREIGN_FILE_MAX = 1 << 20;

int failed(const std::string& message) {
  std::fprintf(stderr, "typewarp-layout: %s\n", message.c_str());
  return FAILED_STATUS;
}

// Notes go to standard error, apart from a result that may be going to standard output.
void noted(const std::string& label, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "typewarp-layout: %s: %s\n", label.c_str(), note.c_str());
}

// Writes bytes to OUT (the argument after the input), or to standard output without one.
int written(const std::vector<std::string>& arguments, const std::string& bytes) {
  std::string error;
  if (arguments.size() > 1) return replaceFile(arguments[1], bytes, error) ? EXIT_OK : failed(error);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? EXIT_OK : failed("cannot write to standard output");
}

// The source of a layout read from another system's file, saying where it came from.
std::string importedSource(const std::string& command, const std::string& path, const UnicodeLayout& layout) {
  // The first line is a comment in the source, for example "# TITLE: made by typewarp-layout
  // from-klc my.klc.", followed by an empty line.
  return "# " + layoutTitle(layout) + ": made by typewarp-layout " + command + " " + path + ".\n\n" +
         writeLayoutSource(layout);
}

// The system's Compose table, through which dead keys compose; null when it cannot be loaded.
XkbComposeTablePtr composeTable() {
  XkbSession session;
  // The table holds its own reference to the XKB context, so it outlives the session, which ends
  // with this function.
  return session.ok() ? loadComposeTable(session.context()) : nullptr;
}

// "FILE:LINE: message" (no LINE when the whole file is refused).
int refused(const std::string& path, int line, const std::string& message) {
  return failed(path + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " " + message);
}

}  // namespace

int toKlcCommand(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  // The temporary that owns the Compose table lives to the end of this statement, so the raw
  // pointer may be used during writeKlc but not kept in its result.
  const KlcFile file = writeKlc(layout, composeTable().get());
  noted(arguments[0], file.notes);
  return written(arguments, file.bytes);
}

int fromKlcCommand(const std::vector<std::string>& arguments, bool) {
  std::string bytes;
  std::string error;
  // A file above the bound of 1048576 bytes is refused, not cut short.
  if (!readTextFile(arguments[0], FOREIGN_FILE_MAX, bytes, error)) return failed(error);
  UnicodeLayout layout;
  KlcError klcError;
  // The parser's line number goes into the message, so that the user can find the place in the
  // foreign file.
  if (!readKlc(bytes, layout, klcError)) return refused(arguments[0], klcError.line, klcError.message);
  return written(arguments, importedSource("from-klc", arguments[0], layout));
}

int toKeylayoutCommand(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  const KeylayoutFile file = writeKeylayout(layout, composeTable().get());
  noted(arguments[0], file.notes);
  return written(arguments, file.text);
}

int fromKeylayoutCommand(const std::vector<std::string>& arguments, bool) {
  std::string text;
  std::string error;
  if (!readTextFile(arguments[0], FOREIGN_FILE_MAX, text, error)) return failed(error);
  UnicodeLayout layout;
  KeylayoutError keylayoutError;
  // As with .klc, a refusal returns before written, and an existing OUT file stays as it was.
  if (!readKeylayout(text, layout, keylayoutError)) {
    return refused(arguments[0], keylayoutError.line, keylayoutError.message);
  }
  return written(arguments, importedSource("from-keylayout", arguments[0], layout));
}

int pictureCommand(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  return written(arguments, writeSvgPicture(layout));
}
