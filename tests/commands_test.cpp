// The resident commands as separate runs of the program sharing one private state folder:
// load, /Kill, /Toggle, /Status, their texts, streams and exit statuses.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string NOT_LOADED =
    "Typewarp is not loaded.\nYou must run the TYPEWARP.EXE to load the redefined layout first.\n";
const std::string STATUS_HEADING = "Status information\n───────────────────\n";
const std::string NOT_LOADED_REPORT = STATUS_HEADING + "  Status  : Not Loaded\n";

std::string loadedReport(const std::string& name, bool redefined) {
  return STATUS_HEADING + "  Status  : Loaded\n  Layout  : " + name + "\n  Keyboard: " +
         (redefined ? "Redefined\n" : "Not Redefined\n");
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

TEST_F(CommandsTest, FailedLoadReportsAndKeepsActiveLayout) {
  writeLayout("good.kbd", layoutNamed("Good"));
  writeLayout("short.kbd", layoutNamed("Short").substr(0, 305));
  writeLayout("long.kbd", layoutNamed("Long") + "x");
  writeLayout("empty.kbd", "");
  fs::create_directory(dir_ / "folder.kbd");
  expectRuns({
      {{"good.kbd"}, "Typewarp has been loaded into memory with good.kbd layout.\n", "", 0},
      {{"missing.kbd"}, "", "Cannot open missing.kbd.\n", 1},
      {{"folder.kbd"}, "", "Cannot open folder.kbd.\n", 1},
      {{"short.kbd"}, "", "Incorrect file: short.kbd.\n", 1},
      {{"long.kbd"}, "", "Incorrect file: long.kbd.\n", 1},
      {{"empty.kbd"}, "", "Incorrect file: empty.kbd.\n", 1},
      {{"/Status"}, loadedReport("Good", true), "", 0},
  });
}

TEST_F(CommandsTest, LoadMessageNamesFileAsTyped) {
  fs::create_directory(dir_ / "sub");
  writeLayout("sub/any name.kbd", layoutNamed("X"));
  expectRuns({
      {{"./sub/../sub/any name.kbd"},
       "Typewarp has been loaded into memory with ./sub/../sub/any name.kbd layout.\n", "", 0},
  });
}

TEST_F(CommandsTest, RefusedStateFolderFailsLoadAndKill) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  writeLayout("good.kbd", layoutNamed("Good"));
  fs::create_directory(dir_ / "typewarp");
  ASSERT_EQ(chown((dir_ / "typewarp").c_str(), 12345, 12345), 0);
  expectRuns({
      {{"good.kbd"}, "", "Error in Initializing.\n", 1},
      {{"/Kill"}, "", "Error in DEInitializing.\n", 1},
      {{"/Toggle"}, NOT_LOADED, "", 1},
      {{"/Status"}, NOT_LOADED_REPORT, "", 0},
  });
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
      {"Gr\x94\xE1" "e", "Größe"},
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
  writeLayout("named.kbd", layoutNamed("Gr\x94\xE1" "e\xC4\x1B"));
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
    EXPECT_EQ(afterBanner(result.out), "Status information\n" + c.rule + "\n  Status  : Loaded\n  Layout  : " +
                                           c.name + "\n  Keyboard: Redefined\n");
  }
  for (const char* words : {"/Status", "/View"}) {
    SCOPED_TRACE(words);
    const ProcessResult result = runTypewarp({words}, {runtime, "LC_ALL=C"}, dir_.path());
    EXPECT_EQ(result.status, 0);
    for (unsigned char b : result.out) ASSERT_LT(b, 0x80) << result.out;
  }
}

}  // namespace
