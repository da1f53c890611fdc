// The resident library: the active layout (V1, V2) and the status word, kept per user in the
// state folder so that they outlive the process that set them.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "resident/state_store.h"
#include "resident/state_watch.h"
#include "resident/typewarp_resident.h"
#include "resident/unicode_layout_format.h"

extern "C" {
unsigned char V1[RESIDENT_HEADER_SIZE];
unsigned char V2[RESIDENT_TABLE_SIZE];
}

namespace {

constexpr std::uint32_t STORE_FAILED = 1;
constexpr std::uint32_t NOT_A_UNICODE_LAYOUT = 1;

// The Unicode layout as last read beside V1/V2, and the one the next F1 keeps.
struct UnicodeBytes {
  bool present = false;
  unsigned char bytes[UNICODE_LAYOUT_SIZE] = {};
};
UnicodeBytes shownUnicode;
UnicodeBytes pendingUnicode;

// The stored state, read without a lock: the file is only ever replaced whole.
ResidentState currentState() {
  const int folder = openStateFolder(false);
  if (folder < 0) return ResidentState{};
  const ResidentState state = readStateAt(folder);
  close(folder);
  return state;
}

void showInShared(const ResidentState& state) {
  std::memcpy(V1, state.header, sizeof V1);
  std::memcpy(V2, state.table, sizeof V2);
  shownUnicode.present = state.hasUnicode;
  std::memcpy(shownUnicode.bytes, state.unicode, UNICODE_LAYOUT_SIZE);
}

// Applies change to the stored state under the lock and stores the result when change says so.
// state receives the state as it now stands; false when it could not be stored.
bool updateState(bool (*change)(ResidentState&), ResidentState& state) {
  // A lock or folder taken away by an unload while this waited: the folder is opened (made) again.
  constexpr int LOCK_ATTEMPTS = 16;
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    // An unload may take the folder away between its making and its opening: made again, and
    // only the last attempt's refusal is reported.
    clearStateRefusal();
    const int folder = openStateFolder(true);
    if (folder < 0 && attempt + 1 < LOCK_ATTEMPTS) continue;
    if (folder < 0) return false;
    bool stale = false;
    bool stored = false;
    if (FolderLock lock; lockStateFolder(folder, lock, stale)) {
      ResidentState next = readStateAt(folder);
      state = next;
      // Nothing loaded is kept as nothing at all: no state file, lock or folder is left.
      stored =
          !change(next) || ((next.status & STATUS_LOADED) == 0 ? removeStateFiles(folder) : writeStateAt(folder, next));
      if (stored) state = next;
    }
    close(folder);
    if (!stale) return stored;
  }
  return false;
}

bool activateShared(ResidentState& state) {
  std::memcpy(state.header, V1, sizeof V1);
  std::memcpy(state.table, V2, sizeof V2);
  state.hasUnicode = pendingUnicode.present;
  std::memcpy(state.unicode, pendingUnicode.bytes, UNICODE_LAYOUT_SIZE);
  state.status = STATUS_LOADED | STATUS_REDEFINED;
  return true;
}

bool unload(ResidentState& state) {
  state = ResidentState{};
  return true;
}

// Nothing loaded (an unload came first): nothing to switch, and the folder that the lock made is
// tidied as an unload tidies it.
bool switchLayout(ResidentState& state) {
  if ((state.status & STATUS_LOADED) != 0) state.status ^= STATUS_REDEFINED;
  return true;
}

// Nothing loaded is kept as nothing: the folder tidied as an unload tidies it.
bool tidyWhenNotLoaded(ResidentState& state) { return (state.status & STATUS_LOADED) == 0; }

// Where typewarp-layout activate --add put the layout beside a desktop's own, it leaves a marker
// in the state folder: the helper's words before the group ("x11 :0 1"). Only then does the
// toggle run the helper that switches the desktop's group; nothing here links a desktop's library.
constexpr const char* DESKTOP_GROUP_MARKER = "desktop-group";
constexpr const char* DESKTOP_GROUP_HELPER = "typewarp-desktop-group";
constexpr std::size_t MARKER_MAX = 512;
constexpr int MARKER_WORDS = 3;
constexpr const char* FIRST_GROUP = "0";

// The marker's text, when the user's own regular file holds one; empty otherwise.
std::string_view readDesktopMarker(char (&text)[MARKER_MAX]) {
  const int folder = openStateFolder(false);
  if (folder < 0) return {};
  const int fd = openat(folder, DESKTOP_GROUP_MARKER, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  close(folder);
  if (fd < 0) return {};
  struct stat info;
  ssize_t size = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) size = read(fd, text, MARKER_MAX - 1);
  close(fd);
  if (size <= 0) return {};
  text[size] = '\0';
  return std::string_view(text, static_cast<std::size_t>(size));
}

// Switches the desktop's group to the added layout while the layout is redefined, else to the
// desktop's first, by the helper beside this library; waits for it. A load, /Kill and the toggle
// all do, so that the desktop always types what the resident state says.
void switchDesktopGroup(std::uint32_t status) {
  char text[MARKER_MAX];
  const std::string_view marker = readDesktopMarker(text);
  if (marker.empty()) return;
  char* words[MARKER_WORDS + 2] = {};
  int count = 0;
  char* rest = nullptr;
  for (char* word = strtok_r(text, " \n", &rest); word != nullptr && count < MARKER_WORDS;
       word = strtok_r(nullptr, " \n", &rest))
    words[1 + count++] = word;
  Dl_info self;
  if (count != MARKER_WORDS || dladdr(reinterpret_cast<void*>(&F4), &self) == 0 || self.dli_fname == nullptr) return;
  char helper[PATH_MAX];
  const char* slash = std::strrchr(self.dli_fname, '/');
  const int folderLength = slash != nullptr ? static_cast<int>(slash - self.dli_fname) : 1;
  const char* folderName = slash != nullptr ? self.dli_fname : ".";
  const int length = std::snprintf(helper, sizeof helper, "%.*s/%s", folderLength, folderName, DESKTOP_GROUP_HELPER);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof helper) return;
  if ((status & STATUS_REDEFINED) == 0) words[MARKER_WORDS] = const_cast<char*>(FIRST_GROUP);
  words[0] = helper;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, helper, &actions, nullptr, words, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

__attribute__((constructor)) void showStoredLayout() { showInShared(currentState()); }

}  // namespace

extern "C" {

std::uint32_t F1(std::uint32_t) {
  clearStateRefusal();
  ResidentState state;
  const bool stored = updateState(activateShared, state);
  pendingUnicode = UnicodeBytes{};
  if (!stored) return STORE_FAILED;
  switchDesktopGroup(state.status);
  return 0;
}

std::uint32_t F2(std::uint32_t) {
  clearStateRefusal();
  ResidentState state;
  if (!updateState(unload, state)) return STORE_FAILED;
  switchDesktopGroup(state.status);
  return 0;
}

std::uint32_t F3(std::uint32_t) {
  clearStateRefusal();
  const ResidentState state = currentState();
  showInShared(state);
  return state.status;
}

void residentStamp(ResidentStamp* stamp) {
  // The stamp of the last look, while the watch has seen nothing change since (a reader asks on
  // every key); a refused folder is looked at again each time.
  static ResidentStamp last;
  static bool reusable = false;
  static std::uint64_t changes = 0;
  const char* path = stateFolderPath();
  clearStateRefusal();
  if (reusable && path != nullptr && stateUnchanged(path)) {
    *stamp = last;
    return;
  }
  // Watched before the look, so that a change made after it shows as an event.
  const bool watched = path != nullptr && watchStateFolder(path);
  *stamp = ResidentStamp{};
  const int folder = openStateFolder(false);
  if (folder >= 0) {
    *stamp = stampStateAt(folder);
    close(folder);
  }
  reusable = watched && stateRefusal()[0] == '\0';
  if (reusable) stamp->changes = ++changes;
  last = *stamp;
}

std::uint32_t F4(std::uint32_t) {
  clearStateRefusal();
  ResidentState state;
  if (!updateState(switchLayout, state)) return currentState().status;
  switchDesktopGroup(state.status);
  return state.status;
}

const char* typewarpStateRefusal() { return stateRefusal(); }

const char* typewarpStateKept() { return stateKept(); }

void typewarpSessionBegin() {
  clearStateRefusal();
  markSession();
}

void typewarpSessionEnd() {
  clearStateRefusal();
  unmarkSession();
  ResidentState state;
  updateState(tidyWhenNotLoaded, state);
}

std::uint32_t typewarpUnicodeLayout(unsigned char* buffer, std::uint32_t size) {
  if (!shownUnicode.present) return 0;
  if (buffer != nullptr && size >= UNICODE_LAYOUT_SIZE) std::memcpy(buffer, shownUnicode.bytes, UNICODE_LAYOUT_SIZE);
  return UNICODE_LAYOUT_SIZE;
}

std::uint32_t typewarpSetUnicodeLayout(const unsigned char* bytes, std::uint32_t size) {
  pendingUnicode = UnicodeBytes{};
  if (bytes == nullptr) return 0;
  if (size != UNICODE_LAYOUT_SIZE || !validUnicodeLayoutBytes(bytes)) return NOT_A_UNICODE_LAYOUT;
  pendingUnicode.present = true;
  std::memcpy(pendingUnicode.bytes, bytes, UNICODE_LAYOUT_SIZE);
  return 0;
}
}
