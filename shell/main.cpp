// typewarp-shell: runs a command (default: the user's shell) on a new pseudo-terminal, with the
// resident layout typed live. The session comes from libtypewarp-session.so, opened here; a
// prompt's --indicator, run at every prompt, is answered without it, from the resident state alone.
#include <cstdio>
#include <string_view>

#include "layout/command_failure.h"
#include "platform/private_module.h"
#include "platform/standard_output.h"
#include "resident/typewarp_resident.h"
#include "shell/indicator.h"
#include "shell/session_module.h"

namespace {

int runShell(int argc, char** argv) {
  if (std::string_view label; argc == 2 && indicatorOption(argv[1], label)) return printIndicator(label);
  void* module = openPrivateModule(SESSION_MODULE_FILE, reinterpret_cast<const void*>(&residentStamp));
  const auto sessionMain = reinterpret_cast<SessionMainEntry>(privateModuleFunction(module, SESSION_MAIN_ENTRY));
  if (sessionMain == nullptr) {
    std::fprintf(stderr, "typewarp-shell: cannot open %s: %s\n", SESSION_MODULE_FILE, privateModuleError().c_str());
    return FAILED_STATUS;
  }
  return sessionMain(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = runShell(argc, argv);
  // What --indicator, --help and --version print could not be written (a full disk): no success.
  return !standardOutputWritten("typewarp-shell") && status == 0 ? FAILED_STATUS : status;
}
