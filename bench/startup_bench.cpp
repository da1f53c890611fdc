// Start-up to done of whole processes, measured side by side: the commands run in turn, round
// after round, so that a busy machine slows all of them alike. Each figure is also given as the
// median of its per-round ratio to the first and to the second command (the floors).
//
//   startup_bench ROUNDS 'label=program arg...' ...
//
// Prints one tab-separated line per command: label, median, 10th and 90th percentile (ms),
// ratio to the first command, ratio to the second.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int WARMUP_ROUNDS = 10;

struct Command {
  std::string label;
  std::vector<std::string> words;
  std::vector<double> milliseconds;
};

Command parseCommand(const std::string& text) {
  Command command;
  const std::size_t equals = text.find('=');
  command.label = text.substr(0, equals);
  std::istringstream words(text.substr(equals + 1));
  for (std::string word; words >> word;) command.words.push_back(word);
  return command;
}

// Runs the command once with all standard streams on /dev/null; the wall time in ms, or -1.
double runOnce(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::vector<char*> argv;
  for (const std::string& word : command.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed != 0 || waitpid(pid, &status, 0) != pid) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status)) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

double medianRatio(const std::vector<double>& values, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < values.size(); ++i) ratios.push_back(values[i] / floor[i]);
  return percentile(ratios, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: startup_bench ROUNDS 'label=program arg...' 'label=...' ...\n", stderr);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) commands.push_back(parseCommand(argv[i]));
  for (int round = -WARMUP_ROUNDS; round < rounds; ++round) {
    // A different command starts each round, so no command always follows the same one.
    for (std::size_t k = 0; k < commands.size(); ++k) {
      Command& command = commands[(k + static_cast<std::size_t>(round + WARMUP_ROUNDS)) % commands.size()];
      const double ms = runOnce(command);
      if (ms < 0) {
        std::fprintf(stderr, "startup_bench: %s failed\n", command.label.c_str());
        return 1;
      }
      if (round >= 0) command.milliseconds.push_back(ms);
    }
  }
  for (const Command& command : commands) {
    std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", command.label.c_str(), percentile(command.milliseconds, 0.5),
                percentile(command.milliseconds, 0.1), percentile(command.milliseconds, 0.9),
                medianRatio(command.milliseconds, commands[0].milliseconds),
                medianRatio(command.milliseconds, commands[1].milliseconds));
  }
  return 0;
}
