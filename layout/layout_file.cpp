#include "layout/layout_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "layout/layout_record.h"
#include "layout/resident_binding.h"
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

// What a load says after "Incorrect file": what a layout file is and how a source becomes one.
constexpr const char* NOT_A_LAYOUT_HINT =
    "A layout file is exactly 306 bytes; a layout source is made into one with\n"
    "typewarp-layout build SOURCE FILE.KBD.\n";
constexpr const char* NO_LAYOUT_YET_HINT =
    "No such file: the editor changes an existing layout file. Start a new one with\n"
    "typewarp-layout new ";

// Why a file could not be opened for reading, said after "Cannot open".
struct OpenFailureHint {
  APIRET result;
  const char* text;
};
constexpr OpenFailureHint OPEN_FAILURE_HINTS[] = {
    {ERROR_FILE_NOT_FOUND, "No such file.\n"},
    {ERROR_PATH_NOT_FOUND, "A part of the path is not a folder.\n"},
    {ERROR_ACCESS_DENIED, "Permission denied.\n"},
    {ERROR_OPEN_FAILED, "Not a regular file.\n"},
};

// Reports a failure with the file's name and ends the process. The console is put back first
// so that the message is seen even when the editor held the screen. A hint, when given, follows
// the message on its own lines.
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

std::string openFailureHint(APIRET result) {
  for (const OpenFailureHint& hint : OPEN_FAILURE_HINTS) {
    if (hint.result == result) return hint.text;
  }
  return {};
}

// A bare name that is nowhere: the load also looked among the bundled layouts, and says where.
std::string missingLayoutHint() {
  if (std::strchr(layoutFileName, '/') != nullptr) return openFailureHint(ERROR_FILE_NOT_FOUND);
  const std::string folder = bundledLayoutsFolder();
  return "No such file in this folder, nor among the bundled layouts" + (folder.empty() ? "" : " (" + folder + ")") +
         ".\n";
}

std::string editorMissingHint() { return NO_LAYOUT_YET_HINT + std::string(layoutFileName) + "\n"; }

HFILE openLayoutForSave() {
  HFILE file = 0;
  ULONG action = 0;
  if (DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, OPEN_FOR_REPLACING, REPLACING_MODE) != NO_ERROR) {
    failWith(CANNOT_OPEN_FOR_WRITE);
  }
  return file;
}

// The editor's file: exactly the name given, since it is written back.
HFILE openLayoutForEdit() {
  HFILE file = 0;
  ULONG action = 0;
  const APIRET result = DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, OPEN_FOR_READING, READING_MODE);
  if (result == ERROR_FILE_NOT_FOUND) failWith(CANNOT_OPEN, editorMissingHint());
  if (result != NO_ERROR) failWith(CANNOT_OPEN, openFailureHint(result));
  return file;
}

// The load command's file: the name as typed or, when a bare name is missing from the current
// folder, the bundled layout of that name. Messages still name the file as typed.
HFILE openLayoutForLoad() {
  HFILE file = 0;
  ULONG action = 0;
  const std::string path = findLayoutFile(layoutFileName);
  const APIRET result = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL, OPEN_FOR_READING, READING_MODE);
  if (result == ERROR_FILE_NOT_FOUND) failWith(CANNOT_OPEN, missingLayoutHint());
  if (result != NO_ERROR) failWith(CANNOT_OPEN, openFailureHint(result));
  return file;
}

void readExactly(HFILE file, void* buffer, ULONG count) {
  ULONG actual = 0;
  if (DosRead(file, buffer, count, &actual) != NO_ERROR || actual != count) {
    closeAndFail(file, INCORRECT_FILE, NOT_A_LAYOUT_HINT);
  }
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

void loadLayoutToResident() {
  const HFILE file = openLayoutForLoad();
  FILESTATUS3 info;
  if (DosQueryFileInfo(file, FIL_STANDARD, &info, sizeof info) != NO_ERROR || info.cbFile != LAYOUT_FILE_SIZE) {
    closeAndFail(file, INCORRECT_FILE, NOT_A_LAYOUT_HINT);
  }
  // Both halves are read before either reaches the library, so a failed load changes nothing.
  LayoutHeader header;
  KeyTable table;
  readExactly(file, &header, sizeof header);
  readExactly(file, &table, sizeof table);
  DosClose(file);
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
}

void loadLayoutForEdit() {
  const HFILE file = openLayoutForEdit();
  readExactly(file, &workHeader, sizeof workHeader);
  readExactly(file, &loadedKeyTable, sizeof loadedKeyTable);
  DosClose(file);
  std::memcpy(&workKeyTable, &loadedKeyTable, sizeof workKeyTable);
}

void saveLayout() {
  const HFILE file = openLayoutForSave();
  nameLayoutAfterFile();
  writeExactly(file, &workHeader, sizeof workHeader);
  writeExactly(file, &workKeyTable, sizeof workKeyTable);
  // Closing puts the new content in place; if that fails the old file stays and so must the error.
  if (DosClose(file) != NO_ERROR) failWith(INCORRECT_FILE);
}
