// The resident state file (both formats): any bytes are parsed without fault; a refused file leaves the state
// untouched; an accepted one is written back byte for byte; reading the bytes from the state
// folder gives what parsing them gives.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "resident/state_file.h"
#include "resident/state_store.h"

namespace {

constexpr unsigned char UNTOUCHED = 0xA5;
constexpr std::uint32_t UNTOUCHED_STATUS = 0xA5A5A5A5u;
constexpr const char* STATE_NAME = "state";

// A private folder for the state file, made once per process.
int stateFolder() {
  static int folder = [] {
    static std::string path = (std::filesystem::temp_directory_path() / "typewarp-state-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(path.data()) != nullptr);
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }();
  FUZZ_CHECK(folder >= 0);
  return folder;
}

void writeStateBytes(const std::uint8_t* data, std::size_t size) {
  const int fd = openat(stateFolder(), STATE_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

bool sameState(const ResidentState& a, const ResidentState& b) {
  return a.status == b.status && std::memcmp(a.header, b.header, sizeof a.header) == 0 &&
         std::memcmp(a.table, b.table, sizeof a.table) == 0 && a.hasUnicode == b.hasUnicode &&
         std::memcmp(a.unicode, b.unicode, sizeof a.unicode) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResidentState state;
  state.status = UNTOUCHED_STATUS;
  std::memset(state.header, UNTOUCHED, sizeof state.header);
  std::memset(state.table, UNTOUCHED, sizeof state.table);
  state.hasUnicode = true;
  std::memset(state.unicode, UNTOUCHED, sizeof state.unicode);
  const ResidentState before = state;

  const bool parsed = parseStateFile(data, size, state);
  if (parsed) {
    FUZZ_CHECK(size == (state.hasUnicode ? STATE_UNICODE_FILE_SIZE : STATE_FILE_SIZE));
    FUZZ_CHECK((state.status & ~(STATUS_LOADED | STATUS_REDEFINED)) == 0);
    unsigned char again[STATE_FILE_MAX_SIZE];
    FUZZ_CHECK(formatStateFile(state, again) == size);
    FUZZ_CHECK(std::memcmp(again, data, size) == 0);
  } else {
    FUZZ_CHECK(sameState(state, before));
  }

  // From the folder: a refused file reads as nothing loaded.
  writeStateBytes(data, size);
  const ResidentState stored = readStateAt(stateFolder());
  FUZZ_CHECK(sameState(stored, parsed ? state : ResidentState{}));
  return 0;
}
