#include "layout/layout_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layout/layout_names.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "layout/xkb_layout_name.h"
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
constexpr ULONG OPEN_FOR_CREATING = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;

constexpr const char* CANNOT_OPEN = "Cannot open %s.\n";
constexpr const char* CANNOT_OPEN_FOR_WRITE = "Cannot open %s for write\n";
constexpr const char* INCORRECT_FILE = "Incorrect file: %s.\n";
constexpr const char* REPLACED_SINCE_READ =
    "%s was replaced since it was read (by another file or a symbolic link); nothing was written.\n";
constexpr const char* CHANGED_SINCE_READ =
    "%s was changed by another program since it was read; nothing was written.\n";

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
[[noreturn]] void failWith(const char* format, const std::string& hint = {}) {
  VioRestore();
  std::fprintf(stderr, format, layoutFileName);
  std::fputs(hint.c_str(), stderr);
  DosExit(EXIT_PROCESS, FAILED_STATUS);
}

[[noreturn]] void closeAndFail(HFILE file, const char* format, const std::string& hint = {}) {
  DosClose(file);
  failWith(format, hint);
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

// The name field: the file's own name (never its folder) in code page 850, its first 14
// characters, zero-filled.
void nameLayoutAfterFile() {
  const char* slash = std::strrchr(layoutFileName, '/');
  const std::string name = utf8ToCp850(slash != nullptr ? slash + 1 : layoutFileName, LAYOUT_NAME_CHARS);
  std::memset(workHeader.name, 0, sizeof workHeader.name);
  std::memcpy(workHeader.name, name.data(), name.size());
}

// The file loaded for edit as it was read: which file, its size, its last write and the bytes read.
struct ReadSnapshot {
  FILESTATUS3 info;
  std::string content;
};
ReadSnapshot loaded;

void takeSnapshot(HFILE file, std::string content) {
  loaded.info = FILESTATUS3{};
  DosQueryFileInfo(file, FIL_STANDARD, &loaded.info, sizeof loaded.info);
  loaded.content = std::move(content);
}

// Whether the loaded file, still the same file under its name, differs from what was read: another
// program wrote it in place. A file that is gone or another one is left to the open to report.
bool changedSinceRead() {
  LayoutRead read;
  const HFILE file = openForReading(layoutFileName, read);
  if (read.problem != LayoutReadProblem::NONE) return false;
  FILESTATUS3 now;
  std::string content(loaded.content.size(), '\0');
  ULONG actual = 0;
  const bool known = DosQueryFileInfo(file, FIL_STANDARD, &now, sizeof now) == NO_ERROR &&
                     DosRead(file, content.data(), static_cast<ULONG>(content.size()), &actual) == NO_ERROR;
  DosClose(file);
  if (!known || now.device != loaded.info.device || now.inode != loaded.info.inode) return false;
  return now.cbFile != loaded.info.cbFile || now.lastWrite != loaded.info.lastWrite || actual != content.size() ||
         content != loaded.content;
}

// Why, as a line of its own: the system's reason with a capital.
std::string reasonLine() {
  std::string reason = DosFailureReason();
  if (reason.empty()) return {};
  if (reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
  return reason + ".\n";
}

// A message line with the file's name.
std::string fileNameLine(const char* format) {
  char line[LAYOUT_FILE_NAME_SIZE + 128];
  std::snprintf(line, sizeof line, format, layoutFileName);
  return line;
}

// The file opened for its new content: the loaded file (held since it was read, refused when
// another program changed it meanwhile), or a new file under a name that names nothing yet.
bool openForSaving(SaveTarget target, HFILE& file, std::string& refusal) {
  if (target == SaveTarget::LOADED_FILE && changedSinceRead()) {
    refusal = fileNameLine(CANNOT_OPEN_FOR_WRITE) + fileNameLine(CHANGED_SINCE_READ);
    return false;
  }
  ULONG action = 0;
  const ULONG how = target == SaveTarget::NEW_FILE ? OPEN_FOR_CREATING : OPEN_FOR_REPLACING;
  const APIRET opened = DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, how, REPLACING_MODE);
  if (opened == NO_ERROR) return true;
  const std::string why = opened == ERROR_FILE_REPLACED ? fileNameLine(REPLACED_SINCE_READ) : reasonLine();
  refusal = fileNameLine(CANNOT_OPEN_FOR_WRITE) + why;
  return false;
}

// Writes the bytes and puts them in place; false with the refusal when a write or the close failed
// (the old content stays, but where the file had to be rewritten in place).
bool writeAndClose(HFILE file, const std::string& bytes, std::string& refusal) {
  ULONG actual = 0;
  const bool written =
      DosWrite(file, bytes.data(), static_cast<ULONG>(bytes.size()), &actual) == NO_ERROR && actual == bytes.size();
  std::string why = written ? "" : reasonLine();
  if (DosClose(file) == NO_ERROR && written) return true;
  if (why.empty()) why = reasonLine();
  refusal = fileNameLine(INCORRECT_FILE) + why;
  return false;
}

bool saveBytes(const std::string& bytes, SaveTarget target, std::string& refusal) {
  HFILE file = 0;
  return openForSaving(target, file, refusal) && writeAndClose(file, bytes, refusal);
}

[[noreturn]] void failWithText(const std::string& text) {
  VioRestore();
  std::fputs(text.c_str(), stderr);
  DosExit(EXIT_PROCESS, FAILED_STATUS);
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
    failWith(loadMessage(read.problem), loadHint(read.problem, false));
  }
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
}

void loadLayoutForEdit() {
  LayoutRead read;
  const HFILE file = openForReading(layoutFileName, read);
  if (read.problem != LayoutReadProblem::NONE) failWith(CANNOT_OPEN, loadHint(read.problem, true));
  // The save writes this very file, whatever its name may name by then.
  if (DosHoldFile(file, layoutFileName) != NO_ERROR) closeAndFail(file, CANNOT_OPEN);
  if (readOpenedLayout(file, LayoutSize::AT_LEAST, workHeader, loadedKeyTable, read) != LayoutReadProblem::NONE) {
    closeAndFail(file, INCORRECT_FILE, NOT_A_LAYOUT_HINT);
  }
  std::string content(reinterpret_cast<const char*>(&workHeader), sizeof workHeader);
  content.append(reinterpret_cast<const char*>(&loadedKeyTable), sizeof loadedKeyTable);
  takeSnapshot(file, std::move(content));
  DosClose(file);
  std::memcpy(&workKeyTable, &loadedKeyTable, sizeof workKeyTable);
}

bool trySaveLayout(std::string& refusal, SaveTarget target) {
  nameLayoutAfterFile();
  std::string bytes(reinterpret_cast<const char*>(&workHeader), sizeof workHeader);
  bytes.append(reinterpret_cast<const char*>(&workKeyTable), sizeof workKeyTable);
  return saveBytes(bytes, target, refusal);
}

void saveLayout() {
  std::string refusal;
  if (!trySaveLayout(refusal)) failWithText(refusal);
}

std::string loadSourceForEdit(std::size_t maxBytes) {
  LayoutRead read;
  const HFILE file = openForReading(layoutFileName, read);
  if (read.problem != LayoutReadProblem::NONE) failWith(CANNOT_OPEN, loadHint(read.problem, true));
  if (DosHoldFile(file, layoutFileName) != NO_ERROR) closeAndFail(file, CANNOT_OPEN);
  std::string text(maxBytes + 1, '\0');
  ULONG actual = 0;
  if (DosRead(file, text.data(), static_cast<ULONG>(text.size()), &actual) != NO_ERROR || actual > maxBytes) {
    closeAndFail(file, INCORRECT_FILE);
  }
  text.resize(actual);
  takeSnapshot(file, text);
  DosClose(file);
  return text;
}

bool trySaveSourceText(const std::string& text, std::string& refusal, SaveTarget target) {
  return saveBytes(text, target, refusal);
}

void saveSourceText(const std::string& text) {
  std::string refusal;
  if (!trySaveSourceText(text, refusal)) failWithText(refusal);
}
