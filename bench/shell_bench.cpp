// typewarp-shell's figures, each against a floor measured in the same run:
//   relay    256 MiB written by the child, read and discarded on the outer pty, against script(1)
//   key      time from a key byte written to the terminal until the child's echo of its
//            translation comes back, against the same child on the pty directly
//   idle     CPU ticks and wake-ups (context switches) of typewarp-shell over 10 s of idling
// Usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP  (prints "name value" lines)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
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

#include "resident/typewarp_resident.h"
#include "shell/translate.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long RELAY_BYTES = 256L * 1024 * 1024;
constexpr int KEY_ROUNDS = 2000;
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

double relaySeconds(const std::vector<std::string>& argv, long& bytes) {
  const auto start = Clock::now();
  Child child = spawn(argv);
  bytes = drain(child.master);
  waitpid(child.pid, nullptr, 0);
  close(child.master);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for one byte from the pty; false after a second.
bool readByte(int master, char& byte) {
  pollfd wait{master, POLLIN, 0};
  return poll(&wait, 1, 1000) == 1 && read(master, &byte, 1) == 1;
}

// Round trips of the key y through the child's echo, in microseconds; wrong counts echoes
// other than expected (the bundled layout types y as y, through the whole translation).
std::vector<double> keyRoundTrips(const std::vector<std::string>& argv, char expected, int& wrong) {
  Child child = spawn(argv);
  std::vector<double> micros;
  char byte;
  // Wait until the echo works (the child has set its mode).
  for (int tries = 0; tries < 100; ++tries) {
    if (write(child.master, "y", 1) == 1 && readByte(child.master, byte)) break;
  }
  wrong = 0;
  for (int round = 0; round < KEY_ROUNDS; ++round) {
    const auto start = Clock::now();
    if (write(child.master, "y", 1) != 1 || !readByte(child.master, byte)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (byte != expected) ++wrong;
  }
  kill(child.pid, SIGHUP);
  waitpid(child.pid, nullptr, 0);
  close(child.master);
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

// The relay's own work per key, in process: the state's stamp checked, the key byte filtered.
std::vector<double> filterKeyTimes(const std::string& layoutFile) {
  LayoutSnapshot layout;
  std::ifstream file(layoutFile, std::ios::binary);
  file.read(reinterpret_cast<char*>(&layout.header), sizeof layout.header);
  file.read(reinterpret_cast<char*>(&layout.table), sizeof layout.table);
  layout.status = STATUS_LOADED | STATUS_REDEFINED;
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(layout);
  std::vector<double> nanos;
  std::string out;
  for (int round = 0; round < KEY_ROUNDS * 10; ++round) {
    const auto start = Clock::now();
    ResidentStamp stamp;
    residentStamp(&stamp);
    filter.push("y");
    filter.translate(out);
    nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    out.clear();
  }
  std::sort(nanos.begin(), nanos.end());
  return nanos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: shell_bench TYPEWARP_SHELL LAYOUT_FILE TYPEWARP\n");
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
  long ownBytes = 0, scriptBytes = 0;
  const double own = relaySeconds({shell, "--legacy", "--", "sh", "-c", produce}, ownBytes);
  const double script = relaySeconds({"script", "-q", "-c", produce, "/dev/null"}, scriptBytes);
  std::printf("relay_bytes %ld %ld\n", ownBytes, scriptBytes);
  std::printf("relay_mib_per_s %.0f\n", RELAY_BYTES / own / (1 << 20));
  std::printf("script_mib_per_s %.0f\n", RELAY_BYTES / script / (1 << 20));
  std::printf("relay_ratio %.2f\n", script / own);

  const std::string echo = "stty raw -echo; exec cat";
  int wrong = 0, directWrong = 0;
  const std::vector<double> through = keyRoundTrips({shell, "--legacy", "--", "sh", "-c", echo}, 'y', wrong);
  const std::vector<double> direct = keyRoundTrips({"sh", "-c", echo}, 'y', directWrong);
  std::printf("key_rounds %zu wrong %d\n", through.size(), wrong + directWrong);
  std::printf("key_us_median %.1f\nkey_us_p99 %.1f\n", percentile(through, 0.5), percentile(through, 0.99));
  std::printf("direct_us_median %.1f\ndirect_us_p99 %.1f\n", percentile(direct, 0.5), percentile(direct, 0.99));
  std::printf("added_us_median %.1f\n", percentile(through, 0.5) - percentile(direct, 0.5));

  const std::vector<double> filterTimes = filterKeyTimes(argv[2]);
  std::printf("filter_us_median %.2f\nfilter_us_p99 %.2f\n", percentile(filterTimes, 0.5) / 1000,
              percentile(filterTimes, 0.99) / 1000);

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
