// PLACEHOLDER: replaced by the real implementation.
#include "platform/terminal_console.h"
#include "platform/memory_console.h"
ConsoleBackend& terminalConsole() { static MemoryConsole console; return console; }
