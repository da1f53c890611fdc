// typewarp: keyboard layouts for the text console.
#include "cli/dispatch.h"
#include "platform/dos.h"
#include "platform/vio.h"
#include "terminal/terminal_console.h"

int main(int argc, char** argv) {
  installConsole(&terminalConsole());
  DosExit(EXIT_PROCESS, static_cast<ULONG>(typewarpMain(argc, argv)));
}
