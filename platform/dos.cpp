// PLACEHOLDER: replaced by the real implementation.
#include "platform/dos.h"
#include <cstdio>
#include <unistd.h>
[[noreturn]] void DosExit(ULONG, ULONG result) { std::fflush(nullptr); _exit(static_cast<int>(result)); }
