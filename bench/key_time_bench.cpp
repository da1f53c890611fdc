// Time per key press in the Layout Editor, from the key handed over to its output flushed (the
// next key read), on the memory console and on the terminal console drawing to a pty.
//
//   key_time_bench LAYOUT.KBD [SWEEPS]
//
// Between the editor's keys, the same process times a full paint of the editor's screen on a
// second console of the same kind (for the terminal: from entering the alternate screen to the
// flush, on a second pty). Each key's figure is also given as a ratio to that floor: the share
// of a whole repaint that a key costs.
// Prints one tab-separated line per figure: what, median, 10th and 90th percentile (us), ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "console/picture.h"
#include "editor/editor.h"
#include "editor/picker.h"
#include "terminal/terminal_console.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t FLOOR_EVERY_KEYS = 8;

enum Kind { SELECTION_MOVE, PICKER_MOVE, UNTIMED };

struct TimedKey {
  const ScriptKey* key;
  Kind kind;
};

// Sweeps of the selection over the 48 keys and back, then of the picker over the chart and back.
std::vector<TimedKey> editorScript(int sweeps) {
  std::vector<TimedKey> script;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (std::size_t i = 1; i < KEY_POSITIONS; ++i) script.push_back({&KEY_RECORD_RIGHT, SELECTION_MOVE});
    for (std::size_t i = 1; i < KEY_POSITIONS; ++i) script.push_back({&KEY_RECORD_LEFT, SELECTION_MOVE});
  }
  script.push_back({&KEY_RECORD_ENTER, UNTIMED});
  for (int sweep = 0; sweep < sweeps / 4 + 1; ++sweep) {
    for (int i = CHART_FIRST_CODE; i < CHART_LAST_CODE; ++i) script.push_back({&KEY_RECORD_RIGHT, PICKER_MOVE});
    for (int i = CHART_FIRST_CODE; i < CHART_LAST_CODE; ++i) script.push_back({&KEY_RECORD_LEFT, PICKER_MOVE});
  }
  // The picker left with the key as it was: nothing changed, so the editor leaves without asking.
  script.push_back({&KEY_RECORD_ESC, UNTIMED});
  script.push_back({&KEY_RECORD_ESC, UNTIMED});
  return script;
}

double microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

// The floor: the running editor's whole screen painted and flushed on a console of its own.
class PaintFloor {
 public:
  explicit PaintFloor(Console& console) : console_(console) {}
  void sample(EditorState& editor) {
    Console* editorConsole = installConsole(&console_);
    const Clock::time_point start = Clock::now();
    console_.beginFullScreen();
    paintEditorScreen(editor);
    console_.flush();
    samples_.push_back(microseconds(Clock::now() - start));
    console_.endFullScreen();
    installConsole(editorConsole);
  }
  const std::vector<double>& samples() const { return samples_; }

 private:
  Console& console_;
  std::vector<double> samples_;
};

struct Samples {
  std::vector<double> byKind[UNTIMED];
};

// Runs the editor on console with the script. handOver gives the key to the program: it fills
// the record, by the backend's own way of reading keys.
template <typename HandOver>
Samples runEditor(Console& inner, const char* layout, const std::vector<TimedKey>& script, PaintFloor& floor,
                  HandOver handOver) {
  Samples samples;
  EditorState editor;
  std::size_t next = 0;
  Clock::time_point handedAt;
  ScriptedConsole scripted(inner, [&](KeyStroke& key) {
    const Clock::time_point now = Clock::now();
    if (next > 0 && script[next - 1].kind != UNTIMED) {
      samples.byKind[script[next - 1].kind].push_back(microseconds(now - handedAt));
    }
    if (next == script.size()) return false;
    const TimedKey& timed = script[next++];
    if (next % FLOOR_EVERY_KEYS == 0) floor.sample(editor);
    handedAt = Clock::now();
    if (timed.kind == UNTIMED) {
      key = timed.key->record;
      return true;
    }
    return handOver(*timed.key, key);
  });
  installConsole(&scripted);
  editLayoutFile(layout, editor);
  installConsole(nullptr);
  if (next != script.size()) {
    std::fputs("key_time_bench: the editor ended before its script\n", stderr);
    std::exit(1);
  }
  return samples;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

void report(const char* what, const std::vector<double>& values, const std::vector<double>& floor) {
  const double median = percentile(values, 0.5);
  const double floorMedian = percentile(floor, 0.5);
  std::printf("%s\t%.2f\t%.2f\t%.2f\t%.3f\n", what, median, percentile(values, 0.1), percentile(values, 0.9),
              median / floorMedian);
}

// A pty whose other side a thread drains, so that writes to it never wait.
class DrainedPty {
 public:
  DrainedPty()
      : drain_([this] {
          while (readBytes(pty_.master(), 4096) > 0) {
          }
        }) {}
  ~DrainedPty() {
    pty_.closeSlave();
    drain_.join();
  }
  int master() const { return pty_.master(); }
  int slave() const { return pty_.slave(); }
  bool ok() const { return pty_.ok(); }

 private:
  PtyPair pty_;
  std::thread drain_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: key_time_bench LAYOUT.KBD [SWEEPS]\n", stderr);
    return 2;
  }
  const char* layout = prepareLayoutCopy(argv[1]);
  const int sweeps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const std::vector<TimedKey> script = editorScript(sweeps);

  MemoryConsole memory(BENCH_ROWS, BENCH_COLUMNS);
  MemoryConsole memoryForFloor(BENCH_ROWS, BENCH_COLUMNS);
  PaintFloor memoryFloor(memoryForFloor);
  const Samples onMemory =
      runEditor(memory, layout, script, memoryFloor, [](const ScriptKey& scripted, KeyStroke& key) {
        key = scripted.record;
        return true;
      });

  // The terminal console reads each key's bytes from the pty and decodes them.
  DrainedPty pty;
  DrainedPty ptyForFloor;
  if (!pty.ok() || !ptyForFloor.ok()) {
    std::perror("openpty");
    return 1;
  }
  std::unique_ptr<Console> terminal = openTerminalConsole(pty.slave(), "xterm");
  std::unique_ptr<Console> terminalForFloor = openTerminalConsole(ptyForFloor.slave(), "xterm");
  terminalForFloor->available();  // opened before timing: its key decoder is set up once
  PaintFloor terminalFloor(*terminalForFloor);
  const Samples onTerminal =
      runEditor(*terminal, layout, script, terminalFloor, [&](const ScriptKey& scripted, KeyStroke& key) {
        writeBytes(pty.master(), scripted.bytes);
        return terminal->readKey(key);
      });
  terminal->restore();
  terminalForFloor->restore();

  report("memory console: selection move", onMemory.byKind[SELECTION_MOVE], memoryFloor.samples());
  report("memory console: picker move", onMemory.byKind[PICKER_MOVE], memoryFloor.samples());
  report("memory console: full paint (floor)", memoryFloor.samples(), memoryFloor.samples());
  report("terminal console: selection move", onTerminal.byKind[SELECTION_MOVE], terminalFloor.samples());
  report("terminal console: picker move", onTerminal.byKind[PICKER_MOVE], terminalFloor.samples());
  report("terminal console: full paint (floor)", terminalFloor.samples(), terminalFloor.samples());
  return 0;
}
