// typewarp: keyboard layouts for the text console.
#include "cli/dispatch.h"
#include "platform/dos.h"
#include "platform/standard_output.h"
#include "platform/vio.h"
#include "terminal/terminal_console.h"

int main(int argc, char** argv) {
  installConsole(&terminalConsole());
  const int status = typewarpMain(argc, argv);
  // A report that could not be written (a full disk under a redirection) is no success.
  DosExit(EXIT_PROCESS, static_cast<ULONG>(standardOutputWritten(PROGRAM_NAME) ? status : FAILED_STATUS));
}
