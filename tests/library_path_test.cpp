// The built programs find their shared libraries only where they are installed: a folder that
// holds files named like those libraries, as the current folder, is never searched.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
// imported and V1 and V2 are bound by the dynamic linker, in the programs and in the modules they
// open when a run needs them (libtypewarp-draw.so, libtypewarp-session.so), so that all of them
// use the library's one copy.
TEST(ProgramLinking, ProgramsReachTheResidentLibraryThroughTheLink) {
  for (const char* program : {"bin/typewarp", "bin/typewarp-shell", "lib/typewarp/libtypewarp-draw.so",
                              "lib/typewarp/libtypewarp-session.so"}) {
    const std::string symbols = dynamicSymbols(program);
    EXPECT_NE(symbols.find("\nF3 "), std::string::npos) << program;
    EXPECT_NE(symbols.find("\nV1 "), std::string::npos) << program;
    EXPECT_NE(symbols.find("\nV2 "), std::string::npos) << program;
  }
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

// The libraries the dynamic loader opened for a run in folder (its state in folder/runtime), from
// LD_DEBUG=files ("file=NAME [0];  needed by ..." lines, the dlopened ones too).
std::string openedLibraries(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder) {
  const ProcessResult run = runProgram(builtFile(program), arguments,
                                       {"LD_DEBUG=files", "XDG_RUNTIME_DIR=" + (folder / "runtime").string()}, folder);
  std::string opened;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t file = line.find("file=");
    if (file != std::string::npos) opened += line.substr(file + 5, line.find(' ', file) - file - 5) + "\n";
  }
  return opened;
}

// The loader finds every library at its first try, for the programs and the modules they open:
// the resident library by its path from the program's folder (a module gets the one loaded),
// the system's from its cache, none by trying the subfolders of a library path one after the
// other ("trying file=" lines, LD_DEBUG=libs).
TEST(ProgramLinking, LoaderFindsEachLibraryAtTheFirstTry) {
  TempDir dir;
  ASSERT_EQ(
      runTypewarp({builtFile("layouts/TYPEWARP.KBD").string()}, {"XDG_RUNTIME_DIR=" + dir.path().string()}).status, 0);
  const std::pair<const char*, const char*> RUNS[] = {
      {"bin/typewarp", "/Status"}, {"bin/typewarp", "/View"}, {"bin/typewarp-shell", "--help"}};
  for (const auto& [program, argument] : RUNS) {
    const ProcessResult run =
        runProgram(builtFile(program), {argument}, {"LD_DEBUG=libs", "XDG_RUNTIME_DIR=" + dir.path().string()});
    std::istringstream lines(run.err);
    int tries = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tried = line.find("trying file=");
      if (tried == std::string::npos) continue;
      ++tries;
      EXPECT_TRUE(std::filesystem::exists(line.substr(tried + 12))) << program << " " << argument << ": " << line;
    }
    EXPECT_GT(tries, 0) << program << " " << argument << ": " << run.err;
  }
}

// The commands that only load or report the state (a prompt's indicator among them) open no
// terminal library, no libxkbcommon, neither module and no shared C++ runtime (the programs and
// the resident library link it in); /View and a layout read from the
// system's XKB data do.
TEST(ProgramLinking, LightCommandsOpenNoTerminalLibraryNorXkb) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' build links the shared C++ runtime, and its instrumented objects keep the
  // libraries they reference; what a light command opens is a matter of the release build.
  GTEST_SKIP() << "start-up libraries are checked in the release build";
#endif
  TempDir dir;
  std::filesystem::create_directory(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  std::filesystem::copy_file(builtFile("layouts/TYPEWARP.KBD"), dir / "x.kbd");
  std::filesystem::copy_file(builtFile("layouts/typewarp.layout"), dir / "x.layout");
  const std::vector<std::pair<const char*, std::vector<std::string>>> light = {
      {"bin/typewarp", {"x.kbd"}},
      {"bin/typewarp", {"x.layout"}},
      {"bin/typewarp", {"/Status"}},
      {"bin/typewarp", {"/Toggle"}},
      {"bin/typewarp", {"/Kill"}},
      {"bin/typewarp", {"--help"}},
      {"bin/typewarp-shell", {"--indicator"}},
      {"bin/typewarp-shell", {"--indicator=RU"}},
  };
  constexpr const char* HEAVY[] = {"libtermkey",          "libunibilium", "libxkbcommon", "libtypewarp-draw",
                                   "libtypewarp-session", "libxcb",       "libstdc++"};
  for (const auto& [program, arguments] : light) {
    const std::string opened = openedLibraries(program, arguments, dir.path());
    EXPECT_NE(opened.find("libtypewarp.so"), std::string::npos) << program << " " << arguments[0] << ": " << opened;
    for (const char* library : HEAVY) {
      EXPECT_EQ(opened.find(library), std::string::npos) << program << " " << arguments[0] << ": " << opened;
    }
  }
  // What draws or reads XKB data opens them when it runs.
  ASSERT_EQ(
      runProgram(builtFile("bin/typewarp"), {"x.kbd"}, {"XDG_RUNTIME_DIR=" + (dir / "runtime").string()}, dir.path())
          .status,
      0);
  const std::string view = openedLibraries("bin/typewarp", {"/View"}, dir.path());
  EXPECT_NE(view.find("libtypewarp-draw.so"), std::string::npos) << view;
  EXPECT_NE(view.find("libtermkey"), std::string::npos) << view;
  const std::string xkb = openedLibraries("bin/typewarp", {"ru"}, dir.path());
  EXPECT_NE(xkb.find("libxkbcommon"), std::string::npos) << xkb;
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
