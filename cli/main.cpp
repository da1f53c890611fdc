// typewarp: keyboard layouts for the text console. The commands that draw or read XKB layouts
// come from libtypewarp-draw.so, opened when one runs (drawing_module.cpp), with the terminal
// console; the others run with none.
#include <cstdio>
#include <cstdlib>

#include "cli/dispatch.h"
#include "layout/command_failure.h"
#include "platform/standard_output.h"
#include "terminal/console.h"

int main(int argc, char** argv) {
  int status = 0;
  try {
    status = typewarpMain(argc, argv);
  } catch (const CommandFailure& failure) {
    status = reportCommandFailure(failure);
  }
  // A report that could not be written (a full disk under a redirection) is no success.
  if (!standardOutputWritten(PROGRAM_NAME) && status == 0) status = FAILED_STATUS;
  std::fflush(stderr);
  // The library's state stays as it is: nothing is torn down.
  std::_Exit(status);
}
