// typewarp-shell's figures, each against a floor measured in the same run:
//   relay    256 MiB written by the child, read and discarded on the outer pty: typewarp-shell
//            and script(1) against the child on the outer pty directly (no relay at all)
//   start    `typewarp-shell -- true` in a terminal that answers the probe at once, against
//            `script -q -c true`
//   key      time from a key byte written to the terminal until the child has read its
//            translation, against the same child on the pty directly; idle and while the child
//            floods output
//   idle     CPU ticks and wake-ups (context switches) of typewarp-shell over 10 s of idling
//   dead     the key figure for a dead key and the key it composes with: the layout as a source
//            with dead_circumflex on [, then [ and e typed, against ê written to the child directly
// Usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP [relay|start|key|idle|dead]...
// (prints "name value" lines)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "layout/layout_source.h"
#include "layout/unicode_layout.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long RELAY_BYTES = 256L * 1024 * 1024;
constexpr int KEY_ROUNDS = 2000;
constexpr int RELAY_ROUNDS = 3;
constexpr int START_ROUNDS = 30;
constexpr int IDLE_SECONDS = 10;
// What the flooding child writes, over and over, beside the key child: no 'y' in it.
constexpr char FLOOD_LINE[] = "................................................................\n";
// The dead key figure: dead_circumflex on [ (AD11), then e composes to ê (UTF-8 c3 aa).
constexpr std::size_t SLOT_AD11 = 22;
constexpr LayoutCell DEAD_CIRCUMFLEX = deadKeyCell(0xFE52);
// The kitty probe's end and the answer of a terminal without the protocol.
constexpr std::string_view PROBE_END = "\x1b[c";
constexpr std::string_view DEVICE_ATTRIBUTES = "\x1b[?62;22c";

struct Child {
  int master = -1;
  pid_t pid = -1;
};

// Runs argv on a new pty (raw, 80x25) as its controlling terminal.
Child spawn(const std::vector<std::string>& argv) {
  Child child;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) return child;
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  child.pid = fork();
  if (child.pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(child.master);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(slave);
  return child;
}

// Reads and discards until the pty ends; returns the bytes read.
long drain(int master) {
  static char buffer[1 << 16];
  long total = 0;
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return total;
    }
  }
}

// Wall time of one relay run; cpu receives the CPU seconds of the relay and of the producer it
// waited for.
double relaySeconds(const std::vector<std::string>& argv, long& bytes, double& cpu) {
  const auto start = Clock::now();
  Child child = spawn(argv);
  bytes = drain(child.master);
  rusage usage{};
  int status = 0;
  wait4(child.pid, &status, 0, &usage);
  close(child.master);
  cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child of the key figure: raw mode, and for each key (bytesPerKey bytes) its arrival time
// (steady clock, in nanoseconds) appended to the file, then its last byte echoed so that the next
// key is sent. With flood, a second process writes FLOOD_LINE to the same terminal all the while.
int keyChild(const char* file, bool flood, int bytesPerKey) {
  termios mode{};
  tcgetattr(0, &mode);
  cfmakeraw(&mode);
  tcsetattr(0, TCSANOW, &mode);
  pid_t flooder = -1;
  if (flood) {
    flooder = fork();
    if (flooder == 0) {
      std::string lines;
      while (lines.size() < 4096) lines += FLOOD_LINE;
      while (write(1, lines.data(), lines.size()) > 0) {
      }
      _exit(0);
    }
  }
  std::vector<long long> arrivals;
  char byte;
  write(1, "!", 1);  // ready
  for (int got = 0; arrivals.size() < KEY_ROUNDS && read(0, &byte, 1) == 1;) {
    if (++got < bytesPerKey) continue;
    got = 0;
    arrivals.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    write(1, &byte, 1);
  }
  if (flooder > 0) {
    kill(flooder, SIGKILL);
    waitpid(flooder, nullptr, 0);
  }
  std::ofstream out(file);
  for (long long at : arrivals) out << at << "\n";
  return 0;
}

// Reads the pty on a thread of its own and counts the echoes among the flood (and the ready
// mark), so that the next key is sent when the child has echoed the last.
class EchoCounter {
 public:
  EchoCounter(int master, char expected) : master_(master), expected_(expected), reader_([this] { readAll(); }) {}
  ~EchoCounter() { reader_.join(); }  // after the pty has ended
  // Waits until count echoes (the ready mark counts as the first) have come; false after a second.
  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return echoes_ >= count; });
  }
  int wrong() const { return wrong_; }

 private:
  void readAll() {
    char buffer[1 << 16];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
      int seen = 0;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        // The session's own requests to the terminal (bracketed paste, the probe) are no echoes.
        if (c == '\x1b' || (inSequence_ && c == '[')) {
          inSequence_ = true;
          continue;
        }
        if (inSequence_) {
          inSequence_ = c < 0x40 || c > 0x7E;
          continue;
        }
        if (c == '.' || c == '\n') continue;
        ++seen;
        if (c != expected_ && c != '!') ++wrong_;
      }
      if (seen > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        echoes_ += seen;
        changed_.notify_one();
      }
    }
  }

  int master_;
  char expected_;
  int echoes_ = 0;
  bool inSequence_ = false;  // within an escape sequence
  std::atomic<int> wrong_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread reader_;
};

// One timed key: bytes written before the clock starts (a dead key, which types nothing yet), the
// key's bytes, and the last byte of what the child should then read.
struct TimedKey {
  std::string before;
  std::string key;
  char expected;
};

// Time from a key written into the terminal until the child has read its translation, in
// microseconds, sorted; wrong counts echoes other than expected (the bundled layout types y as y,
// through the whole translation).
std::vector<double> keyLatencies(const std::vector<std::string>& argv, const std::string& file, const TimedKey& timed,
                                 int& wrong) {
  Child child = spawn(argv);
  std::vector<long long> sent;
  {
    EchoCounter echoes(child.master, timed.expected);
    if (echoes.waitFor(1)) {
      for (int round = 0; round < KEY_ROUNDS; ++round) {
        if (!timed.before.empty() && write(child.master, timed.before.data(), timed.before.size()) < 0) break;
        sent.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        if (write(child.master, timed.key.data(), timed.key.size()) != static_cast<ssize_t>(timed.key.size()) ||
            !echoes.waitFor(round + 2)) {
          break;
        }
      }
    }
    if (sent.size() < KEY_ROUNDS) kill(child.pid, SIGKILL);  // a round was lost
    waitpid(child.pid, nullptr, 0);
    wrong = echoes.wrong();
  }
  close(child.master);
  std::ifstream in(file);
  std::vector<double> micros;
  long long at;
  for (std::size_t i = 0; i < sent.size() && in >> at; ++i) micros.push_back((at - sent[i]) / 1000.0);
  std::sort(micros.begin(), micros.end());
  return micros;
}

// Start-up to done in milliseconds of each command, round after round in turn, on a terminal
// that answers the kitty probe at once as a terminal without the protocol does.
std::vector<std::vector<double>> startMilliseconds(const std::vector<std::vector<std::string>>& commands) {
  std::vector<std::vector<double>> times(commands.size());
  for (int round = 0; round < START_ROUNDS; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto start = Clock::now();
      Child child = spawn(commands[i]);
      std::string seen;
      char buffer[4096];
      for (ssize_t n; (n = read(child.master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
        if (n <= 0) continue;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(PROBE_END) != std::string::npos) {
          write(child.master, DEVICE_ATTRIBUTES.data(), DEVICE_ATTRIBUTES.size());
          seen.clear();
        }
      }
      waitpid(child.pid, nullptr, 0);
      close(child.master);
      times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  return times;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return -1;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return percentile(values, 0.5);
}

// utime+stime ticks and context switches of a process, all its threads.
void usage(pid_t pid, long& ticks, long& switches) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  ticks = utime + stime;
  switches = 0;
  // Every thread's, the session's watch on the terminal included.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
}

LayoutSnapshot kbdSnapshot(const std::string& layoutFile) {
  LayoutSnapshot layout;
  std::ifstream file(layoutFile, std::ios::binary);
  file.read(reinterpret_cast<char*>(&layout.header), sizeof layout.header);
  file.read(reinterpret_cast<char*>(&layout.table), sizeof layout.table);
  layout.status = STATUS_LOADED | STATUS_REDEFINED;
  return layout;
}

// The relay's own work per key, in process: the state's stamp checked, the key's bytes filtered.
std::vector<double> filterKeyTimes(const LayoutSnapshot& layout, const std::string& keys) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(layout);
  std::vector<double> nanos;
  std::string out;
  for (int round = 0; round < KEY_ROUNDS * 10; ++round) {
    const auto start = Clock::now();
    ResidentStamp stamp;
    residentStamp(&stamp);
    filter.push(keys);
    filter.translate(out);
    nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    out.clear();
  }
  std::sort(nanos.begin(), nanos.end());
  return nanos;
}

// The output relay: the rounds alternate, each starting with another of the three commands, so
// that a burst of load on the machine lands on all of them. Ratios are per round, against the
// child writing to the outer pty itself.
void relayFigures(const std::string& shell) {
  const std::string produce = "head -c " + std::to_string(RELAY_BYTES) + " /dev/zero";
  const std::vector<std::vector<std::string>> relays{
      {"sh", "-c", produce},
      {shell, "--legacy", "--", "sh", "-c", produce},
      {"script", "-q", "-c", produce, "/dev/null"},
  };
  std::vector<double> seconds[3], cpu[3], ownRatios, scriptRatios;
  for (int round = 0; round < RELAY_ROUNDS; ++round) {
    double roundSeconds[3];
    for (std::size_t i = 0; i < relays.size(); ++i) {
      const std::size_t which = (i + static_cast<std::size_t>(round)) % relays.size();
      long bytes = 0;
      double cpuSeconds = 0;
      roundSeconds[which] = relaySeconds(relays[which], bytes, cpuSeconds);
      seconds[which].push_back(roundSeconds[which]);
      cpu[which].push_back(cpuSeconds);
      // The relays add their own requests to the terminal (bracketed paste, the probe): only fewer is short.
      if (bytes < RELAY_BYTES) std::printf("relay_bytes %zu %ld (short)\n", which, bytes);
    }
    ownRatios.push_back(roundSeconds[0] / roundSeconds[1]);
    scriptRatios.push_back(roundSeconds[0] / roundSeconds[2]);
  }
  const auto rate = [&](std::size_t which) { return RELAY_BYTES / median(seconds[which]) / (1 << 20); };
  std::printf("direct_mib_per_s %.0f\nrelay_mib_per_s %.0f\nscript_mib_per_s %.0f\n", rate(0), rate(1), rate(2));
  std::printf("direct_cpu_s %.2f\nrelay_cpu_s %.2f\nscript_cpu_s %.2f\n", median(cpu[0]), median(cpu[1]),
              median(cpu[2]));
  std::sort(ownRatios.begin(), ownRatios.end());
  std::sort(scriptRatios.begin(), scriptRatios.end());
  std::printf("relay_ratio %.2f (%.2f-%.2f)\nscript_ratio %.2f (%.2f-%.2f)\n", percentile(ownRatios, 0.5),
              ownRatios.front(), ownRatios.back(), percentile(scriptRatios, 0.5), scriptRatios.front(),
              scriptRatios.back());
}

void startFigures(const std::string& shell) {
  const std::vector<std::vector<double>> times =
      startMilliseconds({{shell, "--", "true"}, {"script", "-q", "-c", "true", "/dev/null"}});
  std::vector<double> ratios;
  for (std::size_t i = 0; i < times[0].size(); ++i) ratios.push_back(times[0][i] / times[1][i]);
  std::printf("start_ms %.2f\nscript_start_ms %.2f\nstart_ratio %.2f\n", median(times[0]), median(times[1]),
              median(ratios));
}

// This program's own path, which runs the key child.
std::string selfPath() {
  char path[4096];
  const ssize_t length = readlink(("/proc/" + std::to_string(getpid()) + "/exe").c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Key latency through typewarp-shell and of the same child on the pty directly (direct: the bytes
// written to it there), and the relay's own work, each name after prefix.
void timedKeyFigures(const std::string& prefix, const std::string& shell, const std::string& folder,
                     const TimedKey& timed, const std::string& direct, bool flood, const LayoutSnapshot& layout) {
  const std::string times = folder + "/times";
  std::vector<std::string> child{selfPath(), "--key-child", times, std::to_string(direct.size())};
  if (flood) child.push_back("--flood");
  std::vector<std::string> relayed{shell, "--legacy", "--"};
  relayed.insert(relayed.end(), child.begin(), child.end());
  int wrong = 0, directWrong = 0;
  const std::vector<double> through = keyLatencies(relayed, times, timed, wrong);
  const std::vector<double> straight = keyLatencies(child, times, TimedKey{"", direct, timed.expected}, directWrong);
  const char* p = prefix.c_str();
  std::printf("%skey_rounds %zu wrong %d\n", p, through.size(), wrong + directWrong);
  std::printf("%skey_us_median %.1f\n%skey_us_p99 %.1f\n", p, percentile(through, 0.5), p, percentile(through, 0.99));
  std::printf("%sdirect_us_median %.1f\n%sdirect_us_p99 %.1f\n", p, percentile(straight, 0.5), p,
              percentile(straight, 0.99));
  std::printf("%sadded_us_median %.1f\n", p, percentile(through, 0.5) - percentile(straight, 0.5));
  if (flood) return;
  const std::vector<double> filterTimes = filterKeyTimes(layout, timed.before + timed.key);
  std::printf("%sfilter_us_median %.2f\n%sfilter_us_p99 %.2f\n", p, percentile(filterTimes, 0.5) / 1000, p,
              percentile(filterTimes, 0.99) / 1000);
}

// A plain key, idle and while the child floods output.
void keyFigures(const std::string& shell, const std::string& layoutFile, const std::string& folder) {
  const LayoutSnapshot layout = kbdSnapshot(layoutFile);
  timedKeyFigures("", shell, folder, TimedKey{"", "y", 'y'}, "y", false, layout);
  timedKeyFigures("flood_", shell, folder, TimedKey{"", "y", 'y'}, "y", true, layout);
}

// The layout as a source with dead_circumflex on [, loaded; then [ (unseen) and e, timed from the
// e, to the ê the child reads, against ê written to the child directly.
void deadKeyFigures(const std::string& shell, const std::string& layoutFile, const std::string& typewarp,
                    const std::string& folder) {
  LayoutSnapshot layout = kbdSnapshot(layoutFile);
  UnicodeLayout unicode = unicodeFromImage(LayoutImage{layout.header, layout.table});
  unicode.keys[SLOT_AD11].cells[KEYTYPE_LOWER - 1] = DEAD_CIRCUMFLEX;
  const std::string source = folder + "/dead.layout";
  std::ofstream(source) << writeLayoutSource(unicode);
  if (std::system((typewarp + " " + source + " >/dev/null").c_str()) != 0) return;
  layout.unicode = unicode;
  timedKeyFigures("dead_", shell, folder, TimedKey{"[", "e", '\xAA'}, "\xC3\xAA", false, layout);
}

void idleFigures(const std::string& shell) {
  Child idle = spawn({shell, "--legacy", "--", "sleep", std::to_string(IDLE_SECONDS + 5)});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long ticks0, switches0, ticks1, switches1;
  usage(idle.pid, ticks0, switches0);
  std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
  usage(idle.pid, ticks1, switches1);
  std::printf("idle_ticks %ld\nidle_wakeups %ld\n", ticks1 - ticks0, switches1 - switches0);
  kill(idle.pid, SIGTERM);
  waitpid(idle.pid, nullptr, 0);
  close(idle.master);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--key-child") {
    return keyChild(argv[2], argc > 4 && std::string(argv[4]) == "--flood", std::atoi(argv[3]));
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP [relay|start|key|idle|dead]...\n");
    return 2;
  }
  const std::string shell = argv[1];
  const std::vector<std::string> parts(argv + 4, argv + argc);
  const auto wanted = [&](const char* part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  // A private runtime folder with the layout loaded, so that keys are translated.
  char folder[] = "/tmp/typewarp-shell-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const std::string load = std::string(argv[3]) + " " + argv[2] + " >/dev/null";
  if (std::system(load.c_str()) != 0) return 1;
  if (wanted("relay")) relayFigures(shell);
  if (wanted("start")) startFigures(shell);
  if (wanted("key")) keyFigures(shell, argv[2], folder);
  if (wanted("idle")) idleFigures(shell);
  if (wanted("dead")) deadKeyFigures(shell, argv[2], argv[3], folder);
  std::system(("rm -rf " + std::string(folder)).c_str());
  return 0;
}
