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
  // Counts the changes a watch on the state folder has seen, so that two changes within one tick
  // of the file times, to a file that got the same inode, still differ.
  std::uint64_t changes = 0;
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

// What the last F2 left of the state folder and why (typewarp-shell sessions still follow it), as
// a sentence without its final period; "" when it left nothing.
const char* typewarpStateKept();
// typewarp-shell: this process follows the resident state as a session until typewarpSessionEnd
// or its own end, so that F2 leaves the state folder in place meanwhile. The end tidies the
// folder away when nothing is loaded and no other session follows it.
void typewarpSessionBegin();
void typewarpSessionEnd();

// Fills stamp from the state file's metadata (all zero when there is none).
void residentStamp(ResidentStamp* stamp);

// The Unicode layout kept beside V1/V2, as last read (when the library was loaded, or by F3),
// in the byte form of unicode_layout_format.h. Returns its size, UNICODE_LAYOUT_SIZE, copying it
// into buffer when size is at least that; returns 0 when the state holds none (a layout loaded
// from a 306-byte file: V1/V2 are the whole layout).
std::uint32_t typewarpUnicodeLayout(unsigned char* buffer, std::uint32_t size);
// Gives the next F1 a Unicode layout to keep beside V1/V2, in that byte form; bytes null clears
// it. 0 when taken, non-zero (and nothing kept) when the bytes are not such a layout. F1 takes it
// once: a later F1 without it keeps none.
std::uint32_t typewarpSetUnicodeLayout(const unsigned char* bytes, std::uint32_t size);

extern unsigned char V1[RESIDENT_HEADER_SIZE];
extern unsigned char V2[RESIDENT_TABLE_SIZE];
}
