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

}  // namespace
