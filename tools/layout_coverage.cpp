// layout-coverage: for every layout and variant of the system's XKB data, how many of the
// keysyms on its 48 typing keys from-xkb keeps (characters and dead keys on levels 1 to 4), and
// what it leaves out and why, as a Markdown table; the totals also by cells of the 4 levels. tools/layout-coverage runs it and puts the
// table into docs/LAYOUTS.md.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "interchange/xkb_registry.h"
#include "layout/xkb_import.h"

namespace {

constexpr const char* REASON_NAMES[] = {"no character", "several on a level", "beyond level 4"};
// Keysyms named per reason in a row, at most.
constexpr std::size_t NAMED_KEYSYMS = 3;

// Table cells hold no "|".
std::string cell(std::string text) {
  for (char& c : text) {
    if (c == '|') c = '/';
  }
  return text;
}

// "12 beyond level 4; 2 no character (Multi_key, ISO_Level5_Latch)".
std::string leftOut(const std::vector<LostCharacter>& lost) {
  std::map<int, std::size_t> counts;
  std::map<int, std::set<std::string>> names;
  for (const LostCharacter& l : lost) {
    const int reason = static_cast<int>(l.reason);
    ++counts[reason];
    char name[64];
    if (xkb_keysym_get_name(l.keysym, name, sizeof name) > 0) names[reason].insert(name);
  }
  std::string text;
  for (const auto& [reason, count] : counts) {
    text += (text.empty() ? "" : "; ") + std::to_string(count) + " " + REASON_NAMES[reason];
    if (reason != static_cast<int>(LossReason::NO_CHARACTER)) continue;
    std::string list;
    std::size_t shown = 0;
    for (const std::string& name : names[reason]) {
      if (shown++ == NAMED_KEYSYMS) break;
      list += (list.empty() ? "" : ", ") + name;
    }
    text += " (" + list + (names[reason].size() > NAMED_KEYSYMS ? ", ..." : "") + ")";
  }
  return text;
}

// Cells of the 48 keys x 4 levels whose keysym from-xkb leaves out; an empty cell (no keysym,
// VoidSymbol) comes through as no character, and a level beyond the fourth is no cell.
std::size_t lostCells(const std::vector<LostCharacter>& lost) {
  return static_cast<std::size_t>(std::count_if(
      lost.begin(), lost.end(), [](const LostCharacter& l) { return l.reason != LossReason::BEYOND_LEVEL_4; }));
}

}  // namespace

int main() {
  std::vector<XkbListedLayout> layouts;
  if (!listXkbLayouts("", layouts)) {
    std::fputs("layout-coverage: cannot read the XKB registry\n", stderr);
    return 1;
  }
  XkbSession session;
  std::size_t whole = 0, compiledCount = 0, keptAll = 0, ofAll = 0, cellsLost = 0, cellsWhole = 0;
  std::printf("| Layout | Description | Kept | Of | Share | Left out |\n|---|---|--:|--:|--:|---|\n");
  for (const XkbListedLayout& listed : layouts) {
    XkbImport import;
    std::string error;
    const std::string label = "`" + xkbLayoutLabel(listed.name) + "`";
    if (!importXkbLayout(session, listed.name, import, error)) {
      std::printf("| %s | %s | - | - | - | does not compile |\n", label.c_str(), cell(listed.description).c_str());
      continue;
    }
    ++compiledCount;
    const std::size_t total = import.characters;
    const std::size_t kept = total - import.lost.size();
    whole += kept == total;
    keptAll += kept;
    ofAll += total;
    cellsLost += lostCells(import.lost);
    cellsWhole += lostCells(import.lost) == 0;
    std::printf("| %s | %s | %zu | %zu | %.1f%% | %s |\n", label.c_str(), cell(listed.description).c_str(), kept, total,
                total ? 100.0 * static_cast<double>(kept) / static_cast<double>(total) : 100.0,
                leftOut(import.lost).c_str());
  }
  std::printf(
      "\n%zu layouts and variants (%zu compile); %zu come through whole; kept %zu of %zu characters (%.2f%%).\n",
      layouts.size(), compiledCount, whole, keptAll, ofAll,
      ofAll ? 100.0 * static_cast<double>(keptAll) / static_cast<double>(ofAll) : 100.0);
  const std::size_t cells = compiledCount * KEY_SLOTS * KEY_CHARS;
  std::printf(
      "Counted by cells (48 keys x 4 levels, an empty cell kept as no character): %zu of %zu cells "
      "come through (%.2f%%); %zu layouts and variants keep every cell.\n",
      cells - cellsLost, cells,
      cells ? 100.0 * static_cast<double>(cells - cellsLost) / static_cast<double>(cells) : 100.0, cellsWhole);
  return 0;
}
