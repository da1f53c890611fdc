// typewarp-shell's figures, each against a floor measured in the same run:
//   relay    256 MiB written by the child, read and discarded on the outer pty, against script(1)
//   key      time from a key byte written to the terminal until the child has read its
//            translation, against the same child on the pty directly; with a dead key source,
//            the same for a dead key and the key it composes with (dead_ figures)
//   idle     CPU ticks and wake-ups (context switches) of typewarp-shell over 10 s of idling
// Usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP [DEAD_KEY_SOURCE]  (prints "name value"
// lines; DEAD_KEY_SOURCE: a layout source with dead_circumflex on the [ key)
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
constexpr int IDLE_SECONDS = 10;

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

// Waits for one byte from the pty; false after a second.
bool readByte(int master, char& byte) {
  pollfd wait{master, POLLIN, 0};
  return poll(&wait, 1, 1000) == 1 && read(master, &byte, 1) == 1;
}

// The child of the key figure: raw mode, and for each key (bytesPerKey bytes) its arrival time
// (steady clock, in nanoseconds) appended to the file, then its last byte echoed so that the next
// key is sent.
int keyChild(const char* file, int bytesPerKey) {
  termios mode{};
  tcgetattr(0, &mode);
  cfmakeraw(&mode);
  tcsetattr(0, TCSANOW, &mode);
  std::vector<long long> arrivals;
  char byte;
  write(1, "!", 1);  // ready
  for (int got = 0; arrivals.size() < KEY_ROUNDS && read(0, &byte, 1) == 1;) {
    if (++got < bytesPerKey) continue;
    got = 0;
    arrivals.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    write(1, &byte, 1);
  }
  std::ofstream out(file);
  for (long long at : arrivals) out << at << "\n";
  return 0;
}

// What one timed key is: bytes written before the clock starts (a dead key, which types nothing
// yet), the key's bytes, and the last byte the child should then read.
struct TimedKey {
  std::string before;
  std::string key;
  char expected;
};

// Time from a key written into the terminal until the child has read its translation, in
// microseconds, sorted; wrong counts echoes other than expected.
std::vector<double> keyLatencies(const std::vector<std::string>& argv, const std::string& file, const TimedKey& timed,
                                 int& wrong) {
  Child child = spawn(argv);
  std::vector<long long> sent;
  char byte = 0;
  wrong = 0;
  if (!readByte(child.master, byte) || byte != '!') return {};
  for (int round = 0; round < KEY_ROUNDS; ++round) {
    if (!timed.before.empty() && write(child.master, timed.before.data(), timed.before.size()) < 0) break;
    sent.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    if (write(child.master, timed.key.data(), timed.key.size()) != static_cast<ssize_t>(timed.key.size()) ||
        !readByte(child.master, byte)) {
      break;
    }
    if (byte != timed.expected) ++wrong;
  }
  waitpid(child.pid, nullptr, 0);
  close(child.master);
  std::ifstream in(file);
  std::vector<double> micros;
  long long at;
  for (std::size_t i = 0; i < sent.size() && in >> at; ++i) micros.push_back((at - sent[i]) / 1000.0);
  std::sort(micros.begin(), micros.end());
  return micros;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return -1;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

// utime+stime ticks and context switches of a process.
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
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      switches += std::stol(line.substr(line.find(':') + 1));
    }
  }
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

LayoutSnapshot kbdSnapshot(const std::string& layoutFile) {
  LayoutSnapshot layout;
  std::ifstream file(layoutFile, std::ios::binary);
  file.read(reinterpret_cast<char*>(&layout.header), sizeof layout.header);
  file.read(reinterpret_cast<char*>(&layout.table), sizeof layout.table);
  layout.status = STATUS_LOADED | STATUS_REDEFINED;
  return layout;
}

// Key latency through typewarp-shell and directly, and the filter's own time, as name-value lines
// with prefix before each name.
void keyFigures(const std::string& prefix, const std::string& shell, const std::string& folder, const TimedKey& timed,
                const std::string& direct, int bytesPerKey, const LayoutSnapshot& layout) {
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  char selfPath[4096];
  const ssize_t selfLength = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
  if (selfLength <= 0) return;
  const std::string me(selfPath, static_cast<std::size_t>(selfLength));
  const std::string times = folder + "/times";
  const std::string perKey = std::to_string(bytesPerKey);
  int wrong = 0, directWrong = 0;
  const std::vector<double> through =
      keyLatencies({shell, "--legacy", "--", me, "--key-child", times, perKey}, times, timed, wrong);
  const std::vector<double> straight =
      keyLatencies({me, "--key-child", times, perKey}, times, TimedKey{"", direct, timed.expected}, directWrong);
  const char* p = prefix.c_str();
  std::printf("%skey_rounds %zu wrong %d\n", p, through.size(), wrong + directWrong);
  std::printf("%skey_us_median %.1f\n%skey_us_p99 %.1f\n", p, percentile(through, 0.5), p, percentile(through, 0.99));
  std::printf("%sdirect_us_median %.1f\n%sdirect_us_p99 %.1f\n", p, percentile(straight, 0.5), p,
              percentile(straight, 0.99));
  std::printf("%sadded_us_median %.1f\n", p, percentile(through, 0.5) - percentile(straight, 0.5));
  const std::vector<double> filterTimes = filterKeyTimes(layout, timed.before + timed.key);
  std::printf("%sfilter_us_median %.2f\n%sfilter_us_p99 %.2f\n", p, percentile(filterTimes, 0.5) / 1000, p,
              percentile(filterTimes, 0.99) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--key-child") return keyChild(argv[2], std::atoi(argv[3]));
  if (argc < 4) {
    std::fprintf(stderr, "usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP [DEAD_KEY_SOURCE]\n");
    return 2;
  }
  const std::string shell = argv[1];
  // A private runtime folder with the layout loaded, so that keys are translated.
  char folder[] = "/tmp/typewarp-shell-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const std::string load = std::string(argv[3]) + " " + argv[2] + " >/dev/null";
  if (std::system(load.c_str()) != 0) return 1;

  const std::string produce = "head -c " + std::to_string(RELAY_BYTES) + " /dev/zero";
  // Alternating rounds, so that a burst of load on the machine lands on both.
  std::vector<double> ownRates, scriptRates, ratios, ownCpu, scriptCpu;
  for (int round = 0; round < RELAY_ROUNDS; ++round) {
    long ownBytes = 0, scriptBytes = 0;
    double ownSeconds = 0, scriptSeconds = 0;
    const double own = relaySeconds({shell, "--legacy", "--", "sh", "-c", produce}, ownBytes, ownSeconds);
    const double script = relaySeconds({"script", "-q", "-c", produce, "/dev/null"}, scriptBytes, scriptSeconds);
    ownCpu.push_back(ownSeconds);
    scriptCpu.push_back(scriptSeconds);
    if (ownBytes != RELAY_BYTES || scriptBytes != RELAY_BYTES) {
      std::printf("relay_bytes %ld %ld (short)\n", ownBytes, scriptBytes);
    }
    ownRates.push_back(RELAY_BYTES / own / (1 << 20));
    scriptRates.push_back(RELAY_BYTES / script / (1 << 20));
    ratios.push_back(script / own);
  }
  for (std::vector<double>* values : {&ownRates, &scriptRates, &ratios, &ownCpu, &scriptCpu}) {
    std::sort(values->begin(), values->end());
  }
  std::printf("relay_cpu_s %.2f\nscript_cpu_s %.2f\n", percentile(ownCpu, 0.5), percentile(scriptCpu, 0.5));
  std::printf("relay_mib_per_s %.0f\nscript_mib_per_s %.0f\nrelay_ratio %.2f (%.2f-%.2f)\n", percentile(ownRates, 0.5),
              percentile(scriptRates, 0.5), percentile(ratios, 0.5), ratios.front(), ratios.back());

  keyFigures("", shell, folder, TimedKey{"", "y", 'y'}, "y", 1, kbdSnapshot(argv[2]));
  if (argc > 4) {
    // A dead circumflex on [ and then e: the composed ê (two bytes of UTF-8) against ê written
    // to the child directly.
    const std::string loadSource = std::string(argv[3]) + " " + argv[4] + " >/dev/null";
    UnicodeLayout unicode;
    std::string error;
    if (std::system(loadSource.c_str()) != 0 || !readLayoutSourceFile(argv[4], unicode, error)) return 1;
    LayoutSnapshot layout;
    kbdFromUnicode(unicode, layout.header, layout.table);
    layout.unicode = unicode;
    layout.status = STATUS_LOADED | STATUS_REDEFINED;
    keyFigures("dead_", shell, folder, TimedKey{"[", "e", '\xaa'}, "\xc3\xaa", 2, layout);
  }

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
  std::system(("rm -rf " + std::string(folder)).c_str());
  return 0;
}
