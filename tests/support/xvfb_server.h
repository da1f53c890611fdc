/// A private X server (Xvfb) for tests of what typewarp-shell reads from an X desktop: started
/// on a free display, its keymap set with setxkbmap, stopped with the object.
#pragma once
#include <sys/types.h>
#include <string>

class XvfbServer {
 public:
  XvfbServer();  // starts Xvfb and waits until it says it is ready
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // Sets the server's keymap as setxkbmap does ("de", "de" "nodeadkeys"); true on success.
  bool setLayout(const std::string& layout, const std::string& variant = "");

 private:
  pid_t pid_ = -1;
  std::string display_;
};
