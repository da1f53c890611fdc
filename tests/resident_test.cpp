// The resident library: its entry points, the state file that keeps the layout between
// processes, and the state folder's safety checks.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "resident/typewarp_resident.h"
#include "resident/unicode_layout_format.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string HEADER("Test\0\0\0\0\0\0\0\0\0\0\0\x01\x02\x3B", 18);

std::string table() {
  std::string bytes(288, '\0');
  bytes[0] = '\x7F';    // slot 0 opaque
  bytes[2] = 'q';       // slot 0 Lower
  bytes[287] = '\xFF';  // slot 47 AltUpper
  return bytes;
}

// The state file after F1 with HEADER and table() in V1 and V2.
std::string loadedStateFile() {
  return std::string("TWRS", 4)                 // magic
         + std::string("\x01\x00\x00\x00", 4)   // format version 1, little-endian
         + std::string("\x03\x00\x00\x00", 4)   // status: STATUS_LOADED | STATUS_REDEFINED
         + HEADER                               // V1, 18 bytes
         + table()                              // V2, 288 bytes
         + std::string("\xC2\x89\xAD\x4A", 4);  // FNV-1a of all bytes before it
}

// Rewrites the checksum after a deliberate change, so that only the change is judged.
std::string withChecksum(std::string state) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i + 4 < state.size(); ++i) hash = (hash ^ static_cast<unsigned char>(state[i])) * 16777619u;
  for (int i = 0; i < 4; ++i) state[state.size() - 4 + i] = static_cast<char>(hash >> (8 * i));
  return state;
}

// A good state file cut to every shorter length, each named by its length.
std::vector<std::pair<std::string, std::string>> cutCopies(const std::string& good) {
  std::vector<std::pair<std::string, std::string>> cuts;
  for (std::size_t length = 0; length < good.size(); ++length) {
    cuts.emplace_back("cut to " + std::to_string(length), good.substr(0, length));
  }
  return cuts;
}

// The bytes with one of them changed.
std::string changedByte(std::string bytes, std::size_t offset, char value) {
  bytes[offset] = value;
  return bytes;
}

std::string sharedBytes() {
  return std::string(reinterpret_cast<const char*>(V1), sizeof V1) +
         std::string(reinterpret_cast<const char*>(V2), sizeof V2);
}

void putInShared(const std::string& header, const std::string& keys) {
  std::memcpy(V1, header.data(), sizeof V1);
  std::memcpy(V2, keys.data(), sizeof V2);
}

// Points the library at a private state folder for the test.
class ResidentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = old != nullptr;
    if (hadRuntime_) oldRuntime_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  fs::path folder() const { return dir_ / "typewarp"; }
  fs::path stateFile() const { return folder() / "state"; }
  void storeState(const std::string& bytes) {
    fs::create_directories(folder());
    writeFileBytes(stateFile(), bytes);
  }

  TempDir dir_;
  bool hadRuntime_ = false;
  std::string oldRuntime_;
};

TEST_F(ResidentTest, F1StoresStateFileAndPrivateFolder) {
  putInShared(HEADER, table());
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), loadedStateFile());
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(stateFile()).permissions() & fs::perms(0077), fs::perms::none);
  EXPECT_FALSE(fs::exists(folder() / "state.new"));
}

TEST_F(ResidentTest, EntryPointsFollowTheStatusRules) {
  struct Step {
    const char* call;
    std::uint32_t (*entry)(std::uint32_t);
    std::uint32_t result;
  };
  constexpr std::uint32_t BOTH = STATUS_LOADED | STATUS_REDEFINED;
  const Step steps[] = {
      {"F3 before anything", F3, 0},
      {"F2 with nothing loaded", F2, 0},
      {"F4 with nothing loaded", F4, 0},
      {"F3 after that F4", F3, 0},
      {"F1", F1, 0},
      {"F3 after F1", F3, BOTH},
      {"F4", F4, STATUS_LOADED},
      {"F3 after F4", F3, STATUS_LOADED},
      {"F4 again", F4, BOTH},
      {"F1 while loaded", F1, 0},
      {"F3 after second F1", F3, BOTH},
      {"F4 then F2", F4, STATUS_LOADED},
      {"F2", F2, 0},
      {"F3 after F2", F3, 0},
  };
  putInShared(HEADER, table());
  for (const Step& step : steps) {
    EXPECT_EQ(step.entry(0), step.result) << step.call;
  }
  // A switch with nothing loaded (one that came just after an unload) leaves no folder behind.
  EXPECT_EQ(F4(0), 0u);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ResidentTest, F3RefreshesSharedRecordsFromState) {
  storeState(loadedStateFile());
  putInShared(std::string(18, 'x'), std::string(288, 'y'));
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(sharedBytes(), HEADER + table());

  ASSERT_EQ(F2(0), 0u);
  EXPECT_EQ(F3(0), 0u);
  EXPECT_EQ(sharedBytes(), std::string(306, '\0'));
}

TEST_F(ResidentTest, SharedRecordsHoldStoredStateOnceLibraryIsLoaded) {
  storeState(loadedStateFile());
  // The child is a fresh run of this program, so the library starts up again in it and reads
  // the state folder named by the environment it inherits; it calls no entry point first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto sharedFilledAtStart = [this] {
    const bool filled = sharedBytes() == HEADER + table();
    fs::remove_all(dir_.path());
    std::exit(filled ? 0 : 1);
  };
  EXPECT_EXIT(sharedFilledAtStart(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ResidentTest, LayoutLoadedThroughBindingIsWhatF1Stores) {
  const std::string layout = HEADER + table();
  writeFileBytes(dir_ / "l.kbd", layout);
  LayoutSession session;
  setLayoutFileName(session, (dir_ / "l.kbd").c_str());
  loadLayoutToResident(session);
  ASSERT_EQ(F1(0), 0u);
  std::memset(sharedHeader, 0, sizeof(LayoutHeader));
  std::memset(sharedTable, 0, sizeof(KeyTable));
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sharedHeader), 18) +
                std::string(reinterpret_cast<const char*>(sharedTable), 288),
            layout);
}

TEST_F(ResidentTest, DamagedStateReadsAsNotLoaded) {
  const std::string good = loadedStateFile();
  std::vector<std::pair<std::string, std::string>> damaged = cutCopies(good);
  const auto changed = [&](std::size_t offset, char value) { return changedByte(good, offset, value); };
  damaged.emplace_back("one byte more", good + '\0');
  damaged.emplace_back("checksum wrong", changed(318, '\x00'));
  damaged.emplace_back("table byte changed", changed(12 + 18 + 100, '\x55'));
  damaged.emplace_back("other magic", withChecksum(changed(0, 'X')));
  damaged.emplace_back("version 2", withChecksum(changed(4, '\x02')));
  damaged.emplace_back("unknown status bit", withChecksum(changed(8, '\x07')));
  damaged.emplace_back("redefined but not loaded", withChecksum(changed(8, '\x02')));
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    storeState(bytes);
    putInShared(std::string(18, 'x'), std::string(288, 'y'));
    EXPECT_EQ(F3(0), 0u);
    EXPECT_EQ(sharedBytes(), std::string(306, '\0'));
    EXPECT_EQ(F4(0), 0u);
  }
  // A good state after all that still reads back, and F1 overwrites a damaged one.
  storeState(good);
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  storeState("garbage");
  putInShared(HEADER, table());
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), good);
}

TEST_F(ResidentTest, RefusedStateFolderIsNeverUsed) {
  struct Case {
    const char* what;
    // Puts something at the folder's place with a loaded state in it or behind it; returns
    // that state file, or nothing when the case cannot be set up.
    std::function<fs::path(const fs::path& folder, const fs::path& elsewhere)> make;
  };
  const Case cases[] = {
      {"symbolic link to a folder",
       [](const fs::path& f, const fs::path& elsewhere) {
         fs::create_directory(elsewhere);
         writeFileBytes(elsewhere / "state", loadedStateFile());
         fs::create_symlink(elsewhere, f);
         return elsewhere / "state";
       }},
      {"folder of another user",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         writeFileBytes(f / "state", loadedStateFile());
         return chown(f.c_str(), 12345, 12345) == 0 ? f / "state" : fs::path();
       }},
      {"regular file",
       [](const fs::path& f, const fs::path&) {
         writeFileBytes(f, loadedStateFile());
         return f;
       }},
      // Another user could replace the state file in these.
      {"folder others may write to",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         writeFileBytes(f / "state", loadedStateFile());
         fs::permissions(f, fs::perms::owner_all | fs::perms::others_all);
         return f / "state";
       }},
      {"folder the group may write to",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         writeFileBytes(f / "state", loadedStateFile());
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
         return f / "state";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::remove_all(dir_ / "elsewhere");
    const fs::path planted = c.make(folder(), dir_ / "elsewhere");
    if (planted.empty()) {
      std::printf("case \"%s\" left out: it needs root\n", c.what);
      continue;
    }
    putInShared(std::string(18, 'n'), std::string(288, 'n'));
    EXPECT_EQ(F3(0), 0u);
    EXPECT_NE(F1(0), 0u);
    EXPECT_NE(F2(0), 0u);
    EXPECT_EQ(F4(0), 0u);
    EXPECT_EQ(readFileBytes(planted), loadedStateFile());
    // The program can say which folder was refused.
    EXPECT_NE(std::string(typewarpStateRefusal()).find(folder().string() + " refused: "), std::string::npos)
        << typewarpStateRefusal();
  }
}

TEST_F(ResidentTest, StateFileOfAnotherUserIsNeverRead) {
  storeState(loadedStateFile());
  NEED_OR_SKIP(chown(stateFile().c_str(), 12345, 12345) == 0, "needs root to give the file away");
  EXPECT_EQ(F3(0), 0u);
  EXPECT_EQ(std::string(typewarpStateRefusal()),
            "State file " + stateFile().string() + " not read: it belongs to another user (uid 12345)");
  // A load replaces it with the user's own.
  putInShared(std::string(18, 'n'), std::string(288, 'n'));
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_STREQ(typewarpStateRefusal(), "");
}

TEST_F(ResidentTest, MissingFolderIsNoRefusalUnlessItsRuntimeFolderIsMissing) {
  EXPECT_EQ(F3(0), 0u);
  EXPECT_STREQ(typewarpStateRefusal(), "");
  const fs::path missing = dir_ / "missing";
  setenv("XDG_RUNTIME_DIR", missing.c_str(), 1);
  EXPECT_EQ(F3(0), 0u);
  EXPECT_NE(F1(0), 0u);
  EXPECT_EQ(std::string(typewarpStateRefusal()), "State folder " + (missing / "typewarp").string() +
                                                     " cannot be used: XDG_RUNTIME_DIR names " + missing.string() +
                                                     ", a folder that does not exist");
}

TEST_F(ResidentTest, StateFileIsNotFollowedThroughSymbolicLink) {
  fs::create_directories(folder());
  writeFileBytes(dir_ / "planted", loadedStateFile());
  fs::create_symlink(dir_ / "planted", stateFile());
  EXPECT_EQ(F3(0), 0u);

  putInShared(std::string(18, 'n'), std::string(288, 'n'));
  ASSERT_EQ(F1(0), 0u);
  EXPECT_FALSE(fs::is_symlink(stateFile()));
  EXPECT_EQ(readFileBytes(dir_ / "planted"), loadedStateFile());
}

TEST_F(ResidentTest, ConcurrentTogglesLoseNoUpdate) {
  putInShared(HEADER, table());
  ASSERT_EQ(F1(0), 0u);
  constexpr int PROCESSES = 4;
  constexpr int TOGGLES = 25;  // 100 in all: the redefined bit ends as it began
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int t = 0; t < TOGGLES; ++t) F4(0);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(F4(0), STATUS_LOADED);
}

// A Unicode layout with a Cyrillic name, a Cyrillic letter, a character beyond the BMP and a dead
// key, Caps Lock on Lower/Upper only.
UnicodeLayout unicodeLayout() {
  UnicodeLayout layout;
  layout.name = "\xd0\xa0\xd1\x83\xd1\x81";  // Рус
  layout.switchKeyShifts = SWITCH_CTRL;
  layout.switchKeyScan = 0x58;                                                         // F12
  layout.keys[12] = UnicodeKey{0, CAPSLOCK_LEVELS_1_2, {U'\u0439', U'\u0419', 0, 0}};  // й Й
  layout.keys[0].cells[2] = U'\U0001F600';
  layout.keys[22].cells[0] = deadKeyCell(0xfe52);  // dead_circumflex
  return layout;
}

std::string unicodeBytes() { return unicodeLayoutBytes(unicodeLayout()); }

std::uint32_t offer(const std::string& bytes) {
  return typewarpSetUnicodeLayout(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
}

std::string shownUnicodeBytes() {
  std::string bytes(UNICODE_LAYOUT_SIZE, '\0');
  const std::uint32_t size = typewarpUnicodeLayout(reinterpret_cast<unsigned char*>(bytes.data()), UNICODE_LAYOUT_SIZE);
  return size == 0 ? std::string() : bytes;
}

// The state file after F1 with HEADER, table() and the Unicode layout offered before it.
std::string unicodeStateFile() {
  return withChecksum(std::string("TWRS", 4)                // magic
                      + std::string("\x02\x00\x00\x00", 4)  // format version 2
                      + std::string("\x03\x00\x00\x00", 4)  // status: loaded and redefined
                      + HEADER + table()                    // V1 and V2, 306 bytes
                      + unicodeBytes()                      // the Unicode layout, 1120 bytes
                      + std::string(4, '\0'));              // checksum
}

// A reader that asks on every key (typewarp-shell) sees each change of the stored state, by any
// process, at its next look, and the same stamp while nothing changed.
TEST_F(ResidentTest, StampChangesWithEveryChangeOfTheStoredState) {
  putInShared(HEADER, table());
  const auto toggleElsewhere = [] { ASSERT_EQ(runTypewarp({"/Toggle"}).status, 0); };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"first load: the folder made", [] { ASSERT_EQ(F1(0), 0u); }},
      {"switched", [] { F4(0); }},
      {"switched back at once", [] { F4(0); }},
      {"switched by another process", toggleElsewhere},
      {"switched back by another process", toggleElsewhere},
      {"rewritten in place", [this] { writeFileBytes(stateFile(), loadedStateFile()); }},
      {"unloaded: the folder removed", [] { ASSERT_EQ(F2(0), 0u); }},
      {"loaded again: the folder made again", [] { ASSERT_EQ(F1(0), 0u); }},
      {"folder opened to the group: refused",
       [this] { fs::permissions(folder(), fs::perms::group_write, fs::perm_options::add); }},
      {"folder private again", [this] { fs::permissions(folder(), fs::perms::group_write, fs::perm_options::remove); }},
      {"folder replaced",
       [this] {
         fs::rename(folder(), dir_ / "old");
         storeState(withChecksum(changedByte(loadedStateFile(), 8, '\x01')));  // status: loaded only
       }},
  };
  ResidentStamp before;
  residentStamp(&before);
  for (const auto& [name, change] : changes) {
    change();
    ResidentStamp after;
    residentStamp(&after);
    EXPECT_NE(after, before) << name;
    ResidentStamp again;
    residentStamp(&again);
    EXPECT_EQ(again, after) << name << ": nothing changed since";
    before = after;
  }
  EXPECT_EQ(F3(0), STATUS_LOADED);  // the replaced folder's state is the one read
}

TEST(UnicodeLayoutBytes, FieldsAtTheirOffsetsAndBack) {
  const std::string bytes = unicodeBytes();
  ASSERT_EQ(bytes.size(), 1120u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x02\x58\x06", 4));  // AltUpper, shifts, scan, name length
  EXPECT_EQ(bytes.substr(4, 7), "\xd0\xa0\xd1\x83\xd1\x81" + std::string(1, '\0'));
  // Slot 12 at 256 + 12 * 18: opaque, CapsLock, then й and Й little-endian.
  EXPECT_EQ(bytes.substr(256 + 12 * 18, 10), std::string("\x00\x02\x39\x04\x00\x00\x19\x04\x00\x00", 10));
  EXPECT_EQ(bytes.substr(256 + 2 + 8, 4), std::string("\x00\xF6\x01\x00", 4));        // U+1F600 on Alt of slot 0
  EXPECT_EQ(bytes.substr(256 + 22 * 18 + 2, 4), std::string("\x52\xFE\x00\x40", 4));  // the dead key's flag

  UnicodeLayout back;
  ASSERT_TRUE(unicodeLayoutFromBytes(bytes, back));
  EXPECT_EQ(unicodeLayoutBytes(back), bytes);
  EXPECT_EQ(back.name, unicodeLayout().name);

  // A name longer than the field is cut before a character that does not fit whole.
  UnicodeLayout longName = unicodeLayout();
  longName.name = "a";
  for (int i = 0; i < 150; ++i) longName.name += "\xd0\xb0";  // а, two bytes: the 126th would end at 253
  ASSERT_TRUE(unicodeLayoutFromBytes(unicodeLayoutBytes(longName), back));
  EXPECT_EQ(back.name, longName.name.substr(0, 251));

  // Bytes that are no layout.
  const auto changed = [&](std::size_t offset, char value) {
    std::string damaged = bytes;
    damaged[offset] = value;
    return damaged;
  };
  struct Refused {
    const char* what;
    std::string bytes;
    bool libraryRefuses;  // the library checks bounds and cells; the name's UTF-8 is the reader's
  };
  const Refused refused[] = {
      {"one byte short", bytes.substr(1), true},
      {"name longer than its field", changed(3, '\xFD'), true},
      {"byte after the name", changed(4 + 6, 'x'), true},
      {"name not UTF-8", changed(4, '\xFF'), false},
      {"surrogate", changed(256 + 12 * 18 + 3, '\xD8'), true},  // й becomes U+D839
      {"beyond U+10FFFF", changed(256 + 12 * 18 + 4, '\x11'), true},
      {"unknown flag", changed(256 + 12 * 18 + 5, '\x80'), true},
      {"dead key without keysym", std::string(bytes).replace(256 + 2, 4, std::string("\0\0\0\x40", 4)), true},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(unicodeLayoutFromBytes(r.bytes, back)) << r.what;
    EXPECT_EQ(offer(r.bytes) != 0, r.libraryRefuses) << r.what;
  }
  EXPECT_EQ(typewarpSetUnicodeLayout(nullptr, 0), 0u);
}

TEST_F(ResidentTest, F1KeepsTheOfferedUnicodeLayoutOnce) {
  putInShared(HEADER, table());
  ASSERT_EQ(offer(unicodeBytes()), 0u);
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), unicodeStateFile());
  EXPECT_EQ(F4(0), STATUS_LOADED);  // a switch keeps it
  EXPECT_EQ(readFileBytes(stateFile()).size(), unicodeStateFile().size());
  EXPECT_EQ(F3(0), STATUS_LOADED);
  EXPECT_EQ(shownUnicodeBytes(), unicodeBytes());
  const UnicodeLayout active =
      residentUnicodeLayout(*reinterpret_cast<LayoutHeader*>(V1), *reinterpret_cast<KeyTable*>(V2));
  EXPECT_EQ(active.keys[0].cells[2], U'\U0001F600');
  // A buffer too small is not written; the size is still told.
  unsigned char small[4] = {};
  EXPECT_EQ(typewarpUnicodeLayout(small, sizeof small), UNICODE_LAYOUT_SIZE);
  EXPECT_EQ(small[0], 0);

  // The next F1 without an offer keeps none: the state file is the 306-byte layout's again.
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), loadedStateFile());
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(shownUnicodeBytes(), "");
  const UnicodeLayout derived =
      residentUnicodeLayout(*reinterpret_cast<LayoutHeader*>(V1), *reinterpret_cast<KeyTable*>(V2));
  EXPECT_EQ(derived.keys[0].cells[0], U'q');
  EXPECT_EQ(derived.name, "Test");

  // Withdrawn before F1: none kept; F2 drops it with the layout.
  ASSERT_EQ(offer(unicodeBytes()), 0u);
  ASSERT_EQ(typewarpSetUnicodeLayout(nullptr, 0), 0u);
  ASSERT_EQ(F1(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), loadedStateFile());
  ASSERT_EQ(offer(unicodeBytes()), 0u);
  ASSERT_EQ(F1(0), 0u);
  ASSERT_EQ(F2(0), 0u);
  EXPECT_EQ(F3(0), 0u);
  EXPECT_EQ(shownUnicodeBytes(), "");
}

TEST_F(ResidentTest, DamagedUnicodeStateReadsAsNotLoaded) {
  const std::string good = unicodeStateFile();
  std::vector<std::pair<std::string, std::string>> damaged = cutCopies(good);
  const auto changed = [&](std::size_t offset, char value) { return changedByte(good, offset, value); };
  constexpr std::size_t UNICODE_AT = 318;
  damaged.emplace_back("one byte more", good + '\0');
  damaged.emplace_back("checksum wrong", changed(good.size() - 1, '\x00'));
  damaged.emplace_back("Unicode byte changed", changed(UNICODE_AT + 300, '\x55'));
  damaged.emplace_back("version 1 at this size", withChecksum(changed(4, '\x01')));
  damaged.emplace_back("version 3", withChecksum(changed(4, '\x03')));
  damaged.emplace_back("name longer than its field", withChecksum(changed(UNICODE_AT + 3, '\xFF')));
  damaged.emplace_back("surrogate cell", withChecksum(changed(UNICODE_AT + 256 + 12 * 18 + 3, '\xD8')));
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    storeState(bytes);
    putInShared(std::string(18, 'x'), std::string(288, 'y'));
    EXPECT_EQ(F3(0), 0u);
    EXPECT_EQ(sharedBytes(), std::string(306, '\0'));
    EXPECT_EQ(shownUnicodeBytes(), "");
  }
  storeState(good);
  EXPECT_EQ(F3(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(shownUnicodeBytes(), unicodeBytes());
}

// The records and entry points found by name are the ones the library works with: a layout
// written through the V1 and V2 found is what the F1 found stores, the F3 found reads it back and
// the F2 found clears it.
TEST_F(ResidentTest, ExportsEntryPointsAndRecordsByName) {
  // The names as the process binds them (this program names V1 itself, so it holds the copy the
  // library works with).
  void* found[6] = {};
  const char* const names[] = {"F1", "F2", "F3", "F4", "V1", "V2"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    found[i] = dlsym(RTLD_DEFAULT, names[i]);
    ASSERT_NE(found[i], nullptr) << names[i];
  }
  using Entry = std::uint32_t (*)(std::uint32_t);
  const auto entry = [&](std::size_t i) { return reinterpret_cast<Entry>(found[i]); };
  std::memcpy(found[4], HEADER.data(), HEADER.size());
  std::memcpy(found[5], table().data(), table().size());
  ASSERT_EQ(entry(0)(0), 0u);
  EXPECT_EQ(readFileBytes(stateFile()), loadedStateFile());
  std::memset(found[4], 0, HEADER.size());
  EXPECT_EQ(entry(2)(0), STATUS_LOADED | STATUS_REDEFINED);
  EXPECT_EQ(std::string(static_cast<const char*>(found[4]), HEADER.size()), HEADER);
  EXPECT_EQ(entry(3)(0), STATUS_LOADED);
  EXPECT_EQ(entry(1)(0), 0u);
  EXPECT_EQ(entry(2)(0), 0u);
}

// The library exports its interface and nothing else: the whole dynamic symbol table, as nm
// reads it (a sanitizer build's own instrumentation symbols aside).
TEST(ResidentModule, ExportsNothingElse) {
  const ProcessResult nm = runProgram(
      "/usr/bin/nm", {"-D", "--defined-only", "--format=posix", builtFile("lib/typewarp/libtypewarp.so").string()});
  ASSERT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> exports;
  std::istringstream lines(nm.out);
  for (std::string name, type, rest; lines >> name >> type && std::getline(lines, rest);) {
    if (!name.starts_with("__odr_asan") && !name.starts_with("__asan")) exports.insert(name + " " + type);
  }
  const std::set<std::string> interface = {"F1 T",
                                           "F2 T",
                                           "F3 T",
                                           "F4 T",
                                           "V1 B",
                                           "V2 B",
                                           "residentStamp T",
                                           "typewarpSessionBegin T",
                                           "typewarpSessionEnd T",
                                           "typewarpStateKept T",
                                           "typewarpStateRefusal T",
                                           "typewarpUnicodeLayout T",
                                           "typewarpSetUnicodeLayout T"};
  EXPECT_EQ(exports, interface);
}

}  // namespace
