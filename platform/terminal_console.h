/// The console on the controlling terminal (/dev/tty): a shadow grid sent as changed cells,
/// code page 850 glyphs in UTF-8, PC colours as SGR, keys decoded into PC key records.
#pragma once
#include "platform/vio.h"

// The process's terminal console. It opens /dev/tty on first use; available() is false when
// there is no terminal.
ConsoleBackend& terminalConsole();
