// The command line: banner, option letters, usage text, file name words.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

const std::string BANNER_TITLE = "\nTypewarp 2.00. ";

TEST(Dispatch, HelpWordsPrintBannerAndUsageOnly) {
  for (const char* word : {"/?", "-h", "/HELP", "/hello", "-H"}) {
    SCOPED_TRACE(word);
    ProcessResult result = runTypewarp({word});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.rfind(BANNER_TITLE, 0), 0u);
    // The banner is four lines: empty, title, a second line, empty.
    const std::size_t usage = result.out.find("Usage: ");
    ASSERT_NE(usage, std::string::npos);
    EXPECT_EQ(std::count(result.out.begin(), result.out.begin() + static_cast<long>(usage), '\n'), 4);
    EXPECT_EQ(result.out.substr(usage - 2, 2), "\n\n");
    EXPECT_EQ(result.out.substr(usage),
              "Usage: TYPEWARP.EXE [options] | [kbdfile]\n\n"
              " Options are:\n\n"
              "    /Kill           -  Unloads TYPEWARP and restores original\n"
              "                       keyboard layout.\n"
              "    /View           -  Shows the current active layout. This option only\n"
              "                       works when TYPEWARP is active.\n"
              "    /Edit [kbdfile] -  Activates the Layout Editor. If you specify\n"
              "                       a filename, then loads the starting layout\n"
              "                       from that file.\n"
              "    /Status         -  Display status information.\n"
              "    /Toggle         -  Toggle between new and original layout.\n"
              "    /Help           -  Shows this help.\n");
  }
}

TEST(Dispatch, NameOfMoreThan255BytesIsRefused) {
  TempDir dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{std::string(256, 'a')}, {"/Edit", std::string(300, 'b')}}) {
    ProcessResult result = runTypewarp(words, {"XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File name too long"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("has been loaded"), std::string::npos);
  }
}

// Which file a run loads, seen from its message, for words that choose the load command.
TEST(Dispatch, WordsThatLoadAndTheFileTheyName) {
  TempDir dir;
  std::string layout(306, '\0');
  for (const char* name : {"TYPEWARP.KBD", "my.kbd", "HU.KBD"}) writeFileBytes(dir / name, layout);
  struct Case {
    std::vector<std::string> words;
    std::string out;  // the end of standard output
    std::string err;
  };
  const Case cases[] = {
      {{}, "with TYPEWARP.KBD layout.\n", ""},
      {{"/x"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"/"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"-"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"--kill"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"my.kbd", "/Kill"}, "with my.kbd layout.\n", ""},
      {{"HU"}, "", "Cannot open HU.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    ProcessResult result = runTypewarp(c.words, {"XDG_RUNTIME_DIR=" + dir.path().string()}, dir.path());
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    if (c.err.empty()) {
      const std::string tail = result.out.substr(result.out.find("\nTypewarp has been loaded") + 1);
      EXPECT_EQ(tail, "Typewarp has been loaded into memory " + c.out);
    } else {
      EXPECT_EQ(result.out.find("has been loaded"), std::string::npos);
    }
  }
}

TEST(Dispatch, OptionLettersIgnoreCase) {
  TempDir dir;
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  struct Case {
    const char* lower;
    const char* upper;
    const char* says;  // what the chosen command prints
  };
  for (const auto& [lower, upper, says] : {Case{"/k", "/K", "has been unloaded"},
                                           Case{"-s", "/S", "Status information"},
                                           Case{"/t", "-T", "is not loaded"}}) {
    SCOPED_TRACE(lower);
    const ProcessResult a = runTypewarp({lower}, environment);
    const ProcessResult b = runTypewarp({upper}, environment);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.status, b.status);
    EXPECT_NE(a.out.find(says), std::string::npos) << a.out;
  }
}

}  // namespace
