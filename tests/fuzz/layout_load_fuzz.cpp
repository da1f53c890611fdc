// Loading a layout file whose bytes are the input, through the file services the program uses:
// loading for the resident library takes exactly 306 bytes and otherwise changes nothing; loading
// for the editor takes the first 306 bytes; a refused file ends the command with status 1; any
// loaded layout paints the editor screen without fault.
//
// Both load routines end their command on a refused file by throwing CommandFailure, so the next
// input can run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/editor.h"
#include "fuzz_check.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "terminal/memory_console.h"

namespace {

constexpr unsigned char UNTOUCHED = 0xA5;

// The editor's state that every input is loaded into: libFuzzer's entry points take no context.
EditorState editor;

// A private folder holding the layout file, made once per process.
const std::string& layoutPath() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "typewarp-load-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
    return folder + "/FUZZ.KBD";
  }();
  return path;
}

void writeLayoutFile(const std::uint8_t* data, std::size_t size) {
  const int fd = open(layoutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

// Runs a load routine, its message on a refused file kept out of the fuzzer's output; false
// when it ended the command (with status 1).
bool loads(void (*load)(LayoutSession& session), LayoutSession& session) {
  static const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  static const int errors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  std::fflush(stderr);
  dup2(quiet, STDERR_FILENO);
  bool loaded = true;
  int status = 0;
  try {
    load(session);
  } catch (const CommandFailure& failure) {
    loaded = false;
    status = failure.status;
  }
  std::fflush(stderr);
  dup2(errors, STDERR_FILENO);
  FUZZ_CHECK(loaded || status == FAILED_STATUS);
  return loaded;
}

void checkLoadToResident(const std::uint8_t* data, std::size_t size) {
  // V1 and V2 of the linked library, marked before each load.
  std::memset(sharedHeader, UNTOUCHED, sizeof(LayoutHeader));
  std::memset(sharedTable, UNTOUCHED, sizeof(KeyTable));
  const auto shared = [] {
    return std::string(reinterpret_cast<const char*>(sharedHeader), sizeof(LayoutHeader)) +
           std::string(reinterpret_cast<const char*>(sharedTable), sizeof(KeyTable));
  };
  const std::string before = shared();
  const bool loaded = loads([](LayoutSession& session) { loadLayoutToResident(session); }, editor.layout);
  const std::string after = shared();
  FUZZ_CHECK(loaded == (size == LAYOUT_FILE_SIZE));
  if (loaded) {
    FUZZ_CHECK(std::memcmp(after.data(), data, LAYOUT_FILE_SIZE) == 0);
  } else {
    FUZZ_CHECK(after == before);  // a refused file changes nothing
  }
}

void checkLoadForEdit(const std::uint8_t* data, std::size_t size) {
  const LayoutSession& layout = editor.layout;
  const bool loaded = loads(loadLayoutForEdit, editor.layout);
  FUZZ_CHECK(loaded == (size >= LAYOUT_FILE_SIZE));
  if (!loaded) return;
  FUZZ_CHECK(std::memcmp(&layout.workHeader, data, sizeof layout.workHeader) == 0);
  FUZZ_CHECK(std::memcmp(&layout.loadedKeyTable, data + sizeof layout.workHeader, sizeof(KeyTable)) == 0);
  FUZZ_CHECK(std::memcmp(&layout.workKeyTable, &layout.loadedKeyTable, sizeof(KeyTable)) == 0);

  MemoryConsole console(25, 80);
  Console* previous = installConsole(&console);
  paintEditorScreen(editor);
  installConsole(previous);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setLayoutFileName(editor.layout, layoutPath().c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeLayoutFile(data, size);
  checkLoadToResident(data, size);
  checkLoadForEdit(data, size);
  return 0;
}
