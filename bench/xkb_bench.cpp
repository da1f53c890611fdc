// XKB interchange figures: from-xkb over every layout and variant of the system's XKB data against
// libxkbcommon compiling the same keymaps alone, side by side in one run; and to-xkb with the
// compile check of the tests, per bundled layout, against compiling the system's us layout.
//   xkb_bench LAYOUTS_FOLDER [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "interchange/xkb_export.h"
#include "interchange/xkb_registry.h"
#include "layout/xkb_import.h"

namespace {

// CPU time of this process: other processes on a shared machine do not count in it.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
};

double secondsSince(double start) { return Clock::now() - start; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// libxkbcommon alone: compile the keymap and drop it.
bool compileOnly(XkbSession& session, const XkbLayoutName& name) {
  XkbKeymapPtr keymap(session.compile(name.layout, name.variant));
  return keymap != nullptr;
}

// from-xkb: compile, read the 48 keys into a Unicode layout.
bool importOne(XkbSession& session, const XkbLayoutName& name) {
  XkbImport import;
  std::string error;
  return importXkbLayout(session, name, import, error);
}

// to-xkb and the compile check: write the symbols, compile them, compare every keysym.
bool exportAndCheck(const LayoutImage& layout, const std::filesystem::path& folder) {
  const std::string name = "tw-bench";
  std::ofstream(folder / "symbols" / name) << writeXkbSymbols(layout, name);
  XkbSession session(folder.string());
  XkbKeymapPtr keymap(session.compile(name, ""));
  if (!keymap) return false;
  XkbImport back;
  importXkbKeymap(keymap.get(), back);
  const UnicodeLayout want = unicodeFromImage(layout);
  return std::equal(
      std::begin(back.layout.keys), std::end(back.layout.keys), std::begin(want.keys),
      [](const UnicodeKey& a, const UnicodeKey& b) { return std::equal(a.cells, a.cells + KEY_CHARS, b.cells); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: xkb_bench LAYOUTS_FOLDER [ROUNDS]\n", stderr);
    return 1;
  }
  const std::filesystem::path layoutsFolder = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<XkbListedLayout> layouts;
  if (!listXkbLayouts("", layouts)) {
    std::fputs("xkb_bench: cannot read the XKB registry\n", stderr);
    return 1;
  }
  XkbSession session;
  for (const XkbListedLayout& listed : layouts) compileOnly(session, listed.name);  // warm-up

  // Each layout is compiled alone and read by from-xkb in turn, the order alternating, so that
  // both sides meet the same machine; a round's figure is the sum over all layouts.
  std::vector<double> compileTimes, importTimes, ratios;
  int compiled = 0, imported = 0;
  for (int round = 0; round < rounds; ++round) {
    double compileTime = 0, importTime = 0;
    compiled = imported = 0;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      for (int side = 0; side < 2; ++side) {
        const bool importSide = (side == 0) == ((i + static_cast<std::size_t>(round)) % 2 == 1);
        const double start = Clock::now();
        if (importSide) {
          imported += importOne(session, layouts[i].name);
          importTime += secondsSince(start);
        } else {
          compiled += compileOnly(session, layouts[i].name);
          compileTime += secondsSince(start);
        }
      }
    }
    compileTimes.push_back(compileTime);
    importTimes.push_back(importTime);
    ratios.push_back(importTime / compileTime);
  }

  // to-xkb + compile check for each bundled layout, against compiling us alone.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("typewarp-xkb-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "symbols");
  std::vector<double> exportTimes, usTimes;
  int checked = 0, bundled = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& entry : std::filesystem::directory_iterator(layoutsFolder)) {
      if (entry.path().extension() != ".KBD") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      LayoutImage layout;
      if (!layoutFromBytes(bytes, layout)) continue;
      double start = Clock::now();
      const bool ok = exportAndCheck(layout, scratch);
      exportTimes.push_back(secondsSince(start));
      start = Clock::now();
      XkbSession usSession;
      XkbKeymapPtr us(usSession.compile("us", ""));
      usTimes.push_back(secondsSince(start));
      if (round == 0) {
        ++bundled;
        checked += ok;
      }
    }
  }
  std::filesystem::remove_all(scratch);

  const double n = static_cast<double>(layouts.size());
  std::printf("| Figure | Median | Floor | Ratio | Target |\n|---|--:|--:|--:|--:|\n");
  std::printf(
      "| from-xkb, all %zu layouts and variants (%d read) | %.2f s (%.2f ms each) | compile alone (%d compiled): %.2f "
      "s | %.2f x | <= 1.1 x |\n",
      layouts.size(), imported, median(importTimes), 1000 * median(importTimes) / n, compiled, median(compileTimes),
      median(ratios));
  std::printf(
      "| to-xkb + compile check, per bundled layout (%d of %d read back alike) | %.2f ms | compile us alone: %.2f ms | "
      "%.2f x | report |\n",
      checked, bundled, 1000 * median(exportTimes), 1000 * median(usTimes), median(exportTimes) / median(usTimes));
  std::printf("\nProcess CPU time; %d rounds, median over rounds (the ratio: median of the per-round ratios).\n",
              rounds);
  return imported == compiled && checked == bundled ? 0 : 1;
}
