/*
 * Defines the binding's shared globals, which start null or zero.
 */
#include "platform/resident_binding.h"

HMODULE residentModule = nullptr;
LayoutHeader* sharedHeader = nullptr;
KeyTable* sharedTable = nullptr;
ULONG lastStatus = 0;
