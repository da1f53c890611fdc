/// The program's binding to the resident library: the addresses of its shared records V1 and V2,
/// looked up through the module services. Every reader and writer of the records goes through it;
/// the entry points F1..F4 are imported by name (resident/typewarp_resident.h).
#pragma once
#include "platform/os2types.h"

struct LayoutHeader;
struct KeyTable;

// The resident library's module name ("TYPEWARP" is libtypewarp.so).
constexpr const char* MODULE_NAME = "TYPEWARP";

extern LayoutHeader* sharedHeader;
extern KeyTable* sharedTable;

// Binds to the library's shared records V1 and V2; 0 on success, 1 otherwise.
int bindResident();
