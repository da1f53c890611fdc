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

// Reports a failure with the file's name and ends the process. The console is put back first
// so that the message is seen even when the editor held the screen.
[[noreturn]] void failWith(const char* format) {
  VioRestore();
  std::fprintf(stderr, format, layoutFileName);
  DosExit(EXIT_PROCESS, FAILED_STATUS);
}

[[noreturn]] void closeAndFail(HFILE file, const char* format) {
  DosClose(file);
  failWith(format);
}

HFILE openLayoutFile(ULONG openFlag, ULONG openMode, const char* failure) {
  HFILE file = 0;
  ULONG action = 0;
  if (DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, openFlag, openMode) != NO_ERROR) {
    failWith(failure);
  }
  return file;
}

// The load command's file. Messages still name the file as typed.
HFILE openLayoutForLoad() {
  HFILE file = 0;
  ULONG action = 0;
  const std::string path = layoutPathForLoad();
  if (DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL, OPEN_FOR_READING, READING_MODE) != NO_ERROR) {
    failWith(CANNOT_OPEN);
  }
  return file;
}

void readExactly(HFILE file, void* buffer, ULONG count) {
  ULONG actual = 0;
  if (DosRead(file, buffer, count, &actual) != NO_ERROR || actual != count) {
    closeAndFail(file, INCORRECT_FILE);
  }
}

void writeExactly(HFILE file, const void* buffer, ULONG count) {
  ULONG actual = 0;
  if (DosWrite(file, buffer, count, &actual) != NO_ERROR || actual != count) {
    closeAndFail(file, INCORRECT_FILE);
  }
}

// The name field: the file name in code page 850, its first 14 characters, zero-filled.
void nameLayoutAfterFile() {
  const std::string name = utf8ToCp850(layoutFileName, LAYOUT_NAME_CHARS);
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

std::string layoutPathForLoad() {
  HFILE file = 0;
  ULONG action = 0;
  const APIRET result = DosOpen(layoutFileName, &file, &action, 0, FILE_NORMAL, OPEN_FOR_READING, READING_MODE);
  if (result == NO_ERROR) DosClose(file);
  if (result == ERROR_FILE_NOT_FOUND) {
    const std::string bundled = bundledLayoutPath(layoutFileName);
    if (!bundled.empty()) return bundled;
  }
  return layoutFileName;
}

void loadLayoutToResident() {
  const HFILE file = openLayoutForLoad();
  FILESTATUS3 info;
  if (DosQueryFileInfo(file, FIL_STANDARD, &info, sizeof info) != NO_ERROR || info.cbFile != LAYOUT_FILE_SIZE) {
    closeAndFail(file, INCORRECT_FILE);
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
  const HFILE file = openLayoutFile(OPEN_FOR_READING, READING_MODE, CANNOT_OPEN);
  readExactly(file, &workHeader, sizeof workHeader);
  readExactly(file, &loadedKeyTable, sizeof loadedKeyTable);
  DosClose(file);
  std::memcpy(&workKeyTable, &loadedKeyTable, sizeof workKeyTable);
}

void saveLayout() {
  const HFILE file = openLayoutFile(OPEN_FOR_REPLACING, REPLACING_MODE, CANNOT_OPEN_FOR_WRITE);
  nameLayoutAfterFile();
  writeExactly(file, &workHeader, sizeof workHeader);
  writeExactly(file, &workKeyTable, sizeof workKeyTable);
  // Closing puts the new content in place; if that fails the old file stays and so must the error.
  if (DosClose(file) != NO_ERROR) failWith(INCORRECT_FILE);
}
