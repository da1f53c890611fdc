/*
 * Runs programs as child processes, captures this process's stdout, makes temporary folders,
 * scripts keys for a console in memory and compares texts with golden files. Variables of the
 * user's session are removed during static initialization, so child processes inherit what is left
 * plus the entries passed for them. Both kinds of capture go through a temporary file instead of a
 * pipe, so a writer never blocks because nobody is reading yet.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <sstream>
#include "layout/command_failure.h"

extern char** environ;

// An empty CI or "false" counts as unset; other values, even "0", count as CI.
bool inContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// A CommandFailure ends the whole process with the status that reportCommandFailure returns; other
// exceptions pass through to the caller.
void runAsCommand(const std::function<void()>& routine) {
  try {
    routine();
  } catch (const CommandFailure& failure) {
    std::exit(reportCommandFailure(failure));
  }
}

ScopedMemoryConsole::ScopedMemoryConsole(std::uint16_t rows, std::uint16_t columns)
    : console_(rows, columns), installed_(&console_) {}

StdoutCapture::StdoutCapture() : file_(std::tmpfile()) {
  // Text buffered before the capture must reach the real stdout, or it would be flushed into the
  // file later.
  std::fflush(stdout);
  savedStdout_ = dup(STDOUT_FILENO);
  // Redirecting the descriptor, not the stream, also catches direct writes and the output of child
  // processes.
  dup2(fileno(file_), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  // Restores stdout if the test never asked for the text; otherwise it does nothing.
  text();
  std::fclose(file_);
}

// Ends the capture: stdout is restored before the text is returned, and a second call returns ""
// because savedStdout_ is -1 by then.
std::string StdoutCapture::text() {
  if (savedStdout_ < 0) return {};
  // What stdio still buffers belongs to the capture, so it is flushed before the descriptor is
  // switched back.
  std::fflush(stdout);
  dup2(savedStdout_, STDOUT_FILENO);
  close(savedStdout_);
  savedStdout_ = -1;
  std::rewind(file_);
  std::string captured;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) captured.append(buffer, n);
  return captured;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "typewarp-test-XXXXXX").string();
  // mkdtemp fills in the X's in place and returns a pointer into pattern, which path_ copies
  // before pattern goes.
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test may have taken away, then remove everything.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Setting permissions follows a link and could change a file outside the folder. A folder gets
    // its rights back here before the iterator steps into it, so a locked one can still be
    // entered.
    if (!entry.is_symlink())
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

KeyStroke keyRecord(std::uint8_t ch, std::uint8_t scan, std::uint16_t shiftState) {
  KeyStroke key;
  key.charByte = ch;
  key.scan = scan;
  key.shiftState = shiftState;
  return key;
}

// A code below 0x100 is the character byte with scan 0; a larger one gives character byte 0xE0 and
// its second byte as scan, the lowest byte being dropped. So 0x41 becomes 0x41 with scan 0, and
// 0x4800 becomes 0xE0 with scan 0x48.
ScriptedKey::ScriptedKey(int code)
    : record(code < 0x100 ? keyRecord(static_cast<std::uint8_t>(code), 0)
                          : keyRecord(0xE0, static_cast<std::uint8_t>(code >> 8))) {}

void pushKeys(MemoryConsole& console, std::span<const ScriptedKey> keys) {
  for (const ScriptedKey& key : keys) console.pushKey(key.record);
}

// A file that can't be opened reads as "", just like an empty one.
std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns "" when text equals the golden file, else a report of the lines that differ. With
// TYPEWARP_UPDATE_GOLDEN=1 nothing is compared: text becomes the golden file.
std::string compareWithGolden(const std::string& name, const std::string& text) {
  const std::filesystem::path file = std::filesystem::path(TYPEWARP_GOLDEN_DIR) / name;
  const char* update = std::getenv("TYPEWARP_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    writeFileBytes(file, text);
    return {};
  }
  if (!std::filesystem::exists(file)) return "golden file missing: " + file.string();
  const std::string expected = readFileBytes(file);
  if (expected == text) return {};
  std::istringstream want(expected), got(text);
  std::string wantLine, gotLine, report;
  for (int line = 0;; ++line) {
    const bool haveWant = static_cast<bool>(std::getline(want, wantLine));
    const bool haveGot = static_cast<bool>(std::getline(got, gotLine));
    if (!haveWant && !haveGot) break;
    if (wantLine != gotLine) {
      report += "line " + std::to_string(line) + "\n  want: |" + wantLine + "|\n  got:  |" + gotLine + "|\n";
    }
    // getline leaves the string untouched once its stream has ended, so the last line would
    // otherwise be compared again.
    wantLine.clear();
    gotLine.clear();
  }
  // Equal lines in unequal texts: "a\n" and "a" split into the same single line.
  return report.empty() ? "contents differ (line ends)" : report;
}

namespace {

// What the programs read from the user's session (a typewarp-shell session around the test run,
// a desktop, a base layout, the user's XKB and settings folders): taken away before any test
// runs, so that every test sees the same machine; a test of one of them sets it itself. The
// scripts' list is in tests/CMakeLists.txt.
constexpr const char* SESSION_VARIABLES[] = {
    "TYPEWARP_SHELL",  "TYPEWARP_SHELL_TRACE", "TYPEWARP_BASE",  "DISPLAY",
    "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",  "SWAYSOCK",       "SSH_CONNECTION",
    "XKB_CONFIG_ROOT", "XDG_CONFIG_HOME",      "XDG_STATE_HOME", "SOURCE_DATE_EPOCH",
    "DEBEMAIL",        "DEBFULLNAME",          "TMUX",           "TMUX_PANE"};
// The constant exists only so that its initializer runs the loop.
const bool SESSION_FORGOTTEN = [] {
  for (const char* name : SESSION_VARIABLES) unsetenv(name);
  return true;
}();

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}
}  // namespace

ProcessResult runTypewarp(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          const std::filesystem::path& workingDirectory) {
  return runProgram(builtFile("bin/typewarp"), arguments, environment, workingDirectory);
}

// Waits without a time limit for the program to end. Status is 126 if the working folder can't be
// entered, 127 if the program can't be executed and -1 if a signal ended it. A relative
// programPath is resolved after the change of folder, and PATH is not searched.
ProcessResult runProgram(const std::filesystem::path& programPath, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::filesystem::path& workingDirectory) {
  const std::string program = programPath.string();
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    int devNull = open("/dev/null", O_RDONLY);
    // Input is at its end at once, so a program that reads stdin doesn't hang the test.
    dup2(devNull, 0);
    dup2(fileno(outFile), 1);
    dup2(fileno(errFile), 2);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    // Changes the child's environment only. putenv stores the pointers themselves, which stay
    // valid until execve.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ProcessResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // The child's descriptors share their file offset with these, so it stands behind the output and
  // must go back to 0 before reading.
  std::rewind(outFile);
  std::rewind(errFile);
  result.out = readAll(fileno(outFile));
  result.err = readAll(fileno(errFile));
  std::fclose(outFile);
  std::fclose(errFile);
  return result;
}

std::filesystem::path builtFile(const std::string& relative) {
  return std::filesystem::path(TYPEWARP_BINARY_DIR) / relative;
}

std::filesystem::path sourceFile(const std::string& relative) {
  return std::filesystem::path(TYPEWARP_SOURCE_DIR) / relative;
}

const std::string NOT_A_LAYOUT_HINT =
    "A layout file is exactly 306 bytes; a layout source is made into one with\n"
    "typewarp-layout build SOURCE FILE.KBD.\n";

// An empty nearest drops its line, and an empty nearestXkb shortens the last one to the list
// command. canonical resolves links and throws if the layouts folder does not exist.
std::string noBundledLayoutHint(const std::string& nearest, bool xkbTried, const std::string& nearestXkb) {
  return "No such file in this folder, nor among the bundled layouts (" +
         std::filesystem::canonical(builtFile("layouts")).string() + ")" +
         (xkbTried ? ", nor in the system's XKB data.\n" : ".\n") +
         (nearest.empty() ? "" : "Nearest bundled layouts: " + nearest + ".\n") +
         (nearestXkb.empty() ? "The system's XKB layouts: "
                             : "Nearest XKB layouts: " + nearestXkb + "; all of them: ") +
         "typewarp-layout list --available\n";
}

std::string editorNeedsFileHint(const std::string& name) {
  return "No such file: the editor changes an existing layout file. Start a new one with\n"
         "typewarp-layout new " +
         name + "\n";
}
