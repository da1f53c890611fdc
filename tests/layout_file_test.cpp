// Layout files: reading into the library's records and the editor's copies, saving back, and
// the way each failure is reported.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "resident/typewarp_resident.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

// A layout file with a value in every field that a careless copy would disturb.
std::string sampleLayout() {
  std::string bytes("Sample\0\0\0\0\0\0\0\0\0", 15);  // name: "Sample", zero-filled to 15 bytes
  bytes += '\x07';                                    // altUpperMode: 7 (reads as Alt+Shift)
  bytes += '\x06';                                    // switchKeyShifts: Ctrl+Shift
  bytes += '\x58';                                    // switchKeyScan: F12
  for (int slot = 0; slot < 48; ++slot) {
    bytes += static_cast<char>(0x80 | slot);          // opaque: never interpreted
    bytes += static_cast<char>(slot % 3);             // capsLock: 0, 1 and the stray value 2
    bytes += static_cast<char>('a' + slot % 26);      // Lower
    bytes += static_cast<char>('A' + slot % 26);      // Upper
    bytes += static_cast<char>(0x01 + slot);          // Alt: control codes from a file pass through
    bytes += static_cast<char>(slot % 4 ? 0xC0 : 0);  // AltUpper: 0 is no character
  }
  return bytes;
}

// An anchored regular expression matching text exactly.
std::string exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

std::string fileHeader(const std::string& bytes) { return bytes.substr(0, sizeof(LayoutHeader)); }

std::string bytesOf(const void* record, std::size_t size) {
  return std::string(static_cast<const char*>(record), size);
}

// Leftover staged copies in a folder.
int stagedCopies(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".typewarp-", 0) == 0) ++count;
  }
  return count;
}

// Drops to an unprivileged user; only in a child process of a death test.
void becomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(99);
}

// A console that says when it is put back, so the order of restore and message can be seen.
class RecordingConsole : public MemoryConsole {
 public:
  void restore() override { std::fputs("[restored]", stderr); }
};

class LayoutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }
  // Writes bytes to name and makes it the current layout file.
  void useFile(const std::string& name, const std::string& bytes) {
    writeFileBytes(name, bytes);
    setLayoutFileName(session, name.c_str());
  }

  TempDir dir_;
  fs::path previous_;
  LayoutSession session;  // the file worked on and the working copies
};

TEST_F(LayoutFileTest, LoadToResidentCopiesBothHalvesUnchanged) {
  useFile("any.kbd", sampleLayout());
  loadLayoutToResident(session);
  EXPECT_EQ(bytesOf(sharedHeader, sizeof(LayoutHeader)) + bytesOf(sharedTable, sizeof(KeyTable)), sampleLayout());
  EXPECT_EQ(static_cast<void*>(sharedHeader), static_cast<void*>(V1));
  EXPECT_EQ(static_cast<void*>(sharedTable), static_cast<void*>(V2));
}

TEST_F(LayoutFileTest, LoadForEditFillsAllCopiesFromFirst306Bytes) {
  useFile("long.kbd", sampleLayout() + "X");  // 307 bytes: the editor reads no size
  loadLayoutForEdit(session);
  EXPECT_EQ(bytesOf(&session.workHeader, sizeof session.workHeader), fileHeader(sampleLayout()));
  EXPECT_EQ(bytesOf(&session.loadedKeyTable, sizeof session.loadedKeyTable), sampleLayout().substr(FILE_KEY_TABLE));
  EXPECT_EQ(bytesOf(&session.workKeyTable, sizeof session.workKeyTable), sampleLayout().substr(FILE_KEY_TABLE));
}

// A bare name missing from the current folder: the load takes the bundled layout (here the build
// tree's, found from the test program's folder beside bin/); the editor opens exactly that name.
TEST_F(LayoutFileTest, OnlyTheLoadFindsBundledLayouts) {
  setLayoutFileName(session, "DE.KBD");
  loadLayoutToResident(session);
  EXPECT_EQ(bytesOf(sharedHeader, sizeof(LayoutHeader)) + bytesOf(sharedTable, sizeof(KeyTable)),
            readFileBytes(builtFile("layouts/DE.KBD")));
  EXPECT_EXIT(runAsCommand([&] { loadLayoutForEdit(session); }), ::testing::ExitedWithCode(1),
              exactly("Cannot open DE.KBD.\n" + editorNeedsFileHint("DE.KBD --from DE.KBD")));
}

enum class Routine { Resident, Edit };

struct LoadRefusal {
  const char* what;
  Routine routine;
  std::function<void(const fs::path&)> make;  // creates the file "f.kbd"
  std::string message;
};

void fileOfSize(const fs::path& file, std::uintmax_t size) {
  writeFileBytes(file, sampleLayout().substr(0, std::min<std::uintmax_t>(size, 306)));
  fs::resize_file(file, size);
}

TEST_F(LayoutFileTest, LoadRefusalsEndWithMessageAndStatus1) {
  const auto sized = [](std::uintmax_t size) { return [size](const fs::path& f) { fileOfSize(f, size); }; };
  const auto nothing = [](const fs::path&) {};
  const auto folder = [](const fs::path& f) { fs::create_directory(f); };
  const LoadRefusal cases[] = {
      {"empty", Routine::Resident, sized(0), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"17 bytes", Routine::Resident, sized(17), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"305 bytes", Routine::Resident, sized(305), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"307 bytes", Routine::Resident, sized(307), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      // A size that would read as 306 if it were cut to 32 bits.
      {"4 GiB + 306 bytes", Routine::Resident, sized((std::uintmax_t{1} << 32) + 306),
       "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"missing", Routine::Resident, nothing,
       "Cannot open f.kbd.\n" + noBundledLayoutHint("fi, fr", false, "fi, fo, fr")},
      {"a folder", Routine::Resident, folder, "Cannot open f.kbd.\nNot a regular file.\n"},
      {"empty", Routine::Edit, sized(0), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"17 bytes", Routine::Edit, sized(17), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"305 bytes", Routine::Edit, sized(305), "Incorrect file: f.kbd.\n" + NOT_A_LAYOUT_HINT},
      {"missing", Routine::Edit, nothing, "Cannot open f.kbd.\n" + editorNeedsFileHint("f.kbd")},
      {"a folder", Routine::Edit, folder, "Cannot open f.kbd.\nNot a regular file.\n"},
  };
  for (const LoadRefusal& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.routine == Routine::Resident ? " (load)" : " (edit)"));
    fs::remove_all("f.kbd");
    c.make("f.kbd");
    setLayoutFileName(session, "f.kbd");
    if (c.routine == Routine::Resident) {
      EXPECT_EXIT(runAsCommand([&] { loadLayoutToResident(session); }), ::testing::ExitedWithCode(1),
                  exactly(c.message));
    } else {
      EXPECT_EXIT(runAsCommand([&] { loadLayoutForEdit(session); }), ::testing::ExitedWithCode(1), exactly(c.message));
    }
  }
}

TEST_F(LayoutFileTest, FailureRestoresConsoleBeforeMessage) {
  RecordingConsole console;
  Console* previous = installConsole(&console);
  setLayoutFileName(session, "missing.kbd");
  EXPECT_EXIT(runAsCommand([&] { loadLayoutForEdit(session); }), ::testing::ExitedWithCode(1),
              "^\\[restored\\]Cannot open missing\\.kbd\\.\n");
  installConsole(previous);
}

// Names with a folder: the hint says why the open failed; the bundled layouts are not searched.
TEST_F(LayoutFileTest, OpenFailuresSayWhy) {
  writeFileBytes("plain", "not a folder");
  const std::pair<const char*, const char*> cases[] = {
      {"nowhere/f.kbd", "Cannot open nowhere/f.kbd.\nNo such file.\n"},
      {"plain/f.kbd", "Cannot open plain/f.kbd.\nNo such file.\n"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    setLayoutFileName(session, name);
    EXPECT_EXIT(runAsCommand([&] { loadLayoutToResident(session); }), ::testing::ExitedWithCode(1), exactly(message));
  }
}

struct NameCase {
  std::string fileName;
  std::string nameField;  // bytes 0..14 of the saved header
};

TEST_F(LayoutFileTest, SaveNamesLayoutAfterFileAndKeepsEverythingElse) {
  const NameCase cases[] = {
      {"TYPEWARP.KBD", std::string("TYPEWARP.KBD\0\0\0", 15)},
      {"abcdefghijklmnopqrst", std::string("abcdefghijklmn\0", 15)},
      // UTF-8 names are stored in code page 850; a character it lacks becomes '?'.
      {"Größe.kbd", std::string("Gr\x94\xE1"
                                "e.kbd\0\0\0\0\0\0",
                                15)},
      {"日本.kbd", std::string("??.kbd\0\0\0\0\0\0\0\0\0", 15)},
      // The file's own name, never its folder.
      {"sub/MY.KBD", std::string("MY.KBD\0\0\0\0\0\0\0\0\0", 15)},
  };
  fs::create_directory("sub");
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.fileName);
    useFile(c.fileName, sampleLayout() + "tail");
    loadLayoutForEdit(session);
    session.workHeader.altUpperMode = ALTUPPER_CTRL;
    session.workKeyTable.keys[5].chars[0] = 0xE9;
    saveLayout(session);

    std::string expected = sampleLayout();
    expected.replace(0, 15, c.nameField);
    expected[FILE_ALTUPPER] = static_cast<char>(ALTUPPER_CTRL);
    expected[fileChar(5, KEYTYPE_LOWER)] = '\xE9';
    EXPECT_EQ(readFileBytes(c.fileName), expected);  // 306 bytes: the tail is gone
  }
  EXPECT_EQ(stagedCopies("."), 0);
}

TEST_F(LayoutFileTest, SaveKeepsModeAndReplacesTargetOfSymbolicLink) {
  fs::create_directory("real");
  writeFileBytes("real/target.kbd", sampleLayout());
  fs::permissions("real/target.kbd", fs::perms(0640));
  fs::create_symlink("real/target.kbd", "link.kbd");
  setLayoutFileName(session, "link.kbd");
  loadLayoutForEdit(session);
  session.workKeyTable.keys[0].chars[0] = 'q';
  saveLayout(session);

  EXPECT_TRUE(fs::is_symlink("link.kbd"));
  EXPECT_EQ(fs::status("real/target.kbd").permissions(), fs::perms(0640));
  const std::string saved = readFileBytes("real/target.kbd");
  EXPECT_EQ(saved.substr(0, 15), std::string("link.kbd\0\0\0\0\0\0\0", 15));
  EXPECT_EQ(saved[fileChar(0, KEYTYPE_LOWER)], 'q');
  EXPECT_EQ(stagedCopies("."), 0);
  EXPECT_EQ(stagedCopies("real"), 0);
}

// The message says why after the failure's own line.
TEST_F(LayoutFileTest, SaveRefusedWhenFileCannotBeOpenedForWrite) {
  struct Case {
    const char* what;
    std::function<void()> spoil;  // after loading "f.kbd" for edit
    const char* why;
  };
  const Case cases[] = {
      {"read-only file", [] { fs::permissions("f.kbd", fs::perms(0444)); }, "It is read-only.\n"},
      {"removed since loading", [] { fs::remove("f.kbd"); }, "It does not exist.\n"},
      {"replaced by a folder",
       [] {
         fs::remove("f.kbd");
         fs::create_directory("f.kbd");
       },
       "It is not a regular file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("f.kbd");
    useFile("f.kbd", sampleLayout());
    loadLayoutForEdit(session);
    c.spoil();
    const bool existed = fs::is_regular_file("f.kbd");
    EXPECT_EXIT(runAsCommand([&] { saveLayout(session); }), ::testing::ExitedWithCode(1),
                exactly(std::string("Cannot open f.kbd for write\n") + c.why));
    EXPECT_EQ(fs::is_regular_file("f.kbd"), existed);  // never created
    if (existed) {
      EXPECT_EQ(readFileBytes("f.kbd"), sampleLayout());
    }
  }
}

TEST_F(LayoutFileTest, FailedWriteKeepsOldContent) {
  useFile("f.kbd", sampleLayout());
  loadLayoutForEdit(session);
  session.workKeyTable.keys[47].chars[3] = 'z';
  // Files may grow to 100 bytes only: the table's write comes up short.
  const auto saveWithSmallFileLimit = [&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    saveLayout(session);
  };
  EXPECT_EXIT(runAsCommand([&] { saveWithSmallFileLimit(); }), ::testing::ExitedWithCode(1),
              exactly("Incorrect file: f.kbd.\nFile too large.\n"));
  EXPECT_EQ(readFileBytes("f.kbd"), sampleLayout());
  EXPECT_EQ(stagedCopies("."), 0);
}

class LayoutFileAsOtherUserTest : public LayoutFileTest {
 protected:
  void SetUp() override {
    NEED_OR_SKIP(geteuid() == 0, "needs root to act as another user");
    LayoutFileTest::SetUp();
    fs::permissions(dir_.path(), fs::perms(0755));
  }
};

TEST_F(LayoutFileAsOtherUserTest, FailedRenameIsReportedAndKeepsOldContent) {
  // A shared sticky folder: the file is writable by all, but only its owner may replace it.
  fs::create_directory("shared");
  fs::permissions("shared", fs::perms(01777));
  useFile("shared/f.kbd", sampleLayout());
  fs::permissions("shared/f.kbd", fs::perms(0666));
  loadLayoutForEdit(session);
  session.workKeyTable.keys[0].capsLock = 1;
  const auto saveAsNobody = [&] {
    becomeNobody();
    saveLayout(session);
    std::exit(0);
  };
  EXPECT_EXIT(runAsCommand([&] { saveAsNobody(); }), ::testing::ExitedWithCode(1),
              exactly("Incorrect file: shared/f.kbd.\nOperation not permitted.\n"));
  EXPECT_EQ(readFileBytes("shared/f.kbd"), sampleLayout());
  EXPECT_EQ(stagedCopies("shared"), 0);
}

TEST_F(LayoutFileAsOtherUserTest, UnreadableFileSaysPermissionDenied) {
  writeFileBytes("f.kbd", sampleLayout());
  fs::permissions("f.kbd", fs::perms(0600));
  setLayoutFileName(session, "f.kbd");
  const auto loadAsNobody = [&] {
    becomeNobody();
    loadLayoutForEdit(session);
    std::exit(0);
  };
  EXPECT_EXIT(runAsCommand([&] { loadAsNobody(); }), ::testing::ExitedWithCode(1),
              exactly("Cannot open f.kbd.\nPermission denied.\n"));
}

TEST_F(LayoutFileAsOtherUserTest, UnwritableFolderRewritesFileInPlace) {
  fs::create_directory("locked");
  useFile("locked/f.kbd", sampleLayout());
  ASSERT_EQ(chown("locked/f.kbd", NOBODY, NOBODY), 0);
  fs::permissions("locked", fs::perms(0555));
  const auto inode = [] {
    struct stat info {};
    stat("locked/f.kbd", &info);
    return info.st_ino;
  };
  const ino_t before = inode();
  loadLayoutForEdit(session);
  session.workKeyTable.keys[1].chars[1] = 'W';
  const auto saveAsNobody = [&] {
    becomeNobody();
    saveLayout(session);
    std::exit(0);
  };
  EXPECT_EXIT(runAsCommand([&] { saveAsNobody(); }), ::testing::ExitedWithCode(0), exactly(""));
  std::string expected = sampleLayout();
  expected.replace(0, 15, std::string("f.kbd\0\0\0\0\0\0\0\0\0\0", 15));
  expected[fileChar(1, KEYTYPE_UPPER)] = 'W';
  EXPECT_EQ(readFileBytes("locked/f.kbd"), expected);
  EXPECT_EQ(inode(), before);
}

}  // namespace

// The save writes the file that was read: a name that another user (who may write the folder)
// turned into a symbolic link to a file of ours, or into another file, is refused and nothing
// is written anywhere.
TEST_F(LayoutFileTest, SaveRefusesWhenTheNameNoLongerNamesTheFileThatWasRead) {
  struct Case {
    const char* what;
    std::function<void()> plant;  // after loading "f.kbd" for edit
  };
  const Case cases[] = {
      {"a symbolic link to the user's own file",
       [] {
         fs::remove("f.kbd");
         fs::create_symlink("victim", "f.kbd");
       }},
      {"another file moved over it",
       [] {
         writeFileBytes("other", "someone else's bytes");
         fs::rename("other", "f.kbd");
       }},
  };
  const std::string refused =
      "Cannot open f.kbd for write\n"
      "f.kbd was replaced since it was read (by another file or a symbolic link); nothing was written.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("f.kbd");
    writeFileBytes("victim", "export PATH=/usr/bin\n");
    useFile("f.kbd", sampleLayout());
    loadLayoutForEdit(session);
    c.plant();
    const std::string planted = fs::is_symlink("f.kbd") ? "" : readFileBytes("f.kbd");
    EXPECT_EXIT(runAsCommand([&] { saveLayout(session); }), ::testing::ExitedWithCode(1), exactly(refused));
    EXPECT_EQ(readFileBytes("victim"), "export PATH=/usr/bin\n");
    if (planted.empty()) {
      EXPECT_TRUE(fs::is_symlink("f.kbd"));
    } else {
      EXPECT_EQ(readFileBytes("f.kbd"), planted);
    }
    EXPECT_EQ(stagedCopies("."), 0);
  }
}

// Another program wrote the loaded file in place (same file, so the held name still names it):
// the save is refused with why, and the other program's bytes stay. Size, time of the last write
// and content are each enough to tell.
TEST_F(LayoutFileTest, SaveRefusedWhenAnotherProgramChangedTheFileSinceItWasRead) {
  const auto keepTime = [](const std::function<void()>& change) {
    const auto time = fs::last_write_time("f");
    change();
    fs::last_write_time("f", time);
  };
  struct Case {
    const char* what;
    bool source;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a line appended to a source", true, [] { std::ofstream("f", std::ios::app) << "\n# OTHER\n"; }},
      {"one byte of a layout file, its size and time kept", false,
       [&] {
         keepTime([] {
           std::fstream file("f", std::ios::in | std::ios::out | std::ios::binary);
           file.seekp(200);
           file.put('#');
         });
       }},
      {"a layout file's time only", false,
       [] { fs::last_write_time("f", fs::last_write_time("f") + std::chrono::seconds(1)); }},
      {"a byte added to a layout file, its time kept", false,
       [&] { keepTime([] { std::ofstream("f", std::ios::app | std::ios::binary) << 'x'; }); }},
  };
  const std::string refused =
      "Cannot open f for write\nf was changed by another program since it was read; nothing was written.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = readFileBytes(sourceFile("layouts/us.layout"));
    useFile("f", c.source ? source : sampleLayout());
    std::string text;
    if (c.source) {
      text = loadSourceForEdit(session, 1 << 20);
    } else {
      loadLayoutForEdit(session);
    }
    c.change();
    const std::string changed = readFileBytes("f");
    std::string refusal;
    EXPECT_FALSE(c.source ? trySaveSourceText(session, text + "# mine\n", refusal) : trySaveLayout(session, refusal));
    EXPECT_EQ(refusal, refused);
    EXPECT_EQ(readFileBytes("f"), changed);
    EXPECT_EQ(stagedCopies("."), 0);
  }
}

// Saved under another name: a new file, never one that exists.
TEST_F(LayoutFileTest, SaveUnderANewNameMakesANewFileOnly) {
  useFile("f.kbd", sampleLayout());
  loadLayoutForEdit(session);
  writeFileBytes("taken.kbd", "someone's");
  std::string refusal;
  setLayoutFileName(session, "taken.kbd");
  EXPECT_FALSE(trySaveLayout(session, refusal, SaveTarget::NEW_FILE));
  EXPECT_EQ(refusal, "Cannot open taken.kbd for write\nFile exists.\n");
  EXPECT_EQ(readFileBytes("taken.kbd"), "someone's");

  setLayoutFileName(session, "new.kbd");
  ASSERT_TRUE(trySaveLayout(session, refusal, SaveTarget::NEW_FILE)) << refusal;
  std::string expected = sampleLayout();
  expected.replace(0, 15, std::string("new.kbd\0\0\0\0\0\0\0\0", 15));
  EXPECT_EQ(readFileBytes("new.kbd"), expected);
  EXPECT_EQ(readFileBytes("f.kbd"), sampleLayout());
}

// Staged copies that a killed save left (named after its process) go at the next save in that
// folder; those of a process still running stay.
TEST_F(LayoutFileTest, SaveRemovesStagedCopiesOfDeadProcesses) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const pid_t alive = fork();
  if (alive == 0) {
    pause();
    _exit(0);
  }
  const std::string deadCopy = ".typewarp-" + std::to_string(dead) + "-0";
  const std::string aliveCopy = ".typewarp-" + std::to_string(alive) + "-0";
  writeFileBytes(deadCopy, sampleLayout());
  writeFileBytes(aliveCopy, sampleLayout());
  writeFileBytes(".typewarp-notes", "not a staged copy");
  useFile("f.kbd", sampleLayout());
  loadLayoutForEdit(session);
  saveLayout(session);
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  EXPECT_FALSE(fs::exists(deadCopy));
  EXPECT_TRUE(fs::exists(aliveCopy));
  EXPECT_TRUE(fs::exists(".typewarp-notes"));
}

// Saved by root, another user's file stays theirs: owner, group and mode as they were.
TEST_F(LayoutFileAsOtherUserTest, SaveKeepsOwnerGroupAndMode) {
  constexpr uid_t OWNER = 12345;
  constexpr gid_t GROUP = 23456;
  useFile("theirs.kbd", sampleLayout());
  ASSERT_EQ(chown("theirs.kbd", OWNER, GROUP), 0);
  fs::permissions("theirs.kbd", fs::perms(0600));
  loadLayoutForEdit(session);
  session.workKeyTable.keys[2].chars[0] = 'x';
  saveLayout(session);
  struct stat info {};
  ASSERT_EQ(stat("theirs.kbd", &info), 0);
  EXPECT_EQ(info.st_uid, OWNER);
  EXPECT_EQ(info.st_gid, GROUP);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFileBytes("theirs.kbd")[fileChar(2, KEYTYPE_LOWER)], 'x');
}
