/// The resident library's interface: entry points F1..F4 and the shared records V1 and V2.
/// The state outlives the process: it is kept per user in a runtime folder.
#pragma once
#include <cstdint>

constexpr std::uint32_t STATUS_LOADED = 0x0001;
constexpr std::uint32_t STATUS_REDEFINED = 0x0002;

constexpr unsigned RESIDENT_HEADER_SIZE = 18;
constexpr unsigned RESIDENT_TABLE_SIZE = 288;

// A cheap mark of the stored state, taken without reading it: it differs whenever the state
// file has been replaced, changed or removed since the mark was taken.
struct ResidentStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const ResidentStamp&) const = default;
};

extern "C" {
// Activates V1/V2 as the redefined layout; 0 on success.
std::uint32_t F1(std::uint32_t reserved);
// Unloads the layout; 0 on success, also when nothing was loaded.
std::uint32_t F2(std::uint32_t reserved);
// Re-reads the state, refreshes V1/V2 and returns the status word.
std::uint32_t F3(std::uint32_t reserved);
// When loaded, switches between the redefined and the standard layout; returns the status word.
std::uint32_t F4(std::uint32_t reserved);
// Why the last call could not use the stored state: the state folder, file or lock refused or
// unusable and the reason, as a sentence without its final period; "" when nothing was refused.
const char* typewarpStateRefusal();

// Fills stamp from the state file's metadata (all zero when there is none).
void residentStamp(ResidentStamp* stamp);

extern unsigned char V1[RESIDENT_HEADER_SIZE];
extern unsigned char V2[RESIDENT_TABLE_SIZE];
}
