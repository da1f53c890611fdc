/// Helpers shared by the tests: a memory console installed for one test, golden screen files,
/// temporary folders, and running the built program as a process.
#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "layout/layout_record.h"
#include "terminal/memory_console.h"

// Byte offsets in a 306-byte layout file: the header's fields, then six bytes per slot (opaque,
// CapsLock, the characters of KeyTypes 1..4).
constexpr std::size_t FILE_ALTUPPER = 15;
constexpr std::size_t FILE_SWITCH_SHIFTS = 16;
constexpr std::size_t FILE_SWITCH_SCAN = 17;
constexpr std::size_t FILE_KEY_TABLE = 18;
constexpr std::size_t FILE_KEY_RECORD = 6;
constexpr std::size_t fileKeyOffset(std::size_t slot) { return FILE_KEY_TABLE + FILE_KEY_RECORD * slot; }
constexpr std::size_t fileCapsLock(std::size_t slot) { return fileKeyOffset(slot) + 1; }
constexpr std::size_t fileChar(std::size_t slot, int keyType) { return fileKeyOffset(slot) + 1 + keyType; }
static_assert(FILE_ALTUPPER == offsetof(LayoutHeader, altUpperMode) &&
              FILE_SWITCH_SHIFTS == offsetof(LayoutHeader, switchKeyShifts) &&
              FILE_SWITCH_SCAN == offsetof(LayoutHeader, switchKeyScan) && FILE_KEY_TABLE == sizeof(LayoutHeader) &&
              FILE_KEY_RECORD == sizeof(KeyRecord));

// Installs a memory console for the lifetime of the object.
// Whether the tests run in CI (CI=true there), where every test must run.
bool inContinuousIntegration();
// A test that needs what this machine may lack (tmux, root): skipped on a developer's machine,
// failed in CI, so that a missing package or privilege is never a silent pass there.
#define NEED_OR_SKIP(condition, reason)                                           \
  do {                                                                            \
    if (!(condition)) {                                                           \
      if (inContinuousIntegration()) FAIL() << reason << " (CI runs every test)"; \
      GTEST_SKIP() << reason;                                                     \
    }                                                                             \
  } while (false)

// Runs a routine that may end its command with a CommandFailure as typewarp's main does: on a
// failure the console is put back, the message printed and the process ends with its status (for
// EXPECT_EXIT); otherwise it returns.
void runAsCommand(const std::function<void()>& routine);

class ScopedMemoryConsole {
 public:
  explicit ScopedMemoryConsole(std::uint16_t rows = 25, std::uint16_t columns = 80);
  MemoryConsole& operator*() { return console_; }
  MemoryConsole* operator->() { return &console_; }

 private:
  MemoryConsole console_;
  ScopedConsole installed_;
};

// Takes the process's standard output into a temporary file from construction until text() (or
// the end of the object), so a test reads what was printed; it is a file, as a redirected stdout is.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Ends the capture and returns what was written.
  std::string text();

 private:
  std::FILE* file_;
  int savedStdout_;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A key stroke as the console delivers it.
KeyStroke keyRecord(std::uint8_t ch, std::uint8_t scan, std::uint16_t shiftState = 0);

// A scripted key: a key code as readKey gives it (a character, or a scan code shifted left by 8)
// or a full record from keyRecord, for keys with a shift state.
struct ScriptedKey {
  KeyStroke record;
  ScriptedKey(int code);  // implicit, so that scripts are lists of key codes
  ScriptedKey(const KeyStroke& key) : record(key) {}
};
// Queues the keys on the console, in order.
void pushKeys(MemoryConsole& console, std::span<const ScriptedKey> keys);
inline void pushKeys(MemoryConsole& console, std::initializer_list<ScriptedKey> keys) {
  pushKeys(console, std::span<const ScriptedKey>(keys.begin(), keys.size()));
}

std::string readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, const std::string& bytes);

// Compares text with tests/golden/<name>; with TYPEWARP_UPDATE_GOLDEN=1 in the environment the
// golden file is (re)written instead. Returns an empty string on a match, else a diff summary.
std::string compareWithGolden(const std::string& name, const std::string& text);

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};
// Runs a program with arguments, standard input from /dev/null, no controlling terminal, and the
// extra environment entries ("NAME=value") given.
ProcessResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::filesystem::path& workingDirectory = {});
// runProgram of the built typewarp.
ProcessResult runTypewarp(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                          const std::filesystem::path& workingDirectory = {});
// What typewarp says on standard error after the first line of a refused file: after "Incorrect
// file: NAME." of a load, after "Cannot open NAME." for a bare name found nowhere, and after the
// editor's "Cannot open NAME." for a missing file.
extern const std::string NOT_A_LAYOUT_HINT;
// What a load says of a bare name found nowhere: the bundled layouts nearest to it ("fi, fr, be"),
// whether it was tried as an XKB layout, and the XKB layouts near it ("ru, rs, us"), if any.
std::string noBundledLayoutHint(const std::string& nearest, bool xkbTried = false, const std::string& nearestXkb = "");
std::string editorNeedsFileHint(const std::string& name);

// Path of a built file below the build folder, e.g. "bin/typewarp".
std::filesystem::path builtFile(const std::string& relative);
std::filesystem::path sourceFile(const std::string& relative);
