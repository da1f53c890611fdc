/// The program's binding to the resident library: the module handle, the addresses of its
/// shared records V1 and V2, and the latest result of its entry points.
#pragma once
#include "platform/os2types.h"

struct LayoutHeader;
struct KeyTable;

// The resident library's module name ("TYPEWARP" is libtypewarp.so).
constexpr const char* MODULE_NAME = "TYPEWARP";

extern HMODULE residentModule;
extern LayoutHeader* sharedHeader;
extern KeyTable* sharedTable;
extern ULONG lastStatus;

// Binds to the library's shared records V1 and V2; 0 on success, 1 otherwise.
int bindResident();
