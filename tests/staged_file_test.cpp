// The one staged writer, for all its callers (the editor's save, typewarp-layout's files): writes
// failing at every byte count in both ways of finding the file, and what it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/pty.h"
#include "platform/staged_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int COMMITTED = 0;
constexpr int REFUSED = 1;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Names in the folder other than those kept: what a write left behind.
std::string strayFiles(const fs::path& folder, const std::vector<std::string>& keep) {
  std::string stray;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) stray += name + " ";
  }
  return stray;
}

// Writes bytes to path in a child whose files may grow to limit bytes only; the child's status.
int writeInChild(const std::string& path, const std::string& bytes, const HeldFile* held, rlim_t limit) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending us
    const rlimit fileSize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    StagedFile file;
    StageOptions options;
    options.held = held;
    _exit(file.open(path, options) && file.write(bytes.data(), bytes.size()) && file.commit() ? COMMITTED : REFUSED);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// At every byte count the file holds its old bytes or its new ones, keeps its mode, and nothing
// else is left in its folder: for a held file, and for a file reached through a symbolic link.
TEST(StagedFile, WritesFailingAtEveryByteCountKeepTheOldFile) {
  TempDir dir;
  const fs::path target = dir / "target";
  const std::string oldBytes(200, 'o');
  const std::string newBytes(200, 'n');
  fs::create_symlink("target", dir / "link");
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held file" : "through a link");
    for (rlim_t limit = 0; limit <= newBytes.size(); ++limit) {
      SCOPED_TRACE("writes fail after " + std::to_string(limit) + " bytes");
      writeFileBytes(target, oldBytes);
      fs::permissions(target, fs::perms(0640));
      HeldFile hold;
      const int fd = open(target.c_str(), O_RDONLY);
      ASSERT_TRUE(hold.hold(fd, (dir / "link").c_str()));
      close(fd);
      const int status = writeInChild((dir / "link").string(), newBytes, held ? &hold : nullptr, limit);
      const bool fits = limit >= newBytes.size();
      EXPECT_EQ(status, fits ? COMMITTED : REFUSED);
      EXPECT_EQ(readFileBytes(target), fits ? newBytes : oldBytes);
      EXPECT_EQ(modeOf(target), 0640u);
      EXPECT_TRUE(fs::is_symlink(dir / "link"));
      EXPECT_EQ(strayFiles(dir.path(), {"target", "link"}), "");
    }
  }
}

TEST(StagedFile, RefusesWhatItMayNotReplace) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // makes the file "f" in the folder given
    bool create;
    StageRefusal refusal;
    const char* reason;
  };
  const auto file = [](mode_t mode) {
    return [mode](const fs::path& f) {
      writeFileBytes(f, "old");
      fs::permissions(f, fs::perms(mode));
    };
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, false, StageRefusal::MISSING, "it does not exist"},
      {"read-only", file(0444), true, StageRefusal::READ_ONLY, "it is read-only"},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, true, StageRefusal::NOT_REGULAR,
       "it is not a regular file"},
      {"a FIFO", [](const fs::path& f) { mkfifo(f.c_str(), 0600); }, true, StageRefusal::NOT_REGULAR,
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir / "f");
    StagedFile staged;
    StageOptions options;
    options.create = c.create;
    EXPECT_FALSE(staged.open((dir / "f").string(), options));
    EXPECT_EQ(staged.refusal(), c.refusal);
    EXPECT_EQ(staged.reason(), c.reason);
    EXPECT_EQ(strayFiles(dir.path(), {"f"}), "");
  }
  // Made when missing and allowed to: mode 0666 less the umask.
  TempDir dir;
  const mode_t mask = umask(022);
  StagedFile made;
  StageOptions options;
  options.create = true;
  EXPECT_TRUE(made.open((dir / "new").string(), options) && made.write("x", 1) && made.commit());
  umask(mask);
  EXPECT_EQ(readFileBytes(dir / "new"), "x");
  EXPECT_EQ(modeOf(dir / "new"), 0644u);
}

}  // namespace

namespace {

constexpr uid_t OTHER_USER = 12345;

// A symbolic link at link to target, owned by uid.
void plantLink(const fs::path& target, const fs::path& link, uid_t uid) {
  fs::create_symlink(target, link);
  ASSERT_EQ(lchown(link.c_str(), uid, uid), 0) << link;
}

// What another user may plant in a folder of theirs on the way to a file this user writes (an
// XDG folder, a trace file named in a variable): a link at its end, to a file of ours or to a
// name not taken yet, a linked folder on the way, and a link of ours whose target passes through
// theirs. Neither the staged writer (install, build and the other commands) nor a new private
// file (typewarp-shell's trace) goes through one: each refuses, naming the link, and our file
// stays as it was, no file is made. A link of ours or root's is followed as before.
TEST(ForeignLinks, NoWriterGoesThroughAnotherUsersSymbolicLink) {
  NEED_OR_SKIP(geteuid() == 0, "needs root to plant links as another user");
  struct Case {
    const char* what;
    std::function<void(const fs::path& shared, const fs::path& ours)> plant;
    const char* path;  // written, below the shared folder
    const char* link;  // the link named in the refusal, below the shared folder
  };
  const Case cases[] = {
      {"link at the end to a file of ours",
       [](const fs::path& shared, const fs::path& ours) { plantLink(ours / "file", shared / "out", OTHER_USER); },
       "out", "out"},
      {"link at the end to a name not taken",
       [](const fs::path& shared, const fs::path& ours) { plantLink(ours / "made", shared / "out", OTHER_USER); },
       "out", "out"},
      {"linked folder on the way",
       [](const fs::path& shared, const fs::path& ours) { plantLink(ours, shared / "folder", OTHER_USER); },
       "folder/made", "folder"},
      {"our link through theirs",
       [](const fs::path& shared, const fs::path& ours) {
         plantLink(ours, shared / "theirs", OTHER_USER);
         plantLink(shared / "theirs" / "made", shared / "mine", geteuid());
       },
       "mine", "theirs"},
  };
  using Writer = std::function<std::string(const std::string& path)>;  // the reason of a refusal
  const std::pair<const char*, Writer> writers[] = {
      {"staged writer",
       [](const std::string& path) {
         StagedFile staged;
         StageOptions options;
         options.create = true;
         if (staged.open(path, options) && staged.write("new", 3) && staged.commit()) return std::string();
         EXPECT_EQ(staged.refusal(), StageRefusal::FOREIGN_LINK);
         return staged.reason();
       }},
      {"private file",
       [](const std::string& path) {
         std::string error;
         const int fd = createPrivateFile(path, error);
         if (fd >= 0) close(fd);
         return fd >= 0 ? std::string() : error;
       }},
  };
  for (const auto& [writerName, write] : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writerName) + ": " + c.what);
      TempDir shared;
      TempDir ours;
      writeFileBytes(ours / "file", "old");
      c.plant(shared.path(), ours.path());
      const std::string link = (shared / c.link).string() + " (uid " + std::to_string(OTHER_USER) + ")";
      EXPECT_EQ(write((shared / c.path).string()), "it is reached through a symbolic link of another user, " + link);
      EXPECT_EQ(readFileBytes(ours / "file"), "old");
      EXPECT_EQ(strayFiles(ours.path(), {"file"}), "");
    }
    // Root's links and our own are followed.
    TempDir shared;
    TempDir ours;
    plantLink(ours.path(), shared / "folder", 0);
    EXPECT_EQ(write((shared / "folder" / "made").string()), "") << writerName;
    EXPECT_TRUE(fs::exists(ours / "made"));
  }
}

}  // namespace
