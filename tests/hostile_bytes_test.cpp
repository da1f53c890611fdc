// A layout whose name and characters hold ESC, CSI (0x9B), NUL, DEL, BEL, CR and LF: none of it
// reaches a terminal as a control code, in the editor, /View and /Status, or typewarp-layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "layout/layout_record.h"
#include "support/test_support.h"
#include "support/waiting.h"
#include "text/cp850.h"

using namespace std::string_literals;

namespace {

constexpr char ESC = '\x1b';
// The control bytes the layout is made of.
const std::string HOSTILE = "\x1b\x9b\x00\x7f\x07\x0d\x0a"s;
// The sequences the terminal backend sends: ESC 7 / ESC 8, and CSI with these final bytes.
constexpr std::string_view BACKEND_FINALS = "HCmJnhl";

std::string hostileLayout() {
  LayoutHeader header{};
  const std::string name =
      "\x1b[2J\x9b"
      "31m\x00\x7f\x07\r\n\x1b]0;"s;
  std::memcpy(header.name, name.data(), sizeof header.name);
  header.altUpperMode = ALTUPPER_SHIFT;
  header.switchKeyShifts = SWITCH_CTRL | SWITCH_ALT;
  header.switchKeyScan = 0x58;  // F12
  KeyTable table{};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    table.keys[slot].capsLock = 1;
    for (std::size_t c = 0; c < KEY_CHARS; ++c) {
      table.keys[slot].chars[c] = static_cast<std::uint8_t>(HOSTILE[(slot + c) % HOSTILE.size()]);
    }
  }
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
         std::string(reinterpret_cast<const char*>(&table), sizeof table);
}

// Length of the backend's own escape sequence at the front of text, or 0 when it is not one.
std::size_t backendSequence(std::string_view text) {
  if (text.size() >= 2 && (text[1] == '7' || text[1] == '8')) return 2;
  if (text.size() < 3 || text[1] != '[') return 0;
  std::size_t at = 2;
  if (text[at] == '?') ++at;
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == ';')) ++at;
  if (at < text.size() && BACKEND_FINALS.find(text[at]) != std::string_view::npos) return at + 1;
  return 0;
}

// The first thing in terminal output that a terminal could take as a control: a C0 byte other
// than the ESC of a backend sequence (and line ends when allowed), DEL, a C1 character, or
// bytes that are not UTF-8 (a raw 0x9B among them). Empty when there is none.
std::string controlFault(std::string_view output, bool lineEnds) {
  for (std::size_t at = 0; at < output.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(output.substr(at), c);
    std::string fault;
    if (length == 0) {
      fault = "bytes that are not UTF-8";
    } else if (c == static_cast<char32_t>(ESC)) {
      const std::size_t sequence = backendSequence(output.substr(at));
      if (sequence > 0) {
        at += sequence;
        continue;
      }
      fault = "an escape sequence the backend does not send";
    } else if ((c < 0x20 && !(lineEnds && (c == '\n' || c == '\r'))) || (c >= 0x7F && c < 0xA0)) {
      fault = "control character " + std::to_string(static_cast<unsigned>(c));
    }
    if (!fault.empty()) {
      return fault + " at " + std::to_string(at) + ": " + testing::PrintToString(std::string(output.substr(at, 12)));
    }
    at += length;
  }
  return "";
}

// Output of a program for a reader, written to a file: printable UTF-8 and line feeds only.
std::string printedFault(std::string_view output) {
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] == ESC || output[at] == '\r') return "control byte at " + std::to_string(at);
  }
  return controlFault(output, true);
}

TEST(HostileBytesTest, OutputCheckCatchesControls) {
  struct Case {
    std::string output;
    bool clean;
  };
  const Case cases[] = {
      {"\x1b[2;5H\x1b[0;97;44m\xe2\x86\x90\x1b[?1049h\x1b"
       "7x\x1b"
       "8",
       true},
      {"\x1b[2J\x1b[6n\x1b[?1049l", true},
      {"a\x1b]0;title\x07", false},
      {"a\x1b[2;5", false},
      {"\x9b"
       "31m",
       false},
      {"\xc2\x9b"
       "31m",
       false},  // U+009B, CSI as a character
      {"\x7f", false},
      {"\x07", false},
      {"\xc3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(controlFault(c.output, false).empty(), c.clean);
  }
  EXPECT_TRUE(controlFault("line\r\n", true).empty());
  EXPECT_FALSE(controlFault("line\r\n", false).empty());
}

// A built program on a pseudo-terminal of 25 x 80: everything it sends, its exit status.
struct TerminalRun {
  std::string output;
  int status = -1;
};

// Runs program with arguments on a new pty, answers cursor position queries, and types each key
// (a lone Esc among them) once the program has drawn what the key before led to: a key typed
// earlier could reach it in one read with the one before, an Esc and the next key as Alt+key.
TerminalRun runOnTerminal(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                          const std::vector<std::string>& keys) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) return run;
  std::size_t answered = 0;
  std::size_t typed = 0;
  bool drawnSinceKey = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * WAIT_MS);
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;  // the program ended and closed the terminal
      run.output.append(buffer, static_cast<std::size_t>(count));
      drawnSinceKey = true;
      for (std::size_t at; (at = run.output.find("\x1b[6n", answered)) != std::string::npos;) {
        answered = at + 4;
        [[maybe_unused]] ssize_t ignored = write(master, "\x1b[1;1R", 6);
      }
      continue;
    }
    // Quiet for a moment after drawing: the screen is drawn and the program waits for the next key.
    if (typed < keys.size() && drawnSinceKey) {
      [[maybe_unused]] ssize_t ignored = write(master, keys[typed].data(), keys[typed].size());
      ++typed;
      drawnSinceKey = false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(master);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// The part of output sent while the program held the alternate screen.
std::string fullScreenPart(const std::string& output) {
  const std::size_t begin = output.find("\x1b[?1049h");
  const std::size_t end = output.find("\x1b[?1049l", begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return output.substr(begin, end - begin);
}

class HostileLayoutTest : public testing::Test {
 protected:
  TempDir dir;
  const std::string layout = hostileLayout();
  const std::string environment = "XDG_RUNTIME_DIR=" + dir.path().string();

  void SetUp() override { writeFileBytes(dir / "HOSTILE.KBD", layout); }
};

// The editor screen with every key selected in turn and each KeyType, the character picker and
// the save prompt; the file name holds control bytes too.
TEST_F(HostileLayoutTest, EditorOnATerminalSendsOnlyItsOwnSequences) {
  const std::string fileName = (dir / "N\x1b[31m\x07\x7f.KBD").string();
  writeFileBytes(fileName, layout);
  std::vector<std::string> keys;
  for (int i = 0; i < 3; ++i) keys.push_back("\t");                              // each KeyType
  for (std::size_t i = 1; i < KEY_SLOTS; ++i) keys.push_back("\x1b[C");          // each key, Right
  keys.push_back("\r");                                                          // the picker
  for (const char* key : {"\x1b", "\x1b", "\x1b[C", "\r"}) keys.push_back(key);  // leave, No
  const TerminalRun run = runOnTerminal({builtFile("bin/typewarp").string(), "/E", fileName}, {environment}, keys);
  EXPECT_EQ(run.status, 0);
  const std::string screen = fullScreenPart(run.output);
  ASSERT_FALSE(screen.empty()) << testing::PrintToString(run.output.substr(0, 200));
  EXPECT_EQ(controlFault(screen, false), "");
  EXPECT_EQ(controlFault(run.output, true), "");
  for (char byte : HOSTILE.substr(0, 2)) {  // ESC and CSI are drawn, as their glyphs
    EXPECT_NE(screen.find(cp850Glyph(static_cast<std::uint8_t>(byte))), std::string::npos) << int(std::uint8_t(byte));
  }
  EXPECT_EQ(readFileBytes(fileName), layout);  // left unsaved
}

TEST_F(HostileLayoutTest, ViewOnATerminalSendsOnlyItsOwnSequences) {
  ASSERT_EQ(runTypewarp({"HOSTILE.KBD"}, {environment}, dir.path()).status, 0);
  const TerminalRun run = runOnTerminal({builtFile("bin/typewarp").string(), "/V"}, {environment}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\x1b[6n"), std::string::npos);  // the picture was drawn inline
  EXPECT_NE(run.output.find(cp850Glyph(0x9B)), std::string::npos);
  EXPECT_EQ(controlFault(run.output, true), "");
}

TEST_F(HostileLayoutTest, ViewAndStatusPrintNoControls) {
  ASSERT_EQ(runTypewarp({"HOSTILE.KBD"}, {environment}, dir.path()).status, 0);
  for (const char* option : {"/V", "/S"}) {
    SCOPED_TRACE(option);
    const ProcessResult result = runTypewarp({option}, {environment});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.out.empty());
    EXPECT_EQ(printedFault(result.out), "");
    EXPECT_EQ(printedFault(result.err), "");
  }
}

// Runs a command through the shell; its standard output and error together.
std::string shellOutput(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
  }
  return output;
}

TEST_F(HostileLayoutTest, LayoutToolPrintsNoControls) {
  const std::string tool = builtFile("bin/typewarp-layout").string();
  const std::string shown = shellOutput(tool + " show " + (dir / "HOSTILE.KBD").string());
  EXPECT_NE(shown.find("AE01"), std::string::npos);
  EXPECT_EQ(printedFault(shown), "");

  // A source with raw control bytes: the error message quotes them as escapes.
  const std::string source = dir / "bad.layout";
  writeFileBytes(source, "name \"\x1b[2J\x9b\"\n\x1b[31m\x9b\x07 x\n");
  const std::string refused = shellOutput(tool + " build " + source + " " + (dir / "OUT.KBD").string());
  EXPECT_NE(refused.find("bad.layout:"), std::string::npos);
  EXPECT_EQ(printedFault(refused), "");
}

}  // namespace
