#include "resident/state_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// What changes the state or whether it may be read: the state file replaced, written, removed,
// its mode or owner changed; the same for the folder itself.
constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW;
// The folder made, removed or replaced in its parent.
constexpr std::uint32_t PARENT_EVENTS =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int watchFd = -1;
int folderWatch = -1;
bool armed = false;
char watchedPath[PATH_MAX];

}  // namespace

bool watchStateFolder(const char* folderPath) {
  armed = false;
  if (watchFd < 0) watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd < 0) return false;
  const std::size_t length = std::strlen(folderPath);
  if (length >= sizeof watchedPath) return false;
  std::memcpy(watchedPath, folderPath, length + 1);
  char parent[PATH_MAX];
  std::memcpy(parent, folderPath, length + 1);
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) return false;
  slash[slash == parent ? 1 : 0] = '\0';
  if (inotify_add_watch(watchFd, parent, PARENT_EVENTS) < 0) return false;
  // A folder not made yet has no watch of its own: its making shows in the parent's.
  const int folder = inotify_add_watch(watchFd, folderPath, FOLDER_EVENTS);
  if (folder != folderWatch && folderWatch >= 0) inotify_rm_watch(watchFd, folderWatch);
  folderWatch = folder;
  // Events waiting now (the old watch's removal among them) are of the state as it was before
  // the look that follows; a change after it comes as a new event.
  char events[4096];
  while (read(watchFd, events, sizeof events) > 0) {
  }
  armed = true;
  return true;
}

bool stateUnchanged(const char* folderPath) {
  if (!armed || std::strcmp(folderPath, watchedPath) != 0) return false;
  char event[sizeof(inotify_event) + NAME_MAX + 1];
  const ssize_t got = read(watchFd, event, sizeof event);
  if (got < 0 && errno == EAGAIN) return true;
  armed = false;
  return false;
}
