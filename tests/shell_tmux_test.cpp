// typewarp-shell end to end in tmux: a child that logs the bytes it receives in hex, a private
// runtime folder, and typewarp run from other processes meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_record.h"
#include "support/played_terminal.h"
#include "support/test_support.h"
#include "support/tmux_session.h"
#include "support/xvfb_server.h"

namespace {

// Slots and bytes of the test layout.
constexpr std::size_t SLOT_Q = 12;
constexpr std::size_t SLOT_Y = 17;
constexpr std::size_t SLOT_Z = 37;
constexpr std::size_t HEADER = sizeof(LayoutHeader);
constexpr std::size_t ALT_UPPER_MODE = 15;

std::size_t charAt(std::size_t slot, int keyType) { return HEADER + slot * sizeof(KeyRecord) + 1 + keyType; }

// The bundled default layout with y and z swapped and no Lower character on q.
std::string swappedLayout(std::uint8_t altUpperMode = ALTUPPER_SHIFT) {
  std::string bytes = readFileBytes(builtFile("layouts/TYPEWARP.KBD"));
  bytes[charAt(SLOT_Y, KEYTYPE_LOWER)] = 'z';
  bytes[charAt(SLOT_Y, KEYTYPE_UPPER)] = 'Z';
  bytes[charAt(SLOT_Z, KEYTYPE_LOWER)] = 'y';
  bytes[charAt(SLOT_Z, KEYTYPE_UPPER)] = 'Y';
  bytes[charAt(SLOT_Q, KEYTYPE_LOWER)] = 0;
  bytes[ALT_UPPER_MODE] = static_cast<char>(altUpperMode);
  return bytes;
}

bool paneHas(TmuxSession& session, const std::string& text);

class ShellSession : public testing::Test {
 protected:
  void SetUp() override {
    NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
    std::filesystem::create_directory(dir_ / "runtime");
    chmod((dir_ / "runtime").c_str(), 0700);
    writeFileBytes(dir_ / "swap.kbd", swappedLayout());
  }

  std::vector<std::string> environment(const std::string& locale = "") const {
    // No desktop's keyboard: the base is the system's, as on a console (tests of a desktop add one).
    std::vector<std::string> entries{"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "DISPLAY=", "WAYLAND_DISPLAY="};
    if (!locale.empty()) entries.push_back("LC_ALL=" + locale);
    entries.insert(entries.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    return entries;
  }
  std::string shell() const { return builtFile("bin/typewarp-shell").string(); }
  std::string logFile() const { return (dir_ / "keys.log").string(); }

  ProcessResult typewarp(const std::vector<std::string>& arguments) {
    return runTypewarp(arguments, environment(), dir_.path());
  }

  // typewarp-shell around the hex child, waiting until the child is ready.
  // childOption: the hex child's own (--no-paste).
  std::unique_ptr<TmuxSession> startLogging(const std::string& options = "", const std::string& locale = "",
                                            const std::string& childOption = "") {
    auto session =
        std::make_unique<TmuxSession>(shell() + " " + options + " -- " + builtFile("tests/shell_hex_child").string() +
                                          " " + logFile() + " " + childOption,
                                      environment(locale));
    EXPECT_TRUE(session->waitFor("ready")) << session->capture();
    return session;
  }

  // The log's lines once it holds count of them (or as they stand when the wait gives up).
  std::vector<std::string> logLines(std::size_t count) {
    std::vector<std::string> lines;
    waitUntil([&] {
      lines.clear();
      std::ifstream log(logFile());
      for (std::string line; std::getline(log, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  // Sends one key and returns the hex of what the child got for it.
  std::string keyBytes(TmuxSession& session, const std::string& key) { return keysBytes(session, {key}); }
  // The same for keys that give one write together (a dead key and the next key).
  std::string keysBytes(TmuxSession& session, const std::vector<std::string>& keys) {
    const std::size_t before = logLines(0).size();
    session.sendKeys(keys);
    const std::vector<std::string> lines = logLines(before + 1);
    return lines.size() > before ? lines[before] : "(nothing)";
  }

  TempDir dir_;
  std::vector<std::string> extraEnvironment_;  // for every command of the test, as NAME=value
};

TEST_F(ShellSession, EachKeyTypeOfTheLoadedLayoutAndEverythingElseUnchanged) {
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  auto session = startLogging();
  struct Row {
    const char* key;
    const char* hex;
  };
  const Row rows[] = {
      {"y", "7a"},     {"Y", "5a"},   {"z", "79"},      {"a", "61"},     {"M-y", "c3bc"},
      {"M-Y", "c39c"}, {"C-c", "03"}, {"Up", "1b5b41"}, {"Enter", "0d"}, {"F5", "1b5b31357e"},
  };
  for (const Row& row : rows) EXPECT_EQ(keyBytes(*session, row.key), row.hex) << row.key;
  // An empty Lower cell (q's) types nothing while the layout is in force; Alt on an empty Alt
  // cell (5's) is Meta of the key.
  EXPECT_EQ(keysBytes(*session, {"q", "a"}), "61");
  EXPECT_EQ(keyBytes(*session, "M-5"), "1b35");
  // Pasted text is not typed.
  session->tmux({"set-buffer", "-b", "p", "yz"});
  session->tmux({"paste-buffer", "-p", "-b", "p", "-t", "typewarp"});
  const std::vector<std::string> lines = logLines(std::size(rows) + 3);
  ASSERT_EQ(lines.size(), std::size(rows) + 3);
  EXPECT_EQ(lines.back(), "1b5b3230307e797a1b5b3230317e");
}

// A paste into a child that never asked for bracketed paste (cat, a REPL) is not typed either:
// the session asked tmux for it, and the child gets the text alone.
TEST_F(ShellSession, PasteIntoAChildThatDidNotAskIsNotTyped) {
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  auto session = startLogging("", "", "--no-paste");
  session->tmux({"set-buffer", "-b", "p", "Paste: yz"});
  session->tmux({"paste-buffer", "-p", "-b", "p", "-t", "typewarp"});
  EXPECT_EQ(logLines(1), std::vector<std::string>{"50617374653a20797a"});
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
}

// The bundled US source with й/Й on q, U+1F600 on Alt+1, and dead circumflex and diaeresis on [.
std::string unicodeSource() {
  const std::pair<std::string, std::string> keys[] = {
      {"AD01", "AD01 й Й none none 2 0"},
      {"AE01", "AE01 1 ! U+1F600 none 0 0"},
      {"AD11", "AD11 dead_circumflex dead_diaeresis none none 0 0"},
  };
  std::istringstream us(readFileBytes(builtFile("layouts/us.layout")));
  std::string source;
  for (std::string line; std::getline(us, line);) {
    for (const auto& [name, replacement] : keys) {
      if (line.rfind(name + " ", 0) == 0) line = replacement;
    }
    source += line + "\n";
  }
  return source;
}

TEST_F(ShellSession, UnicodeLayoutWithDeadKeys) {
  writeFileBytes(dir_ / "uni.layout", unicodeSource());
  ASSERT_EQ(typewarp({"uni.layout"}).status, 0);
  auto session = startLogging();
  struct Row {
    std::vector<std::string> keys;
    const char* hex;
  };
  const Row rows[] = {
      {{"q"}, "d0b9"},
      {{"Q"}, "d099"},
      {{"M-1"}, "f09f9880"},  // й Й U+1F600
      {{"[", "e"}, "c3aa"},
      {{"[", "Space"}, "5e"},
      {{"[", "x"}, "5e78"},  // ê ^ ^x
      {{"[", "["}, "5e"},
      {{"{", "u"}, "c3bc"},
      {{"a"}, "61"},               // ^ ü
      {{"[", "S-F9", "e"}, "65"},  // the SwitchKey drops the dead key: e of the standard layout
  };
  for (const Row& row : rows) EXPECT_EQ(keysBytes(*session, row.keys), row.hex) << row.keys.front() << row.hex;
  EXPECT_EQ(keysBytes(*session, {"S-F9", "q"}), "d0b9");
  // A paste drops the dead key and passes as it is.
  session->sendKeys({"["});
  session->tmux({"set-buffer", "-b", "p", "e"});
  session->tmux({"paste-buffer", "-p", "-b", "p", "-t", "typewarp"});
  EXPECT_EQ(logLines(std::size(rows) + 2).back(), "1b5b3230307e651b5b3230317e");
  EXPECT_EQ(keyBytes(*session, "e"), "65");
}

// A Compose file that cannot be read, or no Compose table at all, is said at the start; dead keys
// then compose through the system's table, or type their accent followed by the next key.
TEST_F(ShellSession, ComposeTableThatFailsIsSaidAndDeadKeysStillType) {
  writeFileBytes(dir_ / "uni.layout", unicodeSource());
  ASSERT_EQ(typewarp({"uni.layout"}).status, 0);
  struct Row {
    std::string environment;
    const char* notice;
    const char* hex;  // for ^ then e
  };
  const Row rows[] = {
      {"XCOMPOSEFILE=/dev/zero", "typewarp-shell: the Compose file /dev/zero cannot be used", "c3aa"},
      {"XLOCALEDIR=" + (dir_ / "no-locales").string(), "typewarp-shell: no Compose table can be used", "5e65"},
  };
  for (const Row& row : rows) {
    extraEnvironment_ = {row.environment};
    auto session = startLogging();
    EXPECT_TRUE(paneHas(*session, row.notice)) << session->capture();
    EXPECT_EQ(keysBytes(*session, {"[", "e"}), row.hex) << row.environment;
  }
}

// A session whose character set is ASCII: what it lacks is not typed, and the terminal (not the
// child) is told once.
TEST_F(ShellSession, NonUtf8SessionTypesWhatItsSetHolds) {
  writeFileBytes(dir_ / "uni.layout", unicodeSource());
  ASSERT_EQ(typewarp({"uni.layout"}).status, 0);
  auto session = startLogging("", "C");
  session->sendKeys({"q", "[", "e", "M-1"});
  EXPECT_TRUE(paneHas(*session, "U+0439 is not in this terminal's character set")) << session->capture();
  EXPECT_EQ(keysBytes(*session, {"[", "Space"}), "5e");
  EXPECT_EQ(logLines(1), std::vector<std::string>{"5e"});
  const std::string pane = session->capture();
  EXPECT_EQ(pane.find("U+0439"), pane.rfind("U+0439")) << pane;
}

// A Latin-1 session: de_DE.ISO-8859-1, made by localedef (from the locales package's sources)
// into the test's folder and found through LOCPATH, so that the system's locales are left alone.
// The layout's characters reach the child as Latin-1 bytes, a dead key's composition too; what
// Latin-1 lacks is not typed; /View in that session sends its picture in Latin-1.
TEST_F(ShellSession, Latin1SessionTypesAndShowsLatin1) {
  constexpr const char* LATIN1 = "de_DE.ISO-8859-1";
  const std::filesystem::path locales = dir_ / "locales";
  std::filesystem::create_directory(locales);
  const ProcessResult made =
      runProgram("/usr/bin/localedef", {"-i", "de_DE", "-f", "ISO-8859-1", (locales / LATIN1).string()});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  extraEnvironment_.push_back("LOCPATH=" + locales.string());
  std::string source = unicodeSource();
  const std::string plainOne = "AE01 1 ! U+1F600 none 0 0";
  source.replace(source.find(plainOne), plainOne.size(), "AE01 1 ! é U+1F600 0 0");
  writeFileBytes(dir_ / "uni.layout", source);
  ASSERT_EQ(typewarp({"uni.layout"}).status, 0);
  {
    auto session = startLogging("", LATIN1);
    struct Row {
      std::vector<std::string> keys;
      const char* hex;
    };
    const Row rows[] = {
        {{"M-1"}, "e9"},    {{"[", "e"}, "ea"}, {{"{", "u"}, "fc"}, {{"[", "x"}, "5e78"},  // é ê ü ^x
        {{"{", "{"}, "a8"}, {{"a"}, "61"},                                                 // ¨
    };
    for (const Row& row : rows) EXPECT_EQ(keysBytes(*session, row.keys), row.hex) << row.keys.front() << row.hex;
    session->sendKeys({"q"});  // й: not in Latin-1, so not typed
    EXPECT_TRUE(paneHas(*session, "U+0439 is not in this terminal's character set")) << session->capture();
    EXPECT_EQ(keyBytes(*session, "a"), "61");
  }
  // /View inside a session of that locale; the bytes the terminal gets are recorded.
  const std::string view = "while [ ! -e go ]; do sleep 0.05; done; '" + builtFile("bin/typewarp").string() +
                           "' /View; printf status=$?; sleep 60";
  TmuxSession session("cd '" + dir_.path().string() + "' && " + shell() + " -- sh -c \"" + view + "\"",
                      environment(LATIN1));
  ASSERT_TRUE(session.started());
  session.tmux({"pipe-pane", "-O", "-t", "typewarp", "cat > '" + (dir_ / "sent").string() + "'"});
  writeFileBytes(dir_ / "go", "");
  ASSERT_TRUE(session.waitFor("status=0")) << session.capture();
  // The pipe's reader writes the file after tmux has shown the pane: whole once the status is in.
  ASSERT_TRUE(waitUntil([&] { return readFileBytes(dir_ / "sent").find("status=0") != std::string::npos; }));
  const std::string sent = readFileBytes(dir_ / "sent");
  EXPECT_NE(sent.find("Layout   : US.KBD"), std::string::npos);
  EXPECT_NE(sent.find("1 \xE9"), std::string::npos) << "é of Alt+1";
  EXPECT_NE(sent.find("\xA8"), std::string::npos) << "the dead diaeresis as its accent";
  EXPECT_NE(sent.find("\x1b)0\x0Elqqqqw"), std::string::npos) << "the frame in the line-drawing set";
  for (unsigned char b : sent) ASSERT_FALSE(b >= 0x80 && b <= 0x9F) << "C1 control " << int(b);
  EXPECT_EQ(sent.find("\xC3"), std::string::npos) << "UTF-8 in a Latin-1 session";
}

TEST_F(ShellSession, AltCtrlGivesAltUpperWhereTheLayoutSaysSo) {
  writeFileBytes(dir_ / "ctrl.kbd", swappedLayout(ALTUPPER_CTRL));
  ASSERT_EQ(typewarp({"ctrl.kbd"}).status, 0);
  auto session = startLogging();
  EXPECT_EQ(keyBytes(*session, "C-M-y"), "c39c");  // Ü
  EXPECT_EQ(keyBytes(*session, "M-Y"), "1b59");    // Alt+Shift is no AltUpper here
}

TEST_F(ShellSession, SwitchKeyToggleKillAndLoadTakeEffectAtTheNextKey) {
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  auto session = startLogging();
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
  // Shift+F9 is not passed on; the next key types the standard layout, and /Status agrees.
  session->sendKeys({"S-F9"});
  EXPECT_EQ(keyBytes(*session, "y"), "79");
  EXPECT_EQ(typewarp({"/Status"}).out.find("Not Redefined") != std::string::npos, true);
  // /Toggle from another process.
  ASSERT_EQ(typewarp({"/Toggle"}).status, 0);
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
  ASSERT_EQ(typewarp({"/Kill"}).status, 0);
  EXPECT_EQ(keyBytes(*session, "y"), "79");
  EXPECT_EQ(keyBytes(*session, "S-F9"), "1b5b32303b327e");  // nothing loaded: passed on
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
}

TEST_F(ShellSession, DamagedStateReadsAsNotLoaded) {
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  auto session = startLogging();
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
  writeFileBytes(dir_ / "runtime" / "typewarp" / "state", "damaged");
  EXPECT_EQ(keyBytes(*session, "y"), "79");
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
}

TEST_F(ShellSession, BaseLayoutSaysWhatTheTerminalSends) {
  // The system types z on the key in y's place: with --base the key is found by that.
  std::string base = readFileBytes(builtFile("layouts/TYPEWARP.KBD"));
  std::swap(base[charAt(SLOT_Y, KEYTYPE_LOWER)], base[charAt(SLOT_Z, KEYTYPE_LOWER)]);
  writeFileBytes(dir_ / "base.kbd", base);
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  auto session = startLogging("--base " + (dir_ / "base.kbd").string());
  EXPECT_EQ(keyBytes(*session, "z"), "7a");  // the key in y's place: swap.kbd's z
  EXPECT_EQ(keyBytes(*session, "y"), "79");
}

// Runs a shell script in tmux; the script is written to a file, so that no quoting nests. The pane
// then stays alive: tmux redraws a pane whose command has ended.
std::unique_ptr<TmuxSession> runScript(const TempDir& dir, const std::string& script,
                                       const std::vector<std::string>& environment) {
  const std::string file = (dir / "script.sh").string();
  std::ofstream(file) << script << "sleep 60\n";
  return std::make_unique<TmuxSession>("sh " + file, environment);
}

// Waits until the pane, its scrolled-off lines included and wrapped lines joined, shows text.
bool paneHas(TmuxSession& session, const std::string& text) {
  return waitUntil([&] {
    return session.tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "typewarp"}).find(text) != std::string::npos;
  });
}

TEST_F(ShellSession, ExitStatusIsTheCommands) {
  // Printed by the shell around it (a pane's own dead status is not always kept by tmux).
  auto run = runScript(dir_,
                       shell() + " -- sh -c 'exit 3'; echo status=$?\n" + shell() +
                           " -- sh -c 'kill -TERM $$'; echo status=$?\n" + shell() +
                           " -- sh -c 'exit 0'; echo status=$?\n" + shell() + " -- /nonexistent; echo status=$?\n",
                       environment());
  ASSERT_TRUE(run->waitFor("status=127")) << run->capture();
  EXPECT_TRUE(paneHas(*run, "status=3\nstatus=143\nstatus=0\n")) << run->capture();
  EXPECT_NE(run->capture().find("cannot run /nonexistent"), std::string::npos) << run->capture();
}

TEST_F(ShellSession, TerminalRestoredAndOutputRelayedWhole) {
  // Output written just before the command ends is all relayed, and the mode is as it was.
  auto run = runScript(dir_,
                       "cd " + dir_.path().string() + "\nstty -g > before\n" + shell() +
                           " -- sh -c 'stty raw -echo; seq 1 200000'\nstty -g > after\necho done\n",
                       environment());
  ASSERT_TRUE(run->waitFor("done", 3 * WAIT_MS)) << run->capture();
  EXPECT_NE(run->capture().find("199999"), std::string::npos) << run->capture();
  EXPECT_EQ(readFileBytes(dir_ / "before"), readFileBytes(dir_ / "after"));
}

TEST_F(ShellSession, OutputToAFileHoldsOnlyTheCommandsBytes) {
  auto run = runScript(dir_, "cd " + dir_.path().string() + "\n" + shell() + " -- echo hello > out.txt\necho done\n",
                       environment());
  ASSERT_TRUE(run->waitFor("done")) << run->capture();
  EXPECT_EQ(readFileBytes(dir_ / "out.txt"), "hello\r\n");  // the pty's line ending, nothing more
}

TEST_F(ShellSession, SigtermRestoresTheTerminalAndHangsUpTheCommand) {
  auto run = runScript(dir_,
                       "cd " + dir_.path().string() + "\nstty -g > before\n" + shell() +
                           " -- sh -c 'echo started; exec sleep 60' < /dev/tty &\necho $! > pid\nwait $!\n"
                           "echo status=$?\nstty -g > after\necho done\n",
                       environment());
  ASSERT_TRUE(run->waitFor("started")) << run->capture();
  // The command may start before the shell has noted its process id.
  ASSERT_TRUE(waitUntil([&] { return readFileBytes(dir_ / "pid").ends_with("\n"); }));
  const std::string pid = readFileBytes(dir_ / "pid");
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(run->waitFor("done")) << run->capture();
  EXPECT_NE(run->capture().find("status=129"), std::string::npos) << run->capture();  // sleep got SIGHUP
  EXPECT_EQ(readFileBytes(dir_ / "before"), readFileBytes(dir_ / "after"));
}

TEST_F(ShellSession, FatalSignalsRestoreTheTerminalAndEndTheRelayByThem) {
  // SIGPIPE when the reader of its output has gone, SIGUSR1 from the command: the mode is put back
  // and the relay ends by the signal (the shell says 128+N).
  auto run = runScript(dir_,
                       "cd " + dir_.path().string() + "\nstty -g > before\n{ " + shell() +
                           " -- yes; echo $? > pipe-status; } | head -c 10 > /dev/null\nstty -g > after-pipe\n" +
                           shell() + " -- sh -c 'kill -USR1 $PPID; exec sleep 60'; echo $? > usr1-status\n" +
                           "stty -g > after-usr1\necho done\n",
                       environment());
  ASSERT_TRUE(run->waitFor("done", 3 * WAIT_MS)) << run->capture();
  EXPECT_EQ(readFileBytes(dir_ / "pipe-status"), "141\n");
  EXPECT_EQ(readFileBytes(dir_ / "usr1-status"), "138\n");
  EXPECT_EQ(readFileBytes(dir_ / "before"), readFileBytes(dir_ / "after-pipe"));
  EXPECT_EQ(readFileBytes(dir_ / "before"), readFileBytes(dir_ / "after-usr1"));
}

TEST_F(ShellSession, TerminalGoingAwayHangsUpTheCommand) {
  const std::string mark = (dir_ / "hangup").string();
  auto session = std::make_unique<TmuxSession>(
      shell() + " -- sh -c 'trap \"echo hup > " + mark + "; exit 1\" HUP; echo started; while :; do sleep 0.1; done'",
      environment());
  ASSERT_TRUE(session->waitFor("started")) << session->capture();
  session->tmux({"kill-server"});
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(mark); }));
}

TEST_F(ShellSession, WindowSizeFollowsTheTerminal) {
  TmuxSession session(shell() + " -- sh -c 'stty size; trap \"stty size\" WINCH; while :; do sleep 0.05; done'",
                      environment());
  ASSERT_TRUE(session.waitFor("25 80")) << session.capture();
  for (const char* size : {"30", "20", "27"}) {
    session.tmux({"resize-window", "-t", "typewarp", "-x", "100", "-y", size});
    EXPECT_TRUE(session.waitFor(std::string(size) + " 100")) << session.capture();
  }
  // A storm of changes: the last size is the one the command ends up with.
  for (int i = 0; i < 40; ++i) {
    session.tmux({"resize-window", "-t", "typewarp", "-x", std::to_string(60 + i), "-y", "22"});
  }
  EXPECT_TRUE(session.waitFor("22 99")) << session.capture();
}

TEST_F(ShellSession, NestedSessionRefusedUnlessForced) {
  auto run = runScript(dir_,
                       shell() + " -- " + shell() + " -- true; echo nested=$?\n" + shell() + " -- " + shell() +
                           " --force -- true; echo forced=$?\n",
                       environment());
  ASSERT_TRUE(run->waitFor("forced=")) << run->capture();
  EXPECT_TRUE(paneHas(*run, "already inside typewarp-shell")) << run->capture();
  const std::string screen = run->capture();
  EXPECT_NE(screen.find("nested=1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("forced=0"), std::string::npos) << screen;
}

// The state where a prompt, a status line (--indicator) and the title (--title) show it: the
// layout while it is loaded and switched on, nothing or "off" otherwise.
TEST_F(ShellSession, IndicatorAndTitleFollowTheState) {
  const std::filesystem::path program = builtFile("bin/typewarp-shell");
  const auto indicator = [&](const std::string& option) { return runProgram(program, {option}, environment()).out; };
  EXPECT_EQ(indicator("--indicator=RU"), "");  // nothing loaded
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  EXPECT_EQ(indicator("--indicator=RU"), "RU\n");
  const std::string name = indicator("--indicator");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.find_first_of("\x1b\r"), std::string::npos) << name;

  auto session = startLogging("--title");
  const auto title = [&] {
    std::string text = session->tmux({"display-message", "-p", "-t", "typewarp", "#{pane_title}"});
    return text.substr(0, text.find('\n'));
  };
  // The title reaches tmux through the pane, apart from what the child logs: waited for.
  const std::string named = "typewarp-shell: " + name.substr(0, name.size() - 1);
  EXPECT_TRUE(waitUntil([&] { return title() == named; })) << title();
  session->sendKeys({"S-F9", "y"});  // the SwitchKey: the standard layout
  EXPECT_EQ(logLines(1), std::vector<std::string>{"79"});
  EXPECT_TRUE(waitUntil([&] { return title() == "typewarp-shell: off"; })) << title();
  EXPECT_EQ(indicator("--indicator=RU"), "");
}

// With --follow-cursor the layout types while neovim shows its insert mode's bar cursor and
// steps aside while it shows normal mode's block: dd deletes a line, insert mode types Cyrillic,
// and no SwitchKey is pressed.
TEST_F(ShellSession, FollowCursorTypesInNeovimsInsertModeOnly) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/nvim")) << "neovim is not installed";
  std::istringstream us(readFileBytes(builtFile("layouts/us.layout")));
  std::string source;
  for (std::string line; std::getline(us, line);) {
    if (line.rfind("AD01 ", 0) == 0) line = "AD01 й Й none none 2 0";
    if (line.rfind("AC03 ", 0) == 0) line = "AC03 в В none none 2 0";
    source += line + "\n";
  }
  writeFileBytes(dir_ / "ru.layout", source);
  ASSERT_EQ(typewarp({"ru.layout"}).status, 0);
  const std::string file = (dir_ / "lines.txt").string();
  writeFileBytes(file, "one\ntwo\nthree\n");
  TmuxSession session(shell() + " --follow-cursor -- nvim --clean " + file, environment());
  ASSERT_TRUE(session.waitFor("three")) << session.capture();
  session.sendKeys({"d", "d"});
  ASSERT_TRUE(waitUntil([&] { return session.capture().rfind("two", 0) == 0; })) << session.capture();
  session.sendKeys({"i"});
  ASSERT_TRUE(session.waitFor("-- INSERT --")) << session.capture();
  session.sendKeys({"q", "d"});
  ASSERT_TRUE(session.waitFor("йвtwo")) << session.capture();
  session.sendKeys({"Escape"});
  ASSERT_TRUE(waitUntil([&] { return session.capture().find("-- INSERT --") == std::string::npos; }));
  session.sendKeys({":", "w", "q", "Enter"});
  ASSERT_TRUE(session.waitForExit().has_value()) << session.capture();
  EXPECT_EQ(readFileBytes(file), "йвtwo\nthree\n");
}

// /Kill while sessions follow the state: the layout is unloaded (the session types plainly at its
// next key) and the state file goes, but the folder stays with the sessions' marks and /Kill says
// so; when the last session ends, the folder goes. A mark whose session ended (its lock free) does
// not count and is removed. Without a session /Kill leaves nothing (CommandsTest).
TEST_F(ShellSession, KillLeavesTheStateFolderWhileASessionFollowsIt) {
  namespace fs = std::filesystem;
  const fs::path folder = dir_ / "runtime" / "typewarp";
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  writeFileBytes(folder / "session-999999", "");  // the mark of a session that ended
  auto session = startLogging();
  EXPECT_EQ(keyBytes(*session, "y"), "7a");
  const ProcessResult kill = typewarp({"/Kill"});
  EXPECT_EQ(kill.status, 0);
  EXPECT_NE(kill.out.find("Typewarp has been unloaded from memory.\nState folder " + folder.string() +
                          " kept: 1 typewarp-shell session still follows it.\n"),
            std::string::npos)
      << kill.out;
  EXPECT_FALSE(fs::exists(folder / "state"));
  EXPECT_FALSE(fs::exists(folder / "session-999999"));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(keyBytes(*session, "y"), "79");
  session->sendKeys({"C-d"});
  ASSERT_TRUE(session->waitForExit().has_value()) << session->capture();
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); })) << "left: " << fs::exists(folder / "lock");
}

TEST(ShellProgram, HelpVersionAndNoTerminal) {
  const std::filesystem::path shell = builtFile("bin/typewarp-shell");
  const ProcessResult help = runProgram(shell, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: typewarp-shell", 0), 0u) << help.out;
  const ProcessResult version = runProgram(shell, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("typewarp-shell ", 0), 0u) << version.out;
  // Standard input is /dev/null here.
  const ProcessResult plain = runProgram(shell, {"--", "true"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("standard input is not a terminal"), std::string::npos) << plain.err;
  // A command line it does not take: why in one line, the usage on standard error, status 2.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"bash"}, "unexpected word 'bash'"},
      {{"--base"}, "option --base needs a value"},
      {{"--alt=foo"}, "option --alt takes layout or meta: --alt=layout or --alt=meta"},
      {{"--alt", "meta"}, "option --alt takes layout or meta: --alt=layout or --alt=meta"},
      {{"--indicator", "extra"}, "unexpected word 'extra'"},
      {{"--indicator=RU", "--title"}, "unexpected word '--title'"},
  };
  for (const auto& [words, why] : refusals) {
    const ProcessResult refused = runProgram(shell, words);
    EXPECT_EQ(refused.status, 2) << why;
    EXPECT_EQ(refused.err.rfind("typewarp-shell: " + why + "\nUsage: typewarp-shell", 0), 0u) << refused.err;
    EXPECT_EQ(refused.out, "") << why;
  }
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--base", "/dev/zero"}, std::vector<std::string>{"--base=/dev/zero"}}) {
    const ProcessResult base = runProgram(shell, words);
    EXPECT_EQ(base.status, 1);
    EXPECT_NE(base.err.find("not a layout file"), std::string::npos) << base.err;
  }
  // An unknown XKB name: the nearest, as typewarp gives them.
  const ProcessResult unknown = runProgram(shell, {"--base", "rus"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "typewarp-shell: unknown XKB layout or variant rus; nearest: ru, rs, us; all of them: typewarp-layout "
            "list --available\n");
}

// After a load at a terminal, where the layout is typed, on standard error; not inside a
// session, where it already is.
TEST_F(ShellSession, LoadSaysWhereTheLayoutIsTypedOutsideASession) {
  const std::string program = builtFile("bin/typewarp").string();
  const std::string cd = "cd '" + dir_.path().string() + "' && ";
  TmuxSession outside(cd + program + " swap.kbd; printf status=$?; sleep 60", environment());
  ASSERT_TRUE(outside.waitFor("status=")) << outside.capture();
  EXPECT_TRUE(paneHas(outside,
                      "Typewarp has been loaded into memory with swap.kbd layout.\n"
                      "Where it is typed: in typewarp-shell sessions (start one with typewarp-shell),\n"
                      "not in this terminal as it is. Desktop: typewarp-layout install swap.kbd\n"
                      "Console: typewarp-layout to-keymap swap.kbd > layout.map\n"
                      "         sudo loadkeys layout.map\n"
                      "status=0"))
      << outside.capture();
  TmuxSession inside(cd + "TYPEWARP_SHELL=1 " + program + " swap.kbd; printf status=$?; sleep 60", environment());
  ASSERT_TRUE(inside.waitFor("status=")) << inside.capture();
  EXPECT_TRUE(paneHas(inside, "Typewarp has been loaded into memory with swap.kbd layout.\nstatus=0"))
      << inside.capture();
}

// At its start a session of the user's shell says which layout is in force, its SwitchKey and
// how to leave.
TEST_F(ShellSession, SaysAtStartWhichLayoutIsInForce) {
  std::vector<std::string> withShell = environment();
  withShell.push_back("SHELL=/bin/sh");
  const auto expectStart = [&](const std::string& text) {
    TmuxSession session(shell(), withShell);
    ASSERT_TRUE(session.started());
    EXPECT_TRUE(paneHas(session, text + "\nLeave the session with exit.\n")) << session.capture();
  };
  expectStart("typewarp-shell: no layout is loaded; load one with typewarp FILE.KBD.");
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  expectStart("typewarp-shell: typing with TYPEWARP.KBD; Shift+F9 switches it off.");
  ASSERT_EQ(typewarp({"/Toggle"}).status, 0);
  expectStart("typewarp-shell: TYPEWARP.KBD is switched off; Shift+F9 switches it on.");
}

// It says which base the keys are read through and why, on the terminal.
TEST_F(ShellSession, SaysAtStartWhichBaseIsInUse) {
  std::vector<std::string> withShell = environment();
  withShell.push_back("SHELL=/bin/sh");
  withShell.push_back("TYPEWARP_BASE=fr(bepo)");
  TmuxSession session(shell(), withShell);
  ASSERT_TRUE(session.started());
  EXPECT_TRUE(paneHas(session, "exit.\nKeys are read through the base layout fr(bepo) (from TYPEWARP_BASE).\n"))
      << session.capture();
  TmuxSession option(shell() + " --base de", withShell);
  ASSERT_TRUE(option.started());
  EXPECT_TRUE(paneHas(option, "Keys are read through the base layout de (from --base).\n")) << option.capture();
}

// On an X desktop with no base named, the keys are read through the X server's keymap: a German
// one types z on the key in y's place. Its dead keys hide keys the layout types, which is said
// with the variant to choose; on Wayland the base is said to be a guess.
TEST_F(ShellSession, GermanXDesktopIsTheBaseWithoutBeingNamed) {
  XvfbServer x;
  ASSERT_TRUE(x.started()) << "Xvfb did not start (setup.sh --test installs xvfb)";
  ASSERT_TRUE(x.setLayout("de"));
  ASSERT_EQ(typewarp({"swap.kbd"}).status, 0);
  extraEnvironment_ = {"DISPLAY=" + x.display()};
  auto session = startLogging();
  // The key in y's place sends z on this desktop; swap.kbd types z there, and y on z's key.
  EXPECT_EQ(keyBytes(*session, "z"), "7a");
  EXPECT_EQ(keyBytes(*session, "y"), "79");
  // A session of the user's shell says where the base came from, and what its dead keys hide.
  extraEnvironment_.push_back("SHELL=/bin/sh");
  const auto startLines = [&](const std::string& text) {
    TmuxSession shellSession(shell(), environment());
    EXPECT_TRUE(paneHas(shellSession, text)) << shellSession.capture();
    return shellSession.capture();
  };
  startLines(
      "Keys are read through the base layout de (from the X server's keymap).\n"
      "typewarp-shell: de's dead keys hide keys TYPEWARP.KBD types (AE12, TLDE) from the terminal; choose "
      "de(nodeadkeys) as your keyboard's layout.\n");
  ASSERT_TRUE(x.setLayout("de", "nodeadkeys"));
  extraEnvironment_.push_back("WAYLAND_DISPLAY=wayland-1");
  const std::string wayland = startLines(
      "Keys are read through the base layout de(nodeadkeys) (from the X server's keymap; guessed, as Wayland does "
      "not say: set yours with --base or TYPEWARP_BASE).\n");
  EXPECT_EQ(wayland.find("dead keys hide"), std::string::npos) << wayland;
}

}  // namespace
