/// The program's view of the resident library's shared records V1 and V2 as the layout's two
/// records. The library is linked: V1, V2 and the entry points F1..F4 (resident/typewarp_resident.h)
/// are reached through the link, the one way.
#pragma once

struct LayoutHeader;
struct KeyTable;
struct LayoutSession;

// V1 and V2, byte for byte.
extern LayoutHeader* const sharedHeader;
extern KeyTable* const sharedTable;

// Reads the layout file named by the session's layoutFileName into V1/V2 (readLayoutForLoad); both
// halves are read before either reaches the library, so a failed load changes nothing.
void loadLayoutToResident(const LayoutSession& session);
// A layout already read whole into V1/V2.
void shareLayout(const LayoutHeader& header, const KeyTable& table);
