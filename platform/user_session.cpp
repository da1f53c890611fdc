/*
 * Answers questions about the session from the effective user id, the controlling terminal and the
 * environment; nothing is cached, so each call asks the system again.
 */
#include "platform/user_session.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

bool runningAsRoot() { return geteuid() == 0; }

bool onVirtualTerminal() {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char type = 0;
  // Only the console's keyboard driver answers KDGKBTYPE; a pseudo-terminal refuses it.
  const bool console = ioctl(fd, KDGKBTYPE, &type) == 0;
  close(fd);
  return console;
}

std::string residentStateFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value falls back to /tmp; "/run/user/1000" gives
  // "/run/user/1000/typewarp".
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/typewarp";
  return "/tmp/typewarp-" + std::to_string(geteuid());
}
