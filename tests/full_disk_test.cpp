// Every program writing on a full disk (a small tmpfs, filled, in a mount namespace of this
// process): the file it would replace keeps its bytes, the user is told why, and the exit status
// says it failed, also for what goes to standard output through a redirection.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_SPACE = "No space left on device";

// A tmpfs of 64 KiB at dir/full, seen by this process and its children only.
bool mountSmallDisk(const fs::path& mountPoint) {
  fs::create_directory(mountPoint);
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("typewarp-full", mountPoint.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Writes a file until the disk takes no more.
void fillDisk(const fs::path& mountPoint) {
  std::ofstream filler(mountPoint / "filler", std::ios::binary);
  const std::string block(1024, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(FullDisk, EveryWriterKeepsTheOldFileAndSaysWhy) {
  TempDir dir;
  const fs::path disk = dir / "full";
  NEED_OR_SKIP(mountSmallDisk(disk), std::string("needs root to mount a tmpfs: ") + std::strerror(errno));
  const std::string layoutTool = quoted(builtFile("bin/typewarp-layout"));
  const std::string typewarp = quoted(builtFile("bin/typewarp"));
  const std::string shell = quoted(builtFile("bin/typewarp-shell"));
  fs::create_directory(dir / "run");
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                                "XDG_CONFIG_HOME=" + (disk / "config").string()};
  const auto run = [&](const std::string& command) {
    return runProgram("/bin/sh", {"-c", command}, environment, disk);
  };
  // While there is room: a layout file, a source, an installed layout, a loaded layout.
  fs::copy_file(builtFile("layouts/DE.KBD"), disk / "DE.KBD");
  fs::copy_file(builtFile("layouts/DE.KBD"), disk / "OUT.KBD");
  ASSERT_EQ(run(layoutTool + " new mine.layout").status, 0);
  ASSERT_EQ(run(layoutTool + " install DE.KBD tw-de").status, 0);
  ASSERT_EQ(run(typewarp + " DE.KBD").status, 0);
  const std::vector<fs::path> kept = {disk / "OUT.KBD", disk / "mine.layout",
                                      disk / "config" / "xkb" / "symbols" / "tw-de",
                                      disk / "config" / "xkb" / "rules" / "evdev.xml"};
  std::vector<std::string> before;
  for (const fs::path& file : kept) before.push_back(readFileBytes(file));
  fillDisk(disk);

  struct Case {
    const char* what;
    std::string command;
    std::string says;  // on standard error, besides the reason
  };
  const Case cases[] = {
      {"build over a layout file", layoutTool + " build --drop mine.layout OUT.KBD", "cannot write OUT.KBD"},
      {"new over a source", layoutTool + " new --force mine.layout", "cannot write mine.layout"},
      {"install over an installed layout", layoutTool + " install OUT.KBD tw-de", "cannot write"},
      {"to-xkb into a file", layoutTool + " to-xkb DE.KBD > out.xkb",
       "typewarp-layout: cannot write to standard output"},
      {"/Status into a file", typewarp + " /Status > status.txt", "typewarp: cannot write to standard output"},
      {"/View into a file", typewarp + " /View > view.txt", "typewarp: cannot write to standard output"},
      {"the indicator into a file", shell + " --indicator > indicator.txt",
       "typewarp-shell: cannot write to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = run(c.command);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(NO_SPACE), std::string::npos) << result.err;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(readFileBytes(kept[i]), before[i]) << kept[i];
  }
}

// The editor's save of a layout file on a full disk: refused with the reason, the file whole, the
// editor open with the edits; Retry once there is room saves them.
TEST(FullDisk, EditorKeepsTheEditsAndSavesOnceThereIsRoom) {
  NEED_OR_SKIP(tmuxAvailable(), "needs tmux");
  TempDir dir;
  const fs::path disk = dir / "full";
  NEED_OR_SKIP(mountSmallDisk(disk), std::string("needs root to mount a tmpfs: ") + std::strerror(errno));
  fs::copy_file(builtFile("layouts/DE.KBD"), disk / "ed.kbd");
  const std::string before = readFileBytes(disk / "ed.kbd");
  fillDisk(disk);
  const std::string command =
      "cd " + quoted(disk) + " && " + quoted(builtFile("bin/typewarp")) + " /Edit ed.kbd; echo \"status=$?\"";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Layout Editor")) << session.capture();
  session.sendKeys({"Right", "Space", "Escape"});
  ASSERT_TRUE(session.waitFor("Do you want to save the changes?")) << session.capture();
  session.sendKeys({"y"});
  // The reason's row is drawn before the row below it.
  ASSERT_TRUE(session.waitForAll({std::string(NO_SPACE) + ".", "Your changes are kept."})) << session.capture();
  EXPECT_EQ(readFileBytes(disk / "ed.kbd"), before);

  fs::remove(disk / "filler");
  session.sendKeys({"r"});
  ASSERT_TRUE(session.waitFor("status=0")) << session.capture();
  const std::string after = readFileBytes(disk / "ed.kbd");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
}

}  // namespace
