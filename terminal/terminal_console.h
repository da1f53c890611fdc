/// The console on the controlling terminal (/dev/tty): a shadow grid sent as changed cells,
/// code page 850 glyphs in the locale's character set, PC colours as SGR, keys decoded into PC key records.
#pragma once
#include <memory>

#include "terminal/console.h"

// The process's terminal console. It opens /dev/tty on first use; available() is false when
// there is no terminal. At end-of-file on the terminal its readKey restores it and ends the
// command (CommandFailure, status 1).
Console& terminalConsole();

// A terminal console on a terminal already open as fd, which stays the caller's (tests use a pty),
// working in the character set codeset (nullptr: UTF-8). At end-of-file its readKey returns false.
std::unique_ptr<Console> openTerminalConsole(int fd, const char* terminalType, const char* codeset = nullptr);
