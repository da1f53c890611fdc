/// The program's binding to the resident library: the module handle, the addresses of its
/// shared records V1 and V2, and the latest result of its entry points.
#pragma once
#include "layout/layout_record.h"
#include "platform/os2types.h"
#include "resident/typewarp_resident.h"

extern HMODULE residentModule;
extern LayoutHeader* sharedHeader;
extern KeyTable* sharedTable;
extern ULONG lastStatus;
