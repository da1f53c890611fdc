#include "layout/layout_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/layout_names.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "layout/xkb_import.h"
#include "platform/bundled_layouts.h"
#include "platform/cp850.h"
#include "platform/dos.h"
#include "platform/vio.h"

char layoutFileName[LAYOUT_FILE_NAME_SIZE] = "TYPEWARP.KBD";

namespace {

constexpr ULONG OPEN_FOR_READING = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG READING_MODE = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
constexpr ULONG OPEN_FOR_REPLACING = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG REPLACING_MODE = OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY;

constexpr const char* CANNOT_OPEN = "Cannot open %s.\n";
constexpr const char* CANNOT_OPEN_FOR_WRITE = "Cannot open %s for write\n";
constexpr const char* INCORRECT_FILE = "Incorrect file: %s.\n";
constexpr const char* REPLACED_SINCE_READ =
    "%s was replaced since it was read (by another file or a symbolic link); nothing was written.\n";

// What a load says after "Incorrect file": what a layout file is and how a source becomes one.
constexpr const char* NOT_A_LAYOUT_HINT =
    "A layout file is exactly 306 bytes; a layout source is made into one with\n"
    "typewarp-layout build SOURCE FILE.KBD.\n";
constexpr const char* NO_LAYOUT_YET_HINT =
    "No such file: the editor changes an existing layout file. Start a new one with\n"
    "typewarp-layout new ";

// Reports a failure with the file's name, and why where it is not plain, and ends the process.
// The console is put back first so that the message is seen even when the editor held the screen.
// A hint, when given, follows on its own lines.
[[noreturn]] void failWith(const char* format, const char* reason = nullptr, const std::string& hint = {}) {
  VioRestore();
  std::fprintf(stderr, format, layoutFileName);
  if (reason != nullptr) std::fprintf(stderr, reason, layoutFileName);
  std::fputs(hint.c_str(), stderr);
  DosExit(EXIT_PROCESS, FAILED_STATUS);
}

[[noreturn]] void closeAndFail(HFILE file, const char* format, const std::string& hint = {}) {
  DosClose(file);
  failWith(format, nullptr, hint);
}

// How many bundled layouts the hint for a missing name offers.
constexpr std::size_t NEAREST_SHOWN = 3;

// A name that is nowhere: the load of a bare name also looked among the bundled layouts, and
// says where; the editor points to how a layout file is started.
std::string missingHint(bool editor) {
  // A bundled layout's name starts a copy of it, not a US layout under that name.
  if (editor) {
    const std::string from = bundledLayoutPath(layoutFileName).empty() ? "" : " --from " + std::string(layoutFileName);
    return NO_LAYOUT_YET_HINT + std::string(layoutFileName) + from + "\n";
  }
  if (std::strchr(layoutFileName, '/') != nullptr) return "No such file.\n";
  const std::string folder = bundledLayoutsFolder();
  XkbLayoutName xkb;
  std::string hint = "No such file in this folder, nor among the bundled layouts" +
                     (folder.empty() ? "" : " (" + folder + ")") +
                     (parseXkbLayoutName(layoutFileName, xkb) ? ", nor in the system's XKB data.\n" : ".\n");
  const std::vector<std::string> nearest = nearestBundledLayouts(layoutFileName, NEAREST_SHOWN);
  for (std::size_t i = 0; i < nearest.size(); ++i) hint += (i == 0 ? "Nearest bundled layouts: " : ", ") + nearest[i];
  if (!nearest.empty()) hint += ".\n";
  return hint + "The system's XKB layouts: typewarp-layout list --available\n";
}

// Why a load failed and what to do, said after the failure message.
std::string loadHint(LayoutReadProblem problem, bool editor) {
  switch (problem) {
    case LayoutReadProblem::MISSING: return missingHint(editor);
    case LayoutReadProblem::NOT_REGULAR: return "Not a regular file.\n";
    case LayoutReadProblem::DENIED: return "Permission denied.\n";
    default: return NOT_A_LAYOUT_HINT;
  }
}

LayoutReadProblem openProblem(APIRET result) {
  switch (result) {
    case ERROR_FILE_NOT_FOUND: return LayoutReadProblem::MISSING;
    case ERROR_NOT_REGULAR_FILE: return LayoutReadProblem::NOT_REGULAR;
    default: return LayoutReadProblem::DENIED;
  }
}

bool readExactly(HFILE file, void* buffer, ULONG count) {
  ULONG actual = 0;
  return DosRead(file, buffer, count, &actual) == NO_ERROR && actual == count;
}

// Reads an open layout file; the problem, or NONE.
LayoutReadProblem readOpenedLayout(HFILE file, LayoutSize size, LayoutHeader& header, KeyTable& table,
                                   LayoutRead& read) {
  FILESTATUS3 info;
  if (size == LayoutSize::EXACT) {
    if (DosQueryFileInfo(file, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return LayoutReadProblem::WRONG_SIZE;
    read.size = info.cbFile;
    if (info.cbFile != LAYOUT_FILE_SIZE) return LayoutReadProblem::WRONG_SIZE;
  }
  if (!readExactly(file, &header, sizeof header) || !readExactly(file, &table, sizeof table)) {
    return LayoutReadProblem::SHORT;
  }
  return LayoutReadProblem::NONE;
}

HFILE openForReading(const char* name, LayoutRead& read) {
  HFILE file = 0;
  ULONG action = 0;
  const APIRET result = DosOpen(name, &file, &action, 0, FILE_NORMAL, OPEN_FOR_READING, READING_MODE);
  read.problem = result == NO_ERROR ? LayoutReadProblem::NONE : openProblem(result);
  return file;
}

// The failure message for a problem of either load.
const char* loadMessage(LayoutReadProblem problem) {
  return problem == LayoutReadProblem::WRONG_SIZE || problem == LayoutReadProblem::SHORT ? INCORRECT_FILE : CANNOT_OPEN;
}

void writeExactly(HFILE file, const void* buffer, ULONG count) {
  ULONG actual = 0;
  if (DosWrite(file, buffer, count, &actual) != NO_ERROR || actual != count) {
    closeAndFail(file, INCORRECT_FILE);
  }
}

// The name field: the file's own name (never its folder) in code page 850, its first 14
// characters, zero-filled.
void nameLayoutAfterFile() {
  const char* slash = std::strrchr(layoutFileName, '/');
  const std::string name = utf8ToCp850(slash != nullptr ? slash + 1 : layoutFileName, LAYOUT_NAME_CHARS);
  std::memset(workHeader.name, 0, sizeof workHeader.name);
  std::memcpy(workHeader.name, name.data(), name.size());
}

}  // namespace

void setLayoutFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= LAYOUT_FILE_NAME_SIZE) {
    std::fprintf(stderr, "File name too long (%zu bytes; at most %zu): %.40s...\n", length, LAYOUT_FILE_NAME_SIZE - 1,
                 name);
    DosExit(EXIT_PROCESS, FAILED_STATUS);
  }
  std::memset(layoutFileName, 0, sizeof layoutFileName);
  std::memcpy(layoutFileName, name, length);
}

bool readLayoutFile(const char* name, LayoutSize size, LayoutHeader& header, KeyTable& table, LayoutRead& read) {
  read = LayoutRead{};
  const HFILE file = openForReading(name, read);
  if (read.problem != LayoutReadProblem::NONE) return false;
  read.problem = readOpenedLayout(file, size, header, table, read);
  DosClose(file);
  return read.problem == LayoutReadProblem::NONE;
}

// The load command's file: the name as typed or, when a bare name is missing from the current
// folder, the bundled layout of that name. Both halves are read before either reaches the
// library, so a failed load changes nothing. Messages name the file as typed.
void loadLayoutToResident() {
  LayoutHeader header;
  KeyTable table;
  LayoutRead read;
  const std::string path = findLayoutFile(layoutFileName);
  if (!readLayoutFile(path.c_str(), LayoutSize::EXACT, header, table, read)) {
    failWith(loadMessage(read.problem), nullptr, loadHint(read.problem, false));
  }
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
}

void loadLayoutForEdit() {
  LayoutRead read;
  const HFILE file = openForReading(layoutFileName, read);
  if (read.problem != LayoutReadProblem::NONE) failWith(CANNOT_OPEN, nullptr, loadHint(read.problem, true));
  // The save writes this very file, whatever its name may name by then.
  if (DosHoldFile(file, layoutFileName) != NO_ERROR) closeAndFail(file, CANNOT_OPEN);
  if (readOpenedLayout(file, LayoutSize::AT_LEAST, workHeader, loadedKeyTable, read) != LayoutReadProblem::NONE) {
    closeAndFail(file, INCORRECT_FILE, NOT_A_LAYOUT_HINT);
  }
  DosClose(file);
  std::memcpy(&workKeyTable, &loadedKeyTable, sizeof workKeyTable);
}

// The layout file opened for its new content (the held file when it was loaded for edit).
HFILE openForReplacing() {
  HFILE file = 0;
  ULONG action = 0;
  const APIRET opened = DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, OPEN_FOR_REPLACING, REPLACING_MODE);
  if (opened == ERROR_FILE_REPLACED) failWith(CANNOT_OPEN_FOR_WRITE, REPLACED_SINCE_READ);
  if (opened != NO_ERROR) failWith(CANNOT_OPEN_FOR_WRITE);
  return file;
}

// Closing puts the new content in place; if that fails the old file stays and so must the error.
void closeReplaced(HFILE file) {
  if (DosClose(file) != NO_ERROR) failWith(INCORRECT_FILE);
}

void saveLayout() {
  const HFILE file = openForReplacing();
  nameLayoutAfterFile();
  writeExactly(file, &workHeader, sizeof workHeader);
  writeExactly(file, &workKeyTable, sizeof workKeyTable);
  closeReplaced(file);
}

std::string loadSourceForEdit(std::size_t maxBytes) {
  LayoutRead read;
  const HFILE file = openForReading(layoutFileName, read);
  if (read.problem != LayoutReadProblem::NONE) failWith(CANNOT_OPEN, nullptr, loadHint(read.problem, true));
  if (DosHoldFile(file, layoutFileName) != NO_ERROR) closeAndFail(file, CANNOT_OPEN);
  std::string text(maxBytes + 1, '\0');
  ULONG actual = 0;
  if (DosRead(file, text.data(), static_cast<ULONG>(text.size()), &actual) != NO_ERROR || actual > maxBytes) {
    closeAndFail(file, INCORRECT_FILE);
  }
  DosClose(file);
  text.resize(actual);
  return text;
}

void saveSourceText(const std::string& text) {
  const HFILE file = openForReplacing();
  writeExactly(file, text.data(), static_cast<ULONG>(text.size()));
  closeReplaced(file);
}
