// The resident state under load: eight processes run the built program (load, /Toggle, /Kill,
// /Status, /View) at random for a bounded time while the test reads the state file without
// pause. Every report must show a state that some command wrote, never a mix of two layouts,
// and the state file must always parse. Then damaged state files: every truncation and a table
// of corruptions read as "not loaded", with no crash.
//
// TYPEWARP_LOAD_SECONDS sets the time the processes run (default 5).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int WORKERS = 8;
constexpr std::size_t LAYOUT_BYTES = 306;
constexpr std::size_t STATE_BYTES = 4 + 4 + 4 + LAYOUT_BYTES + 4;  // magic, version, status, layout, checksum
constexpr std::uint32_t LOADED = 1, REDEFINED = 2;

// A layout named `name` whose characters are all `ch`, so that a mix of two shows at once.
std::string layout(const char* name, char ch) {
  std::string bytes(LAYOUT_BYTES, ch);
  std::memset(bytes.data(), 0, 15);
  std::memcpy(bytes.data(), name, std::strlen(name));
  bytes[FILE_ALTUPPER] = 1;
  bytes[FILE_SWITCH_SHIFTS] = 0x03;
  bytes[FILE_SWITCH_SCAN] = 0x58;
  return bytes;
}
const std::string LAYOUT_A = layout("LAYOUT-A", 'a');
const std::string LAYOUT_B = layout("LAYOUT-B", 'b');

std::uint32_t little(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The state file read on its own terms: "TWRS", version 1, the status word, the layout, and an
// FNV-1a checksum of what comes before it. Returns false when the bytes are not such a state.
bool parseState(const std::string& bytes, std::uint32_t& status, std::string& layoutBytes) {
  if (bytes.size() != STATE_BYTES || bytes.compare(0, 4, "TWRS") != 0 || little(bytes, 4) != 1) return false;
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i + 4 < STATE_BYTES; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  if (hash != little(bytes, STATE_BYTES - 4)) return false;
  status = little(bytes, 8);
  layoutBytes = bytes.substr(12, LAYOUT_BYTES);
  return (status & ~(LOADED | REDEFINED)) == 0 && (status != REDEFINED);
}

struct Runtime {
  TempDir dir;
  fs::path stateFile() const { return dir / "typewarp" / "state"; }
  std::vector<std::string> environment() const { return {"XDG_RUNTIME_DIR=" + dir.path().string()}; }
  ProcessResult run(const std::vector<std::string>& arguments) const {
    return runTypewarp(arguments, environment(), dir.path());
  }
  Runtime() {
    writeFileBytes(dir / "A.KBD", LAYOUT_A);
    writeFileBytes(dir / "B.KBD", LAYOUT_B);
  }
};

const std::vector<std::vector<std::string>> COMMANDS = {{"A.KBD"}, {"B.KBD"},   {"/Toggle"},
                                                        {"/Kill"}, {"/Status"}, {"/View"}};
const char* const COMMAND_NAMES[] = {"load A", "load B", "/Toggle", "/Kill", "/Status", "/View"};

// Every (exit status, output) that each command can give, from one process at a time: the
// commands run in every state that the commands can make.
std::vector<std::set<std::string>> knownOutcomes(const Runtime& runtime) {
  std::vector<std::set<std::string>> outcomes(COMMANDS.size());
  const auto note = [&](std::size_t command) {
    const ProcessResult result = runtime.run(COMMANDS[command]);
    outcomes[command].insert(std::to_string(result.status) + "\n" + result.out + result.err);
  };
  const auto noteAll = [&] {
    for (std::size_t reader : {4u, 5u}) note(reader);
  };
  for (std::size_t load : {0u, 1u}) {
    note(3);
    noteAll();
    note(2);  // not loaded
    note(load);
    noteAll();
    note(2);  // to not redefined
    noteAll();
    note(2);  // back to redefined
    note(3);
  }
  return outcomes;
}

struct WorkerReport {
  std::map<std::string, long> counts;
  std::vector<std::string> faults;
};

// One worker process: random commands until the deadline, then each one that has not run yet
// (however few a loaded machine ran in time); each outcome must be a known one.
[[noreturn]] void work(const Runtime& runtime, const std::vector<std::set<std::string>>& outcomes, int seed,
                       double seconds, const fs::path& reportFile) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::ofstream report(reportFile);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<long> counts(COMMANDS.size());
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    const auto notRun = std::find(counts.begin(), counts.end(), 0);
    if (late && notRun == counts.end()) break;
    const std::size_t command = late ? static_cast<std::size_t>(notRun - counts.begin()) : random() % COMMANDS.size();
    const ProcessResult result = runtime.run(COMMANDS[command]);
    ++counts[command];
    const std::string outcome = std::to_string(result.status) + "\n" + result.out + result.err;
    if (outcomes[command].count(outcome) == 0) {
      std::string oneLine;  // one line per fault in the report
      for (char c : outcome) oneLine += c == '\n' ? std::string("\\n") : std::string(1, c);
      report << "fault " << COMMAND_NAMES[command] << ": " << oneLine << "\n";
    }
  }
  for (std::size_t command = 0; command < COMMANDS.size(); ++command) {
    report << "count " << command << " " << counts[command] << "\n";
  }
  report.close();
  _exit(0);
}

WorkerReport readReport(const fs::path& file) {
  WorkerReport report;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("count ", 0) == 0) {
      std::size_t command = 0;
      long count = 0;
      std::sscanf(line.c_str(), "count %zu %ld", &command, &count);
      report.counts[COMMAND_NAMES[command]] += count;
    } else {
      report.faults.push_back(line);
    }
  }
  return report;
}

TEST(ResidentUnderLoad, ParallelCommandsSeeOnlyStatesThatACommandWrote) {
  const char* secondsText = std::getenv("TYPEWARP_LOAD_SECONDS");
  const double seconds = secondsText != nullptr ? std::atof(secondsText) : 5.0;
  Runtime runtime;
  const std::vector<std::set<std::string>> outcomes = knownOutcomes(runtime);
  ASSERT_EQ(outcomes[4].size(), 5u) << "not loaded, and A and B each redefined and not";
  ASSERT_EQ(outcomes[5].size(), 3u) << "not loaded, A and B";

  std::vector<pid_t> workers;
  std::fflush(nullptr);
  for (int worker = 0; worker < WORKERS; ++worker) {
    const pid_t pid = fork();
    if (pid == 0) work(runtime, outcomes, worker + 1, seconds, runtime.dir / ("report" + std::to_string(worker)));
    workers.push_back(pid);
  }

  // Meanwhile: the state file, read as a reader outside the library would read it.
  long reads = 0, unparsable = 0, mixed = 0;
  std::string firstBad;
  for (int running = WORKERS; running > 0;) {
    std::ifstream in(runtime.stateFile(), std::ios::binary);
    if (in) {
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::uint32_t status = 0;
      std::string layoutBytes;
      ++reads;
      if (!parseState(bytes, status, layoutBytes)) {
        ++unparsable;
        if (firstBad.empty()) firstBad = "unparsable state of " + std::to_string(bytes.size()) + " bytes";
      } else if ((status & LOADED) && layoutBytes != LAYOUT_A && layoutBytes != LAYOUT_B) {
        ++mixed;
        if (firstBad.empty()) firstBad = "a loaded layout that is neither A nor B";
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // leave the processor to the workers
    int wstatus = 0;
    const pid_t ended = waitpid(-1, &wstatus, WNOHANG);
    if (ended > 0) {
      --running;
      EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "a worker failed";
    }
  }

  long commands = 0;
  std::map<std::string, long> counts;
  for (int worker = 0; worker < WORKERS; ++worker) {
    const WorkerReport report = readReport(runtime.dir / ("report" + std::to_string(worker)));
    for (const auto& [name, count] : report.counts) {
      counts[name] += count;
      commands += count;
    }
    for (const std::string& fault : report.faults) ADD_FAILURE() << "worker " << worker << ": " << fault;
  }
  EXPECT_EQ(unparsable, 0) << firstBad;
  EXPECT_EQ(mixed, 0) << firstBad;
  EXPECT_GT(reads, 0);
  for (const char* name : COMMAND_NAMES) EXPECT_GT(counts[name], 0) << name << " never ran";
  std::printf("load: %d processes, %.1f s, %ld commands (", WORKERS, seconds, commands);
  for (const auto& [name, count] : counts) std::printf("%s %ld, ", name.c_str(), count);
  std::printf("), %ld state file reads, %ld unparsable, %ld mixed\n", reads, unparsable, mixed);
  RecordProperty("commands", static_cast<int>(commands));
  RecordProperty("state_reads", static_cast<int>(reads));
}

// A state file cut short, and damaged field by field: the commands treat it as "not loaded", end
// normally, and a load afterwards replaces it.
TEST(ResidentUnderLoad, DamagedStateFileReadsAsNotLoaded) {
  Runtime runtime;
  ASSERT_EQ(runtime.run({"A.KBD"}).status, 0);
  const std::string valid = readFileBytes(runtime.stateFile());
  std::uint32_t status = 0;
  std::string layoutBytes;
  ASSERT_TRUE(parseState(valid, status, layoutBytes));
  ASSERT_EQ(layoutBytes, LAYOUT_A);
  ASSERT_EQ(runtime.run({"/Kill"}).status, 0);
  const ProcessResult notLoaded = runtime.run({"/Status"});
  ASSERT_NE(notLoaded.out.find("Not Loaded"), std::string::npos);

  const auto flipped = [&](std::size_t at, char mask) {
    std::string bytes = valid;
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
  };
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"magic", flipped(0, 0x20)},
      {"version", flipped(4, 0x02)},
      {"unknown status bit", flipped(8, 0x04)},
      {"layout header byte", flipped(12, 0x01)},
      {"layout table byte", flipped(12 + 200, 0x80)},
      {"checksum", flipped(STATE_BYTES - 1, 0x10)},
      {"one byte too many", valid + "x"},
      {"all 0xFF", std::string(STATE_BYTES, '\xFF')},
  };
  // Truncation at every length is swept in process (resident_test); across processes, the two ends.
  for (std::size_t length : {std::size_t{0}, STATE_BYTES - 1}) {
    damaged.emplace_back("cut to " + std::to_string(length) + " bytes", valid.substr(0, length));
  }

  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    writeFileBytes(runtime.stateFile(), bytes);
    const ProcessResult report = runtime.run({"/Status"});
    EXPECT_EQ(report.status, notLoaded.status);
    EXPECT_EQ(report.out, notLoaded.out);
    EXPECT_EQ(report.err, "");
  }
  // Each other command once on a damaged file: it ends normally and finds nothing loaded.
  for (const auto& [what, bytes] :
       std::vector<std::pair<std::string, std::string>>(damaged.begin(), damaged.begin() + 8)) {
    SCOPED_TRACE(what);
    for (const char* command : {"/Toggle", "/View"}) {
      writeFileBytes(runtime.stateFile(), bytes);
      const ProcessResult result = runtime.run({command});
      EXPECT_EQ(result.status, 1) << command;  // not loaded
      EXPECT_NE(result.out.find("is not loaded"), std::string::npos) << command;
    }
    writeFileBytes(runtime.stateFile(), bytes);
    EXPECT_EQ(runtime.run({"/Kill"}).status, 0);
    writeFileBytes(runtime.stateFile(), bytes);
    EXPECT_EQ(runtime.run({"B.KBD"}).status, 0);
    ASSERT_TRUE(parseState(readFileBytes(runtime.stateFile()), status, layoutBytes));
    EXPECT_EQ(status, LOADED | REDEFINED);
    EXPECT_EQ(layoutBytes, LAYOUT_B);
  }
}

}  // namespace
