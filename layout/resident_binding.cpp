#include "layout/resident_binding.h"

#include "layout/layout_record.h"
#include "platform/dos.h"
#include "resident/typewarp_resident.h"

// V1 and V2 are the layout's two records, byte for byte.
static_assert(sizeof(LayoutHeader) == RESIDENT_HEADER_SIZE);
static_assert(sizeof(KeyTable) == RESIDENT_TABLE_SIZE);
static_assert(sizeof V1 == sizeof(LayoutHeader) && sizeof V2 == sizeof(KeyTable));

LayoutHeader* sharedHeader = nullptr;
KeyTable* sharedTable = nullptr;

namespace {
constexpr ULONG FAIL_NAME_LENGTH = 99;
HMODULE residentModule = nullptr;  // never freed
}  // namespace

int bindResident() {
  char failName[FAIL_NAME_LENGTH + 1];
  void* header = nullptr;
  void* table = nullptr;
  if (DosLoadModule(failName, FAIL_NAME_LENGTH, MODULE_NAME, &residentModule) != NO_ERROR) return 1;
  if (DosQueryProcAddr(residentModule, 0, "V1", &header) != NO_ERROR) return 1;
  sharedHeader = static_cast<LayoutHeader*>(header);
  if (DosQueryProcAddr(residentModule, 0, "V2", &table) != NO_ERROR) return 1;
  sharedTable = static_cast<KeyTable*>(table);
  return 0;
}
