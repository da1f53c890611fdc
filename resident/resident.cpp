// PLACEHOLDER: replaced by the real implementation.
#include "resident/typewarp_resident.h"
extern "C" {
unsigned char V1[RESIDENT_HEADER_SIZE];
unsigned char V2[RESIDENT_TABLE_SIZE];
std::uint32_t F1(std::uint32_t) { return 1; }
std::uint32_t F2(std::uint32_t) { return 1; }
std::uint32_t F3(std::uint32_t) { return 0; }
std::uint32_t F4(std::uint32_t) { return 0; }
}
