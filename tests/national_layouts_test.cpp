// The national layouts in layouts/ made again from the system's XKB data: any difference is
// drift (a newer xkb-data, or a source edited by hand) and is shown line by line.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The lines only one side has, marked - (checked in) and + (made now).
std::string drift(const std::string& checkedIn, const std::string& madeNow) {
  const std::vector<std::string> before = lines(checkedIn);
  const std::vector<std::string> after = lines(madeNow);
  std::string report;
  for (const std::string& line : before) {
    if (std::find(after.begin(), after.end(), line) == after.end()) report += "- " + line + "\n";
  }
  for (const std::string& line : after) {
    if (std::find(before.begin(), before.end(), line) == before.end()) report += "+ " + line + "\n";
  }
  return report;
}

TEST(NationalLayouts, MatchTheSystemsXkbData) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sourceFile("layouts"))) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() != ".layout" || stem == "typewarp") continue;
    // NAME-VARIANT.layout comes from NAME(VARIANT).
    const std::size_t dash = stem.find('-');
    const std::string xkbName =
        dash == std::string::npos ? stem : stem.substr(0, dash) + "(" + stem.substr(dash + 1) + ")";
    SCOPED_TRACE(xkbName);
    const ProcessResult made = runProgram(builtFile("bin/typewarp-layout"), {"from-xkb", xkbName});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string checkedIn = readFileBytes(entry.path());
    EXPECT_EQ(drift(checkedIn, made.out), "")
        << entry.path().filename().string() << " differs from what from-xkb makes of " << xkbName;
    EXPECT_EQ(checkedIn, made.out);
    ++checked;
  }
  EXPECT_GE(checked, 23);
}

}  // namespace
