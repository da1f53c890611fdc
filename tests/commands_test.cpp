// The resident commands as separate runs of the program sharing one private state folder:
// load, /Kill, /Toggle, /Status, their texts, streams and exit statuses.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "layout/layout_source.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string NOT_LOADED = "Typewarp is not loaded.\nYou must run typewarp to load the redefined layout first.\n";
const std::string STATUS_HEADING = "Status information\n───────────────────\n";
const std::string NOT_LOADED_REPORT = STATUS_HEADING + "  Status  : Not Loaded\n";

std::string loadedReport(const std::string& name, bool redefined) {
  return STATUS_HEADING + "  Status  : Loaded\n  Layout  : " + name +
         "\n  Keyboard: " + (redefined ? "Redefined\n" : "Not Redefined\n");
}

// A layout file whose header holds the 15 name bytes given.
std::string layoutNamed(const std::string& nameField) {
  std::string bytes = nameField;
  bytes.resize(15, '\0');
  bytes += std::string("\x01\x02\x3B", 3);  // altUpperMode, switchKeyShifts, switchKeyScan
  for (int i = 0; i < 288; ++i) bytes += static_cast<char>(i);
  return bytes;
}

struct Expected {
  std::vector<std::string> words;
  std::string out;  // after the banner
  std::string err;
  int status;
};

class CommandsTest : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& words) {
    return runTypewarp(words, {"XDG_RUNTIME_DIR=" + dir_.path().string()}, dir_.path());
  }
  // Runs each row in turn and checks everything the program said and its status.
  void expectRuns(const std::vector<Expected>& rows) {
    for (const Expected& row : rows) {
      std::string words;
      for (const std::string& word : row.words) words += word + " ";
      SCOPED_TRACE(words);
      const ProcessResult result = run(row.words);
      ASSERT_EQ(result.out.rfind(BANNER_START, 0), 0u) << result.out;
      EXPECT_EQ(afterBanner(result.out), row.out);
      EXPECT_EQ(result.err, row.err);
      EXPECT_EQ(result.status, row.status);
    }
  }
  static std::string afterBanner(const std::string& out) {
    std::size_t at = 0;
    for (int line = 0; line < 4 && at != std::string::npos; ++line) at = out.find('\n', at) + 1;
    return out.substr(at);
  }
  void writeLayout(const std::string& name, const std::string& bytes) { writeFileBytes(dir_ / name, bytes); }

  static constexpr const char* BANNER_START = "\nTypewarp 2.00. ";
  TempDir dir_;
};

TEST_F(CommandsTest, LoadToggleStatusKillAcrossRuns) {
  writeLayout("first.kbd", layoutNamed("First layout"));
  writeLayout("second.kbd", layoutNamed("Second"));
  expectRuns({
      {{"/Status"}, NOT_LOADED_REPORT, "", 0},
      {{"/Toggle"}, NOT_LOADED, "", 1},
      {{"first.kbd"}, "Typewarp has been loaded into memory with first.kbd layout.\n", "", 0},
      {{"/S"}, loadedReport("First layout", true), "", 0},
      {{"/t"}, "Keyboard: Not Redefined\n", "", 0},
      {{"-s"}, loadedReport("First layout", false), "", 0},
      {{"/T"}, "Keyboard: Redefined\n", "", 0},
      // A second load replaces the layout and makes it the redefined one again.
      {{"/t"}, "Keyboard: Not Redefined\n", "", 0},
      {{"second.kbd"}, "Typewarp has been loaded into memory with second.kbd layout.\n", "", 0},
      {{"/status"}, loadedReport("Second", true), "", 0},
      {{"/Kill"}, "Typewarp has been unloaded from memory.\n", "", 0},
      {{"/Status"}, NOT_LOADED_REPORT, "", 0},
      {{"/k"}, "Typewarp has been unloaded from memory.\n", "", 0},
      {{"-toggle"}, NOT_LOADED, "", 1},
  });
}

// /Kill leaves nothing of the state behind (no state file, lock or folder), also when nothing was
// loaded; a file of the user's in the folder keeps the folder; a load after it makes them again.
TEST_F(CommandsTest, KillLeavesNoStateFiles) {
  writeLayout("first.kbd", layoutNamed("First layout"));
  const fs::path folder = dir_ / "typewarp";
  expectRuns({{{"first.kbd"}, "Typewarp has been loaded into memory with first.kbd layout.\n", "", 0}});
  EXPECT_TRUE(fs::exists(folder / "state"));
  expectRuns({{{"/Kill"}, "Typewarp has been unloaded from memory.\n", "", 0}});
  EXPECT_FALSE(fs::exists(folder));
  expectRuns(
      {{{"/Kill"}, "Typewarp has been unloaded from memory.\n", "", 0}, {{"/Status"}, NOT_LOADED_REPORT, "", 0}});
  EXPECT_FALSE(fs::exists(folder));
  expectRuns({{{"first.kbd"}, "Typewarp has been loaded into memory with first.kbd layout.\n", "", 0}});
  writeFileBytes(folder / "notes", "mine");
  expectRuns({{{"/K"}, "Typewarp has been unloaded from memory.\n", "", 0}, {{"/Status"}, NOT_LOADED_REPORT, "", 0}});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes"});
}

TEST_F(CommandsTest, FailedLoadReportsAndKeepsActiveLayout) {
  writeLayout("good.kbd", layoutNamed("Good"));
  writeLayout("short.kbd", layoutNamed("Short").substr(0, 305));
  writeLayout("long.kbd", layoutNamed("Long") + "x");
  writeLayout("empty.kbd", "");
  fs::create_directory(dir_ / "folder.kbd");
  expectRuns({
      {{"good.kbd"}, "Typewarp has been loaded into memory with good.kbd layout.\n", "", 0},
      {{"missing.kbd"}, "", "Cannot open missing.kbd.\n" + noBundledLayoutHint(""), 1},
      {{"folder.kbd"}, "", "Cannot open folder.kbd.\nNot a regular file.\n", 1},
      {{"short.kbd"}, "", "Incorrect file: short.kbd.\n" + NOT_A_LAYOUT_HINT, 1},
      {{"long.kbd"}, "", "Incorrect file: long.kbd.\n" + NOT_A_LAYOUT_HINT, 1},
      {{"empty.kbd"}, "", "Incorrect file: empty.kbd.\n" + NOT_A_LAYOUT_HINT, 1},
      {{"/Status"}, loadedReport("Good", true), "", 0},
  });
}

TEST_F(CommandsTest, LoadMessageNamesFileAsTyped) {
  fs::create_directory(dir_ / "sub");
  writeLayout("sub/any name.kbd", layoutNamed("X"));
  expectRuns({
      {{"./sub/../sub/any name.kbd"},
       "Typewarp has been loaded into memory with ./sub/../sub/any name.kbd layout.\n",
       "",
       0},
  });
}

TEST_F(CommandsTest, RefusedStateFolderFailsLoadAndKill) {
  NEED_OR_SKIP(geteuid() == 0, "needs root to give the folder to another user");
  writeLayout("good.kbd", layoutNamed("Good"));
  fs::create_directory(dir_ / "typewarp");
  ASSERT_EQ(chown((dir_ / "typewarp").c_str(), 12345, 12345), 0);
  const std::string why =
      "State folder " + (dir_ / "typewarp").string() + " refused: it belongs to another user (uid 12345).\n";
  expectRuns({
      {{"good.kbd"}, "", "Error in Initializing.\n" + why, 1},
      {{"/Kill"}, "", "Error in DEInitializing.\n" + why, 1},
      {{"/Toggle"}, NOT_LOADED, why, 1},
      {{"/Status"}, NOT_LOADED_REPORT, why, 1},
  });
}

// A state folder damaged in place (its lock or its state file made a folder) fails every command
// that needs it, with the command's own text, then which file and why, and status 1.
TEST_F(CommandsTest, DamagedStateFolderIsReportedWithTheFileAndWhy) {
  writeLayout("good.kbd", layoutNamed("Good"));
  const fs::path folder = dir_ / "typewarp";
  const std::string lockWhy = "Lock file " + (folder / "lock").string() + " cannot be used: Is a directory.\n";
  const std::string stateWhy = "State file " + (folder / "state").string() + " refused: it is not a regular file.\n";
  expectRuns({{{"good.kbd"}, "Typewarp has been loaded into memory with good.kbd layout.\n", "", 0}});
  fs::remove(folder / "lock");
  fs::create_directory(folder / "lock");
  expectRuns({
      {{"/Toggle"}, "Keyboard: Redefined\n", lockWhy, 1},
      {{"good.kbd"}, "", "Error in Initializing.\n" + lockWhy, 1},
      {{"/Kill"}, "", "Error in DEInitializing.\n" + lockWhy, 1},
      {{"/Status"}, loadedReport("Good", true), "", 0},
  });
  fs::remove(folder / "lock");
  fs::remove(folder / "state");
  fs::create_directory(folder / "state");
  expectRuns({
      {{"/Status"}, NOT_LOADED_REPORT, stateWhy, 1},
      {{"/Toggle"}, NOT_LOADED, stateWhy, 1},
      {{"/View"}, NOT_LOADED, stateWhy, 1},
  });
  const ProcessResult shell = runProgram(builtFile("bin/typewarp-shell"), {"--", "/bin/true"},
                                         {"XDG_RUNTIME_DIR=" + dir_.path().string()}, dir_.path());
  EXPECT_EQ(shell.status, 1);
  EXPECT_EQ(shell.err, "typewarp-shell: " + stateWhy);
}

TEST_F(CommandsTest, RuntimeFolderThatIsMissingIsNamed) {
  writeLayout("good.kbd", layoutNamed("Good"));
  const fs::path missing = dir_ / "missing";
  const std::string why = "State folder " + (missing / "typewarp").string() +
                          " cannot be used: XDG_RUNTIME_DIR names " + missing.string() +
                          ", a folder that does not exist.\n";
  for (const Expected& row : std::vector<Expected>{
           {{"good.kbd"}, "", "Error in Initializing.\n" + why, 1},
           {{"/Status"}, NOT_LOADED_REPORT, why, 1},
           {{"/View"}, NOT_LOADED, why, 1},
       }) {
    SCOPED_TRACE(row.words[0]);
    const ProcessResult result = runTypewarp(row.words, {"XDG_RUNTIME_DIR=" + missing.string()}, dir_.path());
    EXPECT_EQ(afterBanner(result.out), row.out);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, row.status);
  }
}

// Two users, A and B, as the test (root) runs the program under their ids: B must not be able
// to choose what A's commands report, through a folder A left open or a file A does not own.
TEST_F(CommandsTest, StateOfAnotherUserIsNeverRead) {
  NEED_OR_SKIP(geteuid() == 0, "needs root to act as two users");
  constexpr uid_t USER_A = 61001;
  constexpr uid_t USER_B = 61002;
  const auto as = [this](uid_t user, const fs::path& runtime, const std::vector<std::string>& words) {
    std::vector<std::string> arguments{"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                       "--clear-groups"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return runProgram("/usr/bin/setpriv", arguments, {"XDG_RUNTIME_DIR=" + runtime.string()}, dir_.path());
  };
  const auto typewarpAs = [&](uid_t user, const fs::path& runtime, const std::vector<std::string>& words) {
    std::vector<std::string> all{builtFile("bin/typewarp").string()};
    all.insert(all.end(), words.begin(), words.end());
    return as(user, runtime, all);
  };
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
  writeLayout("alpha.kbd", layoutNamed("Alpha"));
  writeLayout("beta.kbd", layoutNamed("Beta"));
  const fs::path runtimeA = dir_ / "a";
  const fs::path runtimeB = dir_ / "b";
  for (const auto& [runtime, user] : {std::pair{runtimeA, USER_A}, std::pair{runtimeB, USER_B}}) {
    fs::create_directory(runtime);
    ASSERT_EQ(chown(runtime.c_str(), user, user), 0);
  }
  ASSERT_EQ(typewarpAs(USER_A, runtimeA, {"alpha.kbd"}).status, 0);
  ASSERT_EQ(typewarpAs(USER_B, runtimeB, {"beta.kbd"}).status, 0);
  EXPECT_EQ(afterBanner(typewarpAs(USER_A, runtimeA, {"/Status"}).out), loadedReport("Alpha", true));

  // A's folder open to all; B puts B's state in it.
  const fs::path folderA = runtimeA / "typewarp";
  fs::permissions(folderA, fs::perms::all);
  ASSERT_EQ(
      as(USER_B, runtimeB, {"/bin/mv", (runtimeB / "typewarp/state").string(), (folderA / "state").string()}).status,
      0);
  const std::string openFolder =
      "State folder " + folderA.string() + " refused: group or others may write to it (mode 0777).\n";
  ProcessResult result = typewarpAs(USER_A, runtimeA, {"/Status"});
  EXPECT_EQ(afterBanner(result.out), NOT_LOADED_REPORT);
  EXPECT_EQ(result.err, openFolder);
  EXPECT_EQ(result.status, 1);
  result = typewarpAs(USER_A, runtimeA, {"alpha.kbd"});
  EXPECT_EQ(result.err, "Error in Initializing.\n" + openFolder);
  EXPECT_EQ(result.status, 1);

  // A closes the folder; B's file is still in it, and is not read.
  fs::permissions(folderA, fs::perms::owner_all);
  result = typewarpAs(USER_A, runtimeA, {"/Status"});
  EXPECT_EQ(afterBanner(result.out), NOT_LOADED_REPORT);
  EXPECT_EQ(result.err, "State file " + (folderA / "state").string() + " not read: it belongs to another user (uid " +
                            std::to_string(USER_B) + ").\n");
  EXPECT_EQ(result.status, 1);
  // A's next load replaces it.
  EXPECT_EQ(typewarpAs(USER_A, runtimeA, {"alpha.kbd"}).status, 0);
  result = typewarpAs(USER_A, runtimeA, {"/Status"});
  EXPECT_EQ(afterBanner(result.out), loadedReport("Alpha", true));
  EXPECT_EQ(result.err, "");
}

TEST_F(CommandsTest, StatusShowsLayoutNameAsGlyphs) {
  struct Case {
    std::string nameField;  // the header's 15 name bytes
    std::string shown;
  };
  const Case cases[] = {
      // ESC and other control bytes appear as their console glyphs, never as control codes.
      {std::string("\x1B[2J\x07\x0D", 6), "←[2J•♪"},
      // Code page 850 letters.
      {"Gr\x94\xE1"
       "e",
       "Größe"},
      // No zero byte among the 15: only the first 14 count.
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    writeLayout("named.kbd", layoutNamed(c.nameField));
    ASSERT_EQ(run({"named.kbd"}).status, 0);
    const ProcessResult result = run({"/Status"});
    EXPECT_EQ(afterBanner(result.out), loadedReport(c.shown, true));
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(result.status, 0);
  }
}

// In a locale that is not UTF-8 the name and the rule follow its character set: letters the set
// holds in it, lines as '-', arrows as '<' and such, the rest as '?'; no byte 0x80..0x9F, which a
// terminal takes as a control.
TEST_F(CommandsTest, StatusFollowsTheLocalesCharacterSet) {
  writeLayout("named.kbd", layoutNamed("Gr\x94\xE1"
                                       "e\xC4\x1B"));
  ASSERT_EQ(run({"named.kbd"}).status, 0);
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
  struct Case {
    const char* locale;
    std::string name;
    std::string rule;
  };
  const Case cases[] = {
      {"LC_ALL=C", "Gr??e-<", "-------------------"},
      {"LC_ALL=C.UTF-8", "Größe─←", "───────────────────"},
      // A UTF-8 locale that is not installed still means a UTF-8 terminal.
      {"LC_ALL=en_US.UTF-8", "Größe─←", "───────────────────"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const ProcessResult result = runTypewarp({"/Status"}, {runtime, c.locale}, dir_.path());
    EXPECT_EQ(afterBanner(result.out), "Status information\n" + c.rule + "\n  Status  : Loaded\n  Layout  : " + c.name +
                                           "\n  Keyboard: Redefined\n");
  }
  for (const char* words : {"/Status", "/View"}) {
    SCOPED_TRACE(words);
    const ProcessResult result = runTypewarp({words}, {runtime, "LC_ALL=C"}, dir_.path());
    EXPECT_EQ(result.status, 0);
    for (unsigned char b : result.out) ASSERT_LT(b, 0x80) << result.out;
  }
}

// A layout source: loaded like a 306-byte file, kept whole beside V1/V2; its name in /Status in
// the locale's set. A bundled source by name; a source with an error refused with its line.
TEST_F(CommandsTest, LoadsALayoutSource) {
  std::string source = "name \"Русская ✓\"\naltupper Alt+Shift\nswitchkey Shift+F9\n";
  for (std::size_t slot = 0; slot < 48; ++slot) {
    const std::string_view key = keySlotName(slot);
    source += std::string(key) + (key == "AD01" ? " й Й U+1F600 none 2 0\n" : " none none none none 0 0\n");
  }
  writeFileBytes(dir_ / "ru.layout", source);
  writeFileBytes(dir_ / "bad.layout", "name \"x\"\nnonsense\n");
  writeFileBytes(dir_ / "utf16.layout", std::string("\xFF\xFEn\0a\0m\0e\0", 10));
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
  expectRuns({
      {{"ru.layout"}, "Typewarp has been loaded into memory with ru.layout layout.\n", "", 0},
      {{"/Status"}, loadedReport("Русская ✓", true), "", 0},
      {{"/t"}, "Keyboard: Not Redefined\n", "", 0},
      {{"/Status"}, loadedReport("Русская ✓", false), "", 0},
      {{"bad.layout"}, "", "bad.layout:2: unknown key name 'nonsense'\n", 1},
      {{"utf16.layout"}, "", "utf16.layout: UTF-16 text; save it as UTF-8\n", 1},
  });
  EXPECT_EQ(fs::file_size(dir_ / "typewarp" / "state"), 1442u);  // format 2: the Unicode layout kept
  const ProcessResult latin = runTypewarp({"/Status"}, {runtime, "LC_ALL=C"}, dir_.path());
  EXPECT_EQ(afterBanner(latin.out),
            "Status information\n-------------------\n  Status  : Loaded\n  Layout  : ??????? ?\n"
            "  Keyboard: Not Redefined\n");
  // A bundled source by its name; then a 306-byte file leaves the state as it always was.
  writeLayout("plain.kbd", layoutNamed("Plain"));
  expectRuns({
      {{"fr.layout"}, "Typewarp has been loaded into memory with fr.layout layout.\n", "", 0},
      {{"/Status"}, loadedReport("FR.KBD", true), "", 0},
      {{"plain.kbd"}, "Typewarp has been loaded into memory with plain.kbd layout.\n", "", 0},
      {{"/Status"}, loadedReport("Plain", true), "", 0},
  });
  EXPECT_EQ(fs::file_size(dir_ / "typewarp" / "state"), 322u);
}

}  // namespace
