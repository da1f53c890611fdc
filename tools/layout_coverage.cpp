// layout-coverage: for every layout and variant of the system's XKB data, how many of the
// characters on its 48 typing keys (levels 1 to 4) code page 850 keeps, as a Markdown table.
// tools/layout-coverage runs it and puts the table into docs/LAYOUTS.md.
#include <cstdio>
#include <string>
#include <vector>

#include "interchange/xkb_import.h"
#include "interchange/xkb_registry.h"

namespace {

int keptCharacters(const LayoutImage& layout) {
  int kept = 0;
  for (const KeyRecord& key : layout.table.keys) {
    for (BYTE c : key.chars) kept += c != 0;
  }
  return kept;
}

// Table cells hold no "|".
std::string cell(std::string text) {
  for (char& c : text) {
    if (c == '|') c = '/';
  }
  return text;
}

}  // namespace

int main() {
  std::vector<XkbListedLayout> layouts;
  if (!listXkbLayouts("", layouts)) {
    std::fputs("layout-coverage: cannot read the XKB registry\n", stderr);
    return 1;
  }
  XkbSession session;
  int full = 0;
  std::printf("| Layout | Description | Kept | Of | Share |\n|---|---|--:|--:|--:|\n");
  for (const XkbListedLayout& listed : layouts) {
    XkbImport import;
    std::string error;
    const std::string label = "`" + xkbLayoutLabel(listed.name) + "`";
    if (!importXkbLayout(session, listed.name, import, error)) {
      std::printf("| %s | %s | - | - | does not compile |\n", label.c_str(), cell(listed.description).c_str());
      continue;
    }
    const int kept = keptCharacters(import.layout);
    const int total = kept + static_cast<int>(import.lost.size());
    full += kept == total;
    std::printf("| %s | %s | %d | %d | %.0f%% |\n", label.c_str(), cell(listed.description).c_str(), kept, total,
                total ? 100.0 * kept / total : 100.0);
  }
  std::printf("\n%zu layouts and variants; %d keep every character.\n", layouts.size(), full);
  return 0;
}
