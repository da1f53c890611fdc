/// The OS/2 file, process and module services (Dos*) on POSIX.
/// Argument lists are trimmed to what the program uses.
#pragma once
#include <string>

#include "platform/os2types.h"

// DosOpen open actions.
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// DosOpen access and sharing modes.
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG FILE_NORMAL = 0x0000;

constexpr ULONG FIL_STANDARD = 1;
constexpr ULONG EXIT_PROCESS = 1;
// The exit status of a command that could not do what was asked (0 is success).
constexpr ULONG FAILED_STATUS = 1;

// The part of FILESTATUS3 that is used: the file's data size, and (beyond OS/2) the time of its
// last write in nanoseconds and which file it is (device and inode).
struct FILESTATUS3 {
  ULONG cbFile = 0;
  ULONG cbFileAlloc = 0;
  long long lastWrite = 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

// Opens the file `name`. With OPEN_ACTION_REPLACE_IF_EXISTS the file's new content is staged
// and replaces the old one only when DosClose succeeds after complete writes, so a failed save
// never leaves a truncated file; the old file's mode, owner and group are kept (the owner and
// group where the user may set them). OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW
// makes a new file, put in place by DosClose likewise, and fails on a name that exists.
APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG initialSize, ULONG attribute, ULONG openFlag,
               ULONG openMode);
// Beyond OS/2: holds the file just opened for reading as name (its folder, device and inode), so
// that a later DosOpen for replacement of that name writes that very file, or fails with
// ERROR_FILE_REPLACED when the name has come to name another file or a symbolic link. One file
// is held at a time.
APIRET DosHoldFile(HFILE handle, const char* name);
APIRET DosQueryFileInfo(HFILE handle, ULONG level, FILESTATUS3* info, ULONG infoSize);
APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual);
APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual);
APIRET DosClose(HFILE handle);
// Beyond OS/2: why the last DosOpen, DosWrite or DosClose that failed did so, as the system or
// the rule broken says it ("No space left on device", "it is read-only"); empty when none did.
std::string DosFailureReason();
// Flushes the standard streams, restores the console and ends the process.
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Loads a module by its name ("TYPEWARP" is the resident library).
APIRET DosLoadModule(char* failName, ULONG failNameLength, const char* moduleName, HMODULE* module);
APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, const char* name, void** address);
