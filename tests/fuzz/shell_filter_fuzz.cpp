// typewarp-shell's key filter on any terminal input: with no layout loaded, or with a layout that
// types what the keys already type, every byte comes out as it went in; with a layout that
// changes typing keys only, a byte changes only into that layout's character for it, and nothing
// is dropped, added or reordered. Input cut into reads anywhere gives the same bytes as in one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"

namespace {

constexpr std::uint32_t ACTIVE = STATUS_LOADED | STATUS_REDEFINED;
constexpr unsigned char FIRST_PRINTABLE = 0x21;
constexpr unsigned char PRINTABLES = 94;
constexpr unsigned char SHIFT_BY = 7;

// The character a printable ASCII character becomes in the shifted layout.
unsigned char shifted(unsigned char c) {
  return static_cast<unsigned char>(FIRST_PRINTABLE + (c - FIRST_PRINTABLE + SHIFT_BY) % PRINTABLES);
}

// The US keys (no SwitchKey, nothing on Alt): with map, each Lower and Upper character shifted.
LayoutSnapshot usLayout(bool map) {
  LayoutSnapshot layout;
  layout.table = usBaseTable();
  if (map) {
    for (KeyRecord& key : layout.table.keys) {
      key.chars[KEYTYPE_LOWER - 1] = shifted(key.chars[KEYTYPE_LOWER - 1]);
      key.chars[KEYTYPE_UPPER - 1] = shifted(key.chars[KEYTYPE_UPPER - 1]);
    }
  }
  layout.header.altUpperMode = ALTUPPER_SHIFT;
  layout.status = ACTIVE;
  return layout;
}

// The filter's output for input given in reads that end at the offsets in cuts.
std::string filtered(const LayoutSnapshot& layout, std::string_view input, const std::vector<std::size_t>& cuts) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(layout);
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    filter.push(input.substr(from, cut - from));
    FUZZ_CHECK(filter.translate(out) == FilterEvent::DONE);  // these layouts have no SwitchKey
    from = cut;
  }
  filter.push(input.substr(from));
  FUZZ_CHECK(filter.flush(out) == FilterEvent::DONE);
  FUZZ_CHECK(!filter.holding());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto [input, cuts] = readCuts(data, size);

  LayoutSnapshot notLoaded = usLayout(false);
  notLoaded.status = 0;
  FUZZ_CHECK(filtered(notLoaded, input, cuts) == input);
  FUZZ_CHECK(filtered(usLayout(false), input, cuts) == input);

  const std::string whole = filtered(usLayout(true), input, {});
  FUZZ_CHECK(filtered(usLayout(true), input, cuts) == whole);
  FUZZ_CHECK(whole.size() == input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const unsigned char in = static_cast<unsigned char>(input[i]);
    const unsigned char out = static_cast<unsigned char>(whole[i]);
    if (in != out) FUZZ_CHECK(in >= FIRST_PRINTABLE && in < FIRST_PRINTABLE + PRINTABLES && out == shifted(in));
  }
  return 0;
}
