// The built programs find their shared libraries only where they are installed: a folder that
// holds files named like those libraries, as the current folder, is never searched.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

// Not libraries: the loader stops with an error if it ever opens one of them.
constexpr const char* PLANTED_LIBRARIES[] = {
    "libtypewarp.so", "libtermkey.so.1", "libunibilium.so.4", "libstdc++.so.6",
    "libgcc_s.so.1",  "libm.so.6",       "libc.so.6",
};

class PlantedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : PLANTED_LIBRARIES) writeFileBytes(dir / name, "not a library\n");
  }
  TempDir dir;
};

TEST_F(PlantedFolder, TypewarpRunsFromAFolderWithLibraryLookalikes) {
  const ProcessResult result = runTypewarp({"/Help"}, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Usage: typewarp "), std::string::npos);
  EXPECT_EQ(result.err, "");
}

TEST_F(PlantedFolder, LayoutToolRunsFromAFolderWithLibraryLookalikes) {
  const std::string command =
      "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp-layout").string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  EXPECT_EQ(output.rfind("Usage: typewarp-layout", 0), 0u) << output;
}

// The dynamic symbols a built program names, as nm reads them ("name type" per symbol).
std::string dynamicSymbols(const std::string& program) {
  const ProcessResult nm = runProgram("/usr/bin/nm", {"-D", "--format=posix", builtFile(program).string()});
  EXPECT_EQ(nm.status, 0) << nm.err;
  return "\n" + nm.out;
}

// The programs reach the resident library through the link, the one way: its entry points are
// imported and V1 and V2 are bound by the dynamic linker. typewarp-shell opens no library at run
// time; typewarp opens only the character names library, on first use.
TEST(ProgramLinking, ProgramsReachTheResidentLibraryThroughTheLink) {
  for (const char* program : {"bin/typewarp", "bin/typewarp-shell"}) {
    const std::string symbols = dynamicSymbols(program);
    EXPECT_NE(symbols.find("\nF3 "), std::string::npos) << program;
    EXPECT_NE(symbols.find("\nV1 "), std::string::npos) << program;
    EXPECT_NE(symbols.find("\nV2 "), std::string::npos) << program;
  }
  EXPECT_EQ(dynamicSymbols("bin/typewarp-shell").find("\ndlopen"), std::string::npos);
}

// typewarp-layout needs no terminal library.
TEST(ProgramLinking, LayoutToolLinksNoTerminalLibrary) {
  const ProcessResult dynamic =
      runProgram("/usr/bin/readelf", {"--dynamic", builtFile("bin/typewarp-layout").string()});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(dynamic.out.find("libtermkey"), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("libunibilium"), std::string::npos) << dynamic.out;
}

// The toggle switches a desktop's group through a helper run only when activate --add asked for
// it: typewarp and the resident library link no library of a desktop.
TEST(ProgramLinking, ResidentCommandsLinkNoDesktopLibrary) {
  for (const char* binary : {"bin/typewarp", "lib/typewarp/libtypewarp.so"}) {
    const ProcessResult dynamic = runProgram("/usr/bin/readelf", {"--dynamic", builtFile(binary).string()});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    EXPECT_EQ(dynamic.out.find("libxcb"), std::string::npos) << binary << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libxkbcommon-x11"), std::string::npos) << binary << dynamic.out;
  }
}

}  // namespace
