// typewarp-desktop-group: switches the desktop's group, for the resident library's toggle when
// a layout was activated beside the desktop's own with --add. Run only then, so that neither
// typewarp nor libtypewarp.so links a desktop's libraries.
//   typewarp-desktop-group x11 DISPLAY GROUP
//   typewarp-desktop-group sway SOCKET GROUP
#include <cstdio>
#include <string>
#include <string_view>

#include "desktop/x_server.h"
#include "platform/external_program.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int failed(const std::string& message) {
  std::fprintf(stderr, "typewarp-desktop-group: %s\n", message.c_str());
  return EXIT_FAILED;
}

int onX11(const std::string& display, unsigned group) {
  XServer server;
  std::string error;
  if (!server.connect(display, error)) return failed(error);
  return server.lockGroup(group) ? EXIT_OK : failed("the X server " + display + " refused to lock the group");
}

int onSway(const std::string& socket, unsigned group) {
  const ProgramOutput result = runProgramWithInput(
      {"swaymsg", "-s", socket, "input", "type:keyboard", "xkb_switch_layout", std::to_string(group)}, "");
  if (result.ran && result.exitStatus == 0) return EXIT_OK;
  return failed(result.ran ? "swaymsg failed: " + result.out + result.err : "cannot run swaymsg: " + result.error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: typewarp-desktop-group x11|sway DISPLAY|SOCKET GROUP\n", stderr);
    return EXIT_USAGE;
  }
  const std::string_view session = argv[1];
  const unsigned group = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  if (session == "x11") return onX11(argv[2], group);
  if (session == "sway") return onSway(argv[2], group);
  return failed("unknown session \"" + std::string(session) + "\"");
}
