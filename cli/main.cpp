// typewarp: keyboard layouts for the text console.
#include <cstdio>
#include <cstdlib>

#include "cli/dispatch.h"
#include "layout/command_failure.h"
#include "terminal/console.h"
#include "terminal/terminal_console.h"

int main(int argc, char** argv) {
  ScopedConsole console(&terminalConsole());
  int status = 0;
  try {
    status = typewarpMain(argc, argv);
  } catch (const CommandFailure& failure) {
    status = reportCommandFailure(failure);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  restoreConsole();
  // The terminal console and the library's state stay as they are: nothing is torn down.
  std::_Exit(status);
}
