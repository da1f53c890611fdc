/*
 * Copies a layout's header and key table into the linked library's V1 and V2, through two typed
 * pointers onto that storage.
 */
#include "layout/resident_binding.h"

#include <cstring>

#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "resident/typewarp_resident.h"

// V1 and V2 are the layout's two records, byte for byte.
static_assert(sizeof(LayoutHeader) == RESIDENT_HEADER_SIZE);
static_assert(sizeof(KeyTable) == RESIDENT_TABLE_SIZE);
static_assert(sizeof V1 == sizeof(LayoutHeader) && sizeof V2 == sizeof(KeyTable));
// With alignment 1, the casts below are aligned wherever V1 and V2 lie.
static_assert(alignof(LayoutHeader) == 1 && alignof(KeyTable) == 1);

LayoutHeader* const sharedHeader = reinterpret_cast<LayoutHeader*>(V1);
KeyTable* const sharedTable = reinterpret_cast<KeyTable*>(V2);

void loadLayoutToResident(const LayoutSession& session) {
  LayoutHeader header;
  KeyTable table;
  readLayoutForLoad(session, header, table);
  shareLayout(header, table);
}

void shareLayout(const LayoutHeader& header, const KeyTable& table) {
  // The size asserts above make each copy fill its array exactly, never running past it.
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
}
