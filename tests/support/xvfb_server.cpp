#include "support/xvfb_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

XvfbServer::XvfbServer() {
  int ready[2];
  if (pipe(ready) != 0) return;
  const std::string fd = std::to_string(ready[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    setsid();
    // -displayfd: the server picks a free display and writes its number there once it accepts
    // clients; -noreset keeps the keymap set when setxkbmap, its only client, leaves.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  char c = 0;
  while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool XvfbServer::setLayout(const std::string& layout, const std::string& variant) {
  std::vector<std::string> arguments{"-display", display_, "-layout", layout};
  if (!variant.empty()) arguments.insert(arguments.end(), {"-variant", variant});
  return runProgram("/usr/bin/setxkbmap", arguments).status == 0;
}
