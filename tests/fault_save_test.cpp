// Saving a layout under faults: writes that fail at every byte count (a file size limit), a full
// disk (a small tmpfs), and the process killed with SIGKILL in the middle of saves. The layout
// file must always hold either its old 306 bytes or the new 306 bytes, and a failed save must
// say so. Each save runs in a child process, since a failed save ends its process.
//
// TYPEWARP_FAULT_KILLS sets the number of SIGKILL rounds (default 300).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int SAVED = 0;
constexpr int REPORTED_FAILURE = 1;
constexpr int NOT_POSSIBLE_HERE = 77;

// Two layouts that differ in every byte of the table and in the settings.
std::string layoutBytes(char fill) {
  std::string bytes(LAYOUT_FILE_SIZE, fill);
  bytes[FILE_ALTUPPER] = fill == 'A' ? 0 : 1;
  bytes[FILE_SWITCH_SHIFTS] = fill == 'A' ? 0x04 : 0x03;
  bytes[FILE_SWITCH_SCAN] = fill == 'A' ? 0x3F : 0x58;
  return bytes;
}

// What a save of `layout` under `path` writes: the name field is the first 14 characters of the
// file's own name (without its folder).
std::string savedAs(std::string layout, const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  std::memset(layout.data(), 0, LAYOUT_NAME_SIZE);
  std::memcpy(layout.data(), name.data(), std::min(name.size(), LAYOUT_NAME_CHARS));
  return layout;
}

void useForSave(LayoutSession& session, const std::string& path, const std::string& layout) {
  setLayoutFileName(session, path.c_str());
  std::memcpy(&session.workHeader, layout.data(), sizeof session.workHeader);
  std::memcpy(&session.workKeyTable, layout.data() + sizeof session.workHeader, sizeof session.workKeyTable);
}

struct SaveRun {
  int status = -1;  // exit status, -1 when ended by a signal
  std::string err;
};

// Saves `layout` under `path` in a child process; `beforeSave` runs in the child first. Standard
// error goes through a pipe, which a file size limit does not cut.
SaveRun saveInChild(const std::string& path, const std::string& layout, const std::function<void()>& beforeSave = {}) {
  int err[2];
  if (pipe(err) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    dup2(err[1], 2);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    LayoutSession session;
    useForSave(session, path, layout);
    if (beforeSave) beforeSave();
    runAsCommand([&] { saveLayout(session); });
    std::fflush(nullptr);
    _exit(SAVED);
  }
  close(err[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  SaveRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  return run;
}

// Names in a folder other than `keep`: what a save left behind.
std::string strayFiles(const fs::path& folder, const std::string& keep) {
  std::string stray;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != keep) stray += entry.path().filename().string() + " ";
  }
  return stray;
}

void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of ending us
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(SaveUnderFaults, WritesFailingAtEveryByteCountKeepTheOldFile) {
  TempDir dir;
  const std::string path = (dir / "faults.kbd").string();
  const std::string oldBytes = layoutBytes('A');
  const std::string newBytes = savedAs(layoutBytes('B'), path);
  const std::string message = "Incorrect file: " + path + ".\nFile too large.\n";

  for (rlim_t limit = 0; limit <= LAYOUT_FILE_SIZE; ++limit) {
    SCOPED_TRACE("writes fail after " + std::to_string(limit) + " bytes");
    writeFileBytes(path, oldBytes);
    const SaveRun run = saveInChild(path, layoutBytes('B'), [limit] { limitFileSize(limit); });
    const bool fits = limit >= LAYOUT_FILE_SIZE;
    EXPECT_EQ(run.status, fits ? SAVED : REPORTED_FAILURE);
    EXPECT_EQ(run.err, fits ? "" : message);
    EXPECT_EQ(readFileBytes(path), fits ? newBytes : oldBytes);
    EXPECT_EQ(strayFiles(dir.path(), "faults.kbd"), "");
  }
}

// Where no copy can be made beside the file (a folder the user cannot write), the file is
// rewritten in place: a write that fails there cannot keep the old content, but it is reported.
TEST(SaveUnderFaults, InPlaceRewriteReportsEveryFailedWrite) {
  TempDir dir;
  const fs::path folder = dir / "locked";
  fs::create_directory(folder);
  const std::string path = (folder / "faults.kbd").string();
  const std::string newBytes = savedAs(layoutBytes('B'), path);
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();  // as root, save as an ordinary user
  chmod(dir.path().c_str(), 0755);
  chmod(folder.c_str(), 0555);

  int truncated = 0;
  for (rlim_t limit = 0; limit <= LAYOUT_FILE_SIZE; ++limit) {
    SCOPED_TRACE("writes fail after " + std::to_string(limit) + " bytes");
    chmod(folder.c_str(), 0755);
    writeFileBytes(path, layoutBytes('A'));
    if (chown(path.c_str(), user, user) != 0 && geteuid() == 0) FAIL() << "cannot hand the file to uid " << user;
    chmod(folder.c_str(), 0555);
    const SaveRun run = saveInChild(path, layoutBytes('B'), [limit, user] {
      if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(NOT_POSSIBLE_HERE);
      limitFileSize(limit);
    });
    if (run.status == NOT_POSSIBLE_HERE) GTEST_SKIP() << "cannot act as an ordinary user here";
    const bool fits = limit >= LAYOUT_FILE_SIZE;
    EXPECT_EQ(run.status, fits ? SAVED : REPORTED_FAILURE);
    const std::string after = readFileBytes(path);
    EXPECT_EQ(run.err, fits ? "" : "Incorrect file: " + path + ".\nFile too large.\n");
    if (fits) {
      EXPECT_EQ(after, newBytes);
    }
    truncated += after.size() != LAYOUT_FILE_SIZE;
  }
  chmod(folder.c_str(), 0755);
  RecordProperty("in_place_truncated", truncated);
  std::printf("in place: %d of %zu failed saves left a file of another size than 306 bytes\n", truncated,
              LAYOUT_FILE_SIZE);
}

// Mounts of our own: a mount namespace, inside a user namespace when we are not allowed one alone.
bool privateMounts() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const uid_t user = geteuid();
  const gid_t group = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  writeFileBytes("/proc/self/setgroups", "deny");
  writeFileBytes("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
  writeFileBytes("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
  return true;
}

// A tmpfs of two pages in a mount namespace of a child, filled up: the save's first write fails.
TEST(SaveUnderFaults, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const fs::path mountPoint = dir / "small";
  fs::create_directory(mountPoint);
  const std::string path = (mountPoint / "full.kbd").string();
  const fs::path report = dir / "report";

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!privateMounts()) _exit(NOT_POSSIBLE_HERE);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("typewarp-full", mountPoint.c_str(), "tmpfs", 0, "size=8k") != 0) {
      _exit(NOT_POSSIBLE_HERE);
    }
    writeFileBytes(path, layoutBytes('A'));
    {
      std::ofstream filler(mountPoint / "filler", std::ios::binary);
      const std::string page(4096, 'x');
      for (int i = 0; i < 4 && filler.write(page.data(), page.size()); ++i) filler.flush();
    }
    const SaveRun run = saveInChild(path, layoutBytes('B'));
    std::ofstream out(report, std::ios::binary);
    out << run.status << "\n"
        << (readFileBytes(path) == layoutBytes('A') ? "old" : "changed") << "\n"
        << strayFiles(mountPoint, "full.kbd") << "\n"
        << run.err;
    out.close();
    umount(mountPoint.c_str());
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus));
  if (WEXITSTATUS(wstatus) == NOT_POSSIBLE_HERE) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::ifstream in(report);
  std::string status, content, stray, err, why;
  std::getline(in, status);
  std::getline(in, content);
  std::getline(in, stray);
  std::getline(in, err);
  std::getline(in, why);
  EXPECT_EQ(status, std::to_string(REPORTED_FAILURE));
  EXPECT_EQ(content, "old");
  EXPECT_EQ(stray, "filler ");
  EXPECT_EQ(err, "Incorrect file: " + path + ".");
  EXPECT_EQ(why, "No space left on device.");
}

// A child saves two layouts in turn without pause; it is killed at random moments. After every
// kill the file must be one of the two layouts, whole.
TEST(SaveUnderFaults, KilledInTheMiddleOfSavesLeavesOneWholeLayout) {
  const char* rounds = std::getenv("TYPEWARP_FAULT_KILLS");
  const int kills = rounds != nullptr ? std::atoi(rounds) : 300;
  TempDir dir;
  const std::string path = (dir / "killed.kbd").string();
  const std::string first = savedAs(layoutBytes('A'), path);
  const std::string second = savedAs(layoutBytes('B'), path);
  std::mt19937 random(7);
  int sawFirst = 0, sawSecond = 0, leftovers = 0;

  for (int round = 0; round < kills; ++round) {
    writeFileBytes(path, first);
    std::fflush(nullptr);
    // The child says when its first save is complete; every other round is killed only after it,
    // so that kills after a completed save happen however slow the disk is.
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(saved[0]);
      LayoutSession session;
      for (bool useSecond = true;; useSecond = !useSecond) {
        useForSave(session, path, layoutBytes(useSecond ? 'B' : 'A'));
        saveLayout(session);
        if (saved[1] >= 0 && write(saved[1], "s", 1) == 1) {
          close(saved[1]);
          saved[1] = -1;
        }
      }
    }
    close(saved[1]);
    char mark;
    const int pause = std::uniform_int_distribution<int>(0, 4000)(random);
    if (round % 2 == 1) {
      ASSERT_EQ(read(saved[0], &mark, 1), 1) << "the child's first save did not end";
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }
    close(saved[0]);
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the saving child ended on its own in round " << round;

    const std::string after = readFileBytes(path);
    ASSERT_TRUE(after == first || after == second)
        << "round " << round << ": the file holds " << after.size() << " bytes of neither layout";
    (after == first ? sawFirst : sawSecond)++;
    // A staged copy whose save was cut off (never the layout file itself) stays until the next
    // save in the folder, that of the next round, removes it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path() != path) ++leftovers;
    }
  }
  EXPECT_GT(sawSecond, 0) << "no kill came after a completed save";
  EXPECT_EQ(saveInChild(path, layoutBytes('B')).status, SAVED);
  EXPECT_EQ(strayFiles(dir.path(), "killed.kbd"), "");
  RecordProperty("kills", kills);
  RecordProperty("old_layout", sawFirst);
  RecordProperty("new_layout", sawSecond);
  RecordProperty("staged_copies_left", leftovers);
  std::printf(
      "kills: %d, file held the first layout %d times, the second %d times, %d staged copies seen after a kill\n",
      kills, sawFirst, sawSecond, leftovers);
}

}  // namespace
