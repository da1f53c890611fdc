// typewarp-shell's key filter on any terminal input, for a child that asked for bracketed paste
// (so pastes keep their markers): with no layout loaded every byte comes out as it went in; with a layout that types what the keys already type (Alt left to programs), each
// piece of input does too, but for xterm's modifyOtherKeys forms, which become the one character
// they stand for; with a layout that changes typing keys only, a character changes only into
// that layout's character for it. Input cut into reads anywhere gives the same bytes as in one.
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

// The filter's output for input given in reads that end at the offsets in cuts; its decisions
// into decisions, when given.
std::string filtered(const LayoutSnapshot& layout, std::string_view input, const std::vector<std::size_t>& cuts,
                     std::vector<FilterDecision>* decisions = nullptr) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setAltMode(AltMode::META);
  filter.setLayout(layout);
  filter.setChildBracketedPaste(true);
  filter.keepDecisions(decisions != nullptr);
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
  if (decisions != nullptr) *decisions = filter.takeDecisions();
  return out;
}

// The input as it went in, but that a paste still under way at the end may hold back the first
// bytes of its end marker, which the filter keeps until it knows whether the marker completes.
bool passedWhole(std::string_view out, std::string_view input) {
  constexpr std::string_view PASTE_END = "\x1b[201~";
  if (!input.starts_with(out)) return false;
  const std::string_view held = input.substr(out.size());
  return held.empty() || (held.size() < PASTE_END.size() && PASTE_END.starts_with(held));
}

// A modifyOtherKeys form (ESC [ ... ~ or u) typed as one character.
bool typedOtherKey(const FilterDecision& decision) {
  const std::string_view in = decision.in;
  return in.size() > 3 && in.starts_with("\x1b[") && (in.back() == '~' || in.back() == 'u') && decision.out.size() == 1;
}

// Each decision's bytes as they came, or its one printable character mapped by map (pastes apart).
template <typename Map>
void checkDecisions(const std::vector<FilterDecision>& decisions, Map map) {
  for (const FilterDecision& decision : decisions) {
    // Pasted text passes as it came, but the first bytes of a possible end marker wait for the
    // next piece, so a paste's pieces are not compared one by one.
    if (decision.kind == Decision::HELD || decision.kind == Decision::PASTE || decision.out == decision.in ||
        typedOtherKey(decision))
      continue;
    FUZZ_CHECK(decision.in.size() == 1 && decision.out.size() == 1);
    FUZZ_CHECK(static_cast<unsigned char>(decision.out[0]) == map(static_cast<unsigned char>(decision.in[0])));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto [input, cuts] = readCuts(data, size);

  LayoutSnapshot notLoaded = usLayout(false);
  notLoaded.status = 0;
  FUZZ_CHECK(passedWhole(filtered(notLoaded, input, cuts), input));
  std::vector<FilterDecision> decisions;
  const std::string same = filtered(usLayout(false), input, {}, &decisions);
  FUZZ_CHECK(filtered(usLayout(false), input, cuts) == same);
  checkDecisions(decisions, [](unsigned char c) { return c; });

  const std::string whole = filtered(usLayout(true), input, {}, &decisions);
  FUZZ_CHECK(filtered(usLayout(true), input, cuts) == whole);
  checkDecisions(decisions, [](unsigned char c) {
    FUZZ_CHECK(c >= FIRST_PRINTABLE && c < FIRST_PRINTABLE + PRINTABLES);
    return shifted(c);
  });
  return 0;
}
