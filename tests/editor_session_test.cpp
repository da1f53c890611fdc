// Whole editing sessions: /Edit on a layout file, keys as a user types them, and the bytes that
// end up in the file; the console the editor needs, and how the command ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "editor_test_support.h"
#include "layout/layout_file.h"
#include "layout/layout_source.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "resident/typewarp_resident.h"
#include "support/test_support.h"
#include "unicode_layout_fixture.h"

namespace {

const ScriptedKey CTRL_ALT_F12 = keyRecord(0x00, 0x8C, STATE_CTRL | STATE_ALT);  // Alt wins over Ctrl on a terminal

// The resident library's state in a folder of the test's own while it lives.
class ScopedRuntimeFolder {
 public:
  explicit ScopedRuntimeFolder(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~ScopedRuntimeFolder() {
    if (old_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

// Runs the editor on `name` inside a fresh folder that holds `original` under that name; the
// resident library keeps its state there too.
struct EditSession {
  TempDir dir;
  ScopedRuntimeFolder runtime{dir.path()};
  ScopedMemoryConsole console;
  std::string out;
  explicit EditSession(std::uint16_t rows = 25) : console(rows) {}
  // Run on the file after it is written, before the editor starts.
  std::function<void(const std::filesystem::path&)> prepare;

  // With `giveName` false the editor is started without a name, on the default layout file.
  std::string run(const std::string& name, const std::string& original, const std::vector<ScriptedKey>& keys,
                  bool giveName = true) {
    writeFileBytes(dir / name, original);
    if (prepare) prepare(dir / name);
    pushKeys(*console, keys);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    StdoutCapture captured;
    editLayoutFile(giveName ? name.c_str() : nullptr);
    out = captured.text();
    std::filesystem::current_path(previous);
    EXPECT_EQ(console->pendingKeys(), 0u) << "the editor ended before the last key";
    return readFileBytes(dir / name);
  }
};

// The file a save writes: the layout with its name field set to the file's name.
std::string savedAs(std::string layout, const std::string& name) {
  std::memset(layout.data(), 0, LAYOUT_NAME_SIZE);
  std::memcpy(layout.data(), name.data(), std::min(name.size(), LAYOUT_NAME_CHARS));
  return layout.substr(0, LAYOUT_FILE_SIZE);
}

const std::string FIXTURE = fixtureLayoutBytes();

std::vector<ScriptedKey> operator+(std::vector<ScriptedKey> a, const std::vector<ScriptedKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::string NAME = "copy.kbd";

// Positions of the keys the sessions edit, with their slots.
constexpr int POS_GRAVE = 0;  // slot 35, CapsLock 0
constexpr int SLOT_GRAVE = 35;
constexpr int POS_ONE = 1;  // slot 0, CapsLock 2
constexpr int SLOT_ONE = 0;
constexpr int POS_Q = 14;  // slot 12, CapsLock 1
constexpr int SLOT_Q = 12;

TEST(EditSession, EnterAndPickerEditTheSelectedCharacter) {
  EditSession session;
  const std::string saved = session.run(NAME, FIXTURE,
                                        {CONSOLE_KEY_ENTER,
                                         CONSOLE_KEY_END,
                                         CONSOLE_KEY_ENTER,  // slot 35 Lower: 0xFF
                                         CONSOLE_KEY_TAB,
                                         CONSOLE_KEY_ENTER,
                                         'x',
                                         CONSOLE_KEY_ENTER,  // slot 35 Upper: 'x'
                                         CONSOLE_KEY_RIGHT,
                                         CONSOLE_KEY_ENTER,
                                         CONSOLE_KEY_DEL,  // slot 0 Upper: deleted in the picker
                                         CONSOLE_KEY_RIGHT,
                                         CONSOLE_KEY_TAB,
                                         CONSOLE_KEY_ENTER,
                                         CONSOLE_KEY_DOWN,
                                         CONSOLE_KEY_ESC,  // slot 1 Alt: Esc keeps it
                                         CONSOLE_KEY_TAB,
                                         CONSOLE_KEY_ENTER,
                                         CONSOLE_KEY_HOME,
                                         CONSOLE_KEY_RIGHT,
                                         CONSOLE_KEY_ENTER,  // slot 1 AltUpper: 0x22
                                         CONSOLE_KEY_ESC,
                                         'Y'});
  std::string expected = savedAs(FIXTURE, NAME);
  expected[fileChar(SLOT_GRAVE, KEYTYPE_LOWER)] = '\xFF';
  expected[fileChar(SLOT_GRAVE, KEYTYPE_UPPER)] = 'x';
  expected[fileChar(SLOT_ONE, KEYTYPE_UPPER)] = 0;
  expected[fileChar(1, KEYTYPE_ALTUPPER)] = 0x22;
  EXPECT_EQ(saved, expected);
}

TEST(EditSession, DelClearsTheSelectedKeyTypeOnly) {
  EditSession session;
  const std::string saved = session.run(NAME, FIXTURE,
                                        {CONSOLE_KEY_DOWN, CONSOLE_KEY_DEL, CONSOLE_KEY_TAB, CONSOLE_KEY_TAB,
                                         CONSOLE_KEY_TAB, CONSOLE_KEY_DEL, CONSOLE_KEY_ESC, 'y'});
  std::string expected = savedAs(FIXTURE, NAME);
  expected[fileChar(SLOT_Q, KEYTYPE_LOWER)] = 0;
  expected[fileChar(SLOT_Q, KEYTYPE_ALTUPPER)] = 0;
  EXPECT_EQ(saved, expected);
}

TEST(EditSession, SpaceTogglesCapsLock) {
  struct Toggle {
    int position;
    int slot;
    int presses;
    char expected;
  };
  const Toggle toggles[] = {
      {POS_GRAVE, SLOT_GRAVE, 1, 1},  // 0 -> 1
      {POS_Q, SLOT_Q, 1, 0},          // 1 -> 0
      {POS_ONE, SLOT_ONE, 1, 1},      // 2 -> 1
      {POS_ONE, SLOT_ONE, 2, 0},      // 2 -> 1 -> 0
      {POS_GRAVE, SLOT_GRAVE, 2, 0},
  };
  for (const Toggle& toggle : toggles) {
    SCOPED_TRACE(toggle.position);
    std::vector<ScriptedKey> keys;
    for (int i = 0; i < toggle.position; ++i) keys.push_back(CONSOLE_KEY_RIGHT);
    for (int i = 0; i < toggle.presses; ++i) keys.push_back(CONSOLE_KEY_SPACE);
    // Toggled back to its value as loaded: Esc ends without the question, the file as it was.
    const bool changed = toggle.expected != FIXTURE[fileCapsLock(toggle.slot)];
    keys.push_back(CONSOLE_KEY_ESC);
    if (changed) keys.push_back(CONSOLE_KEY_ENTER);
    EditSession session;
    std::string expected = changed ? savedAs(FIXTURE, NAME) : FIXTURE;
    expected[fileCapsLock(toggle.slot)] = toggle.expected;
    EXPECT_EQ(session.run(NAME, FIXTURE, keys), expected);
  }
}

TEST(EditSession, InsRestoresTheKeyAsLoadedAlsoAfterCancel) {
  EditSession session;
  const std::string saved = session.run(NAME, FIXTURE,
                                        {CONSOLE_KEY_DOWN, CONSOLE_KEY_SPACE, CONSOLE_KEY_DEL, CONSOLE_KEY_TAB,
                                         CONSOLE_KEY_ENTER, CONSOLE_KEY_END, CONSOLE_KEY_ENTER,  // slot 12 changed
                                         CONSOLE_KEY_RIGHT, CONSOLE_KEY_DEL,  // slot 13 Upper deleted
                                         CONSOLE_KEY_ESC, 'C',                // Cancel: back at position 0
                                         CONSOLE_KEY_DOWN, CONSOLE_KEY_INS,   // slot 12 as loaded
                                         CONSOLE_KEY_ESC, 'Y'});
  std::string expected = savedAs(FIXTURE, NAME);
  expected[fileChar(13, KEYTYPE_UPPER)] = 0;
  EXPECT_EQ(saved, expected);
}

TEST(EditSession, F1StoresANewSwitchKey) {
  std::string original = FIXTURE;
  original[FILE_SWITCH_SHIFTS] = SWITCH_SHIFT;
  original[FILE_SWITCH_SCAN] = 0x3B;
  EditSession session;
  const std::string saved = session.run(NAME, original, {CONSOLE_KEY_F1, CTRL_ALT_F12, 'Y', CONSOLE_KEY_ESC, 'Y'});
  std::string expected = savedAs(original, NAME);
  expected[FILE_SWITCH_SHIFTS] = SWITCH_CTRL | SWITCH_ALT;
  expected[FILE_SWITCH_SCAN] = 0x58;
  EXPECT_EQ(saved, expected);
}

TEST(EditSession, F2FlipsAltUpper) {
  struct Flip {
    std::vector<ScriptedKey> keys;
    char expected;
  };
  const Flip flips[] = {{{CONSOLE_KEY_F2}, ALTUPPER_CTRL}, {{CONSOLE_KEY_F2, CONSOLE_KEY_F2}, ALTUPPER_SHIFT}};
  for (const Flip& flip : flips) {
    // Flipped back, nothing differs from the file: Esc ends without the question.
    const bool changed = flip.expected != FIXTURE[FILE_ALTUPPER];
    std::vector<ScriptedKey> keys = flip.keys;
    keys.push_back(CONSOLE_KEY_ESC);
    if (changed) keys.push_back('Y');
    EditSession session;
    std::string expected = changed ? savedAs(FIXTURE, NAME) : FIXTURE;
    expected[FILE_ALTUPPER] = flip.expected;
    EXPECT_EQ(session.run(NAME, FIXTURE, keys), expected);
  }
}

TEST(EditSession, NoLeavesTheFileByteIdentical) {
  // 307 bytes: the editor reads the first 306, and No must not even shorten the file.
  const std::string original = FIXTURE + "\x5A";
  EditSession session;
  EXPECT_EQ(session.run(NAME, original,
                        {CONSOLE_KEY_SPACE, CONSOLE_KEY_DEL, CONSOLE_KEY_F2, CONSOLE_KEY_F1, CTRL_ALT_F12, 'Y',
                         CONSOLE_KEY_ESC, CONSOLE_KEY_ESC, CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER}),
            original);
}

TEST(EditSession, CancelKeepsChangesForALaterSave) {
  EditSession session;
  const std::string saved = session.run(NAME, FIXTURE,
                                        {CONSOLE_KEY_DOWN, CONSOLE_KEY_DEL, CONSOLE_KEY_F2, CONSOLE_KEY_ESC, 'c',
                                         CONSOLE_KEY_ESC, CONSOLE_KEY_RIGHT, CONSOLE_KEY_LEFT, CONSOLE_KEY_ENTER});
  std::string expected = savedAs(FIXTURE, NAME);
  expected[fileChar(SLOT_Q, KEYTYPE_LOWER)] = 0;
  expected[FILE_ALTUPPER] = ALTUPPER_CTRL;
  EXPECT_EQ(saved, expected);
}

TEST(EditSession, AfterCancelTheScreenShowsTheChangesWithTheFirstKeySelected) {
  TempDir dir;
  writeFileBytes(dir / NAME, FIXTURE);
  ScopedMemoryConsole console;
  pushKeys(*console, {CONSOLE_KEY_DOWN, CONSOLE_KEY_TAB, CONSOLE_KEY_DEL, CONSOLE_KEY_F2, CONSOLE_KEY_ESC,
                      CONSOLE_KEY_RIGHT, CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER});
  EditorState editor;
  ASSERT_TRUE(runUntilKeysRunOut([&] { editLayoutFile((dir / NAME).c_str(), editor); }));
  EXPECT_EQ(editor.selectedPosition, 0u);
  EXPECT_EQ(editor.picture.selectedKeyType, KEYTYPE_LOWER);
  // The repainted picture shows the deleted Upper character of slot 12; panel and label Alt+Ctrl.
  const std::uint16_t qUpperRow = static_cast<std::uint16_t>(PICTURE_EDITOR_ROW + keyPlaces[POS_Q].rowOffset);
  EXPECT_EQ(cellsText(*console, qUpperRow, keyPlaces[POS_Q].column, 4), "   *");  // was "Q  *"
  EXPECT_EQ(cellsText(*console, 7, 65, 9), "Alt+Ctrl ");
  EXPECT_EQ(cellsText(*console, 3, 49, 12), "<- Alt+Ctrl ");
  EXPECT_EQ(attributesOf(*console, 4, 35, 8), attributeRun(ATTR_EDITOR_KEY_SELECTED, 8));  // Lower
  EXPECT_EQ(attributesOf(*console, 10, 3, 3), attributeRun(ATTR_EDITOR_KEY_SELECTED, 3));  // position 0
  EXPECT_EQ(readFileBytes(dir / NAME), FIXTURE);
}

// Every edit on every key, restored or not, leaves the bytes the editor does not own alone.
TEST(EditSession, OpaqueBytesSurviveEveryEdit) {
  std::vector<ScriptedKey> keys;
  for (std::size_t position = 0; position < KEY_POSITIONS; ++position) {
    keys.insert(keys.end(), {CONSOLE_KEY_SPACE, CONSOLE_KEY_ENTER, CONSOLE_KEY_END, CONSOLE_KEY_ENTER, CONSOLE_KEY_TAB,
                             CONSOLE_KEY_DEL});
    if (position % 2 == 0) keys.push_back(CONSOLE_KEY_INS);
    keys.push_back(CONSOLE_KEY_RIGHT);
  }
  keys.insert(keys.end(), {CONSOLE_KEY_F1, CTRL_ALT_F12, 'Y', CONSOLE_KEY_F2, CONSOLE_KEY_ESC, 'Y'});
  EditSession session;
  const std::string saved = session.run(NAME, FIXTURE, keys);
  ASSERT_EQ(saved.size(), LAYOUT_FILE_SIZE);
  EXPECT_NE(saved, savedAs(FIXTURE, NAME));
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    EXPECT_EQ(saved[fileKeyOffset(slot)], FIXTURE[fileKeyOffset(slot)]) << slot;
  }
}

TEST(EditSession, SavedNameIsTheFileNameCutTo14Characters) {
  struct Named {
    std::string file;
    std::string field;  // all 15 bytes of the name field
  };
  const Named names[] = {
      {"TYPEWARP.KBD", std::string("TYPEWARP.KBD\0\0\0", 15)},
      {"twenty-characters.kb", std::string("twenty-charact\0", 15)},
      {"a.kbd", std::string("a.kbd\0\0\0\0\0\0\0\0\0\0", 15)},
  };
  for (const Named& named : names) {
    EditSession session;
    const std::string saved = session.run(named.file, FIXTURE, {CONSOLE_KEY_F2, CONSOLE_KEY_ESC, 'Y'});
    std::string rest = FIXTURE.substr(LAYOUT_NAME_SIZE);
    rest[FILE_ALTUPPER - LAYOUT_NAME_SIZE] = ALTUPPER_CTRL;
    EXPECT_EQ(saved.substr(0, LAYOUT_NAME_SIZE), named.field);
    EXPECT_EQ(saved.substr(LAYOUT_NAME_SIZE), rest);
  }
}

// A save adds one line saying what was written.
TEST(EditSession, EndsWithThePromptOnScreenTheCursorOnTheLastRowAndANewline) {
  struct Ending {
    std::vector<ScriptedKey> keys;
    const char* out;
  };
  const Ending endings[] = {
      {{CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'N'}, "\n"},
      {{CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'}, "\nSaved the layout to copy.kbd.\n"},
      {{CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER}, "\n"},
  };
  for (const std::uint16_t rows : {25, 24}) {
    for (const Ending& ending : endings) {
      EditSession session(rows);
      session.run(NAME, FIXTURE, ending.keys);
      EXPECT_EQ(session.out, ending.out);
      EXPECT_EQ(session.console->cursorRow(), rows - 1);
      EXPECT_EQ(session.console->cursorColumn(), 0);
      EXPECT_EQ(cellsText(*session.console, 11, 19, 37), "│  Do you want to save the changes? │");
      EXPECT_EQ(attributesOf(*session.console, 13, 19, 37), attributeRun(ATTR_EDITOR_PROMPT, 37));
    }
  }
}

// A read-only file: the save is refused and the editor stays, the edits kept; the user tries
// again, goes back to editing, or saves under a new name (a name that exists is refused too).
TEST(EditSession, RefusedSaveKeepsTheEditorOpen) {
  const std::vector<ScriptedKey> editAndSave = {CONSOLE_KEY_RIGHT, CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'};
  std::vector<ScriptedKey> newName(NAME.size(), CONSOLE_KEY_BACKSPACE);
  for (char c : std::string("new.kbd")) newName.push_back(c);
  newName.push_back(CONSOLE_KEY_ENTER);
  struct Case {
    const char* what;
    std::vector<ScriptedKey> keys;  // after the refusal
    std::string savedAs;            // the file the edits reach, if any
  };
  const Case cases[] = {
      {"back to editing, then No", {'C', CONSOLE_KEY_ESC, 'N'}, ""},
      {"try again, refused again, then back and No",
       {'R', CONSOLE_KEY_RIGHT, CONSOLE_KEY_RIGHT, CONSOLE_KEY_ENTER, CONSOLE_KEY_ESC, 'n'},
       ""},
      {"save as a new name", std::vector<ScriptedKey>{'s'} + newName, "new.kbd"},
      {"save as a name that exists, then a new one", std::vector<ScriptedKey>{'S', CONSOLE_KEY_ENTER, 'S'} + newName,
       "new.kbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditSession session;
    session.prepare = [](const std::filesystem::path& file) {
      std::filesystem::permissions(file, std::filesystem::perms(0444));
    };
    EXPECT_EQ(session.run(NAME, FIXTURE, editAndSave + c.keys), FIXTURE);
    EXPECT_EQ(session.out, c.savedAs.empty() ? "\n" : "\nSaved the layout to " + c.savedAs + ".\n");
    if (c.savedAs.empty()) {
      EXPECT_FALSE(std::filesystem::exists(session.dir / "new.kbd"));
      continue;
    }
    std::string expected = savedAs(FIXTURE, c.savedAs);
    expected[fileCapsLock(SLOT_ONE)] = 1;
    EXPECT_EQ(readFileBytes(session.dir / c.savedAs), expected);
  }
}

// The refusal as the user sees it: the failure, why, what became of the changes, the buttons.
TEST(EditSession, RefusedSaveShowsWhyGolden) {
  EditSession session;
  writeFileBytes(session.dir / NAME, FIXTURE);
  std::filesystem::permissions(session.dir / NAME, std::filesystem::perms(0444));
  pushKeys(*session.console, {CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'});
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(session.dir.path());
  EXPECT_TRUE(runUntilKeysRunOut([] { editLayoutFile(NAME.c_str()); }));
  std::filesystem::current_path(previous);
  EXPECT_EQ(compareWithGolden("editor_refused_save.txt", screenDump(*session.console)), "");
}

// After a save, one line; when the file saved is the loaded layout, it is loaded again and the
// line says so.
TEST(EditSession, SavingTheLoadedLayoutLoadsItAgain) {
  std::string other = FIXTURE;
  other[fileChar(SLOT_GRAVE, KEYTYPE_LOWER)] = 'o';
  struct Case {
    const char* what;
    std::string file;
    std::string content;
    const char* load;  // the file loaded before the editor starts, or none
    std::vector<ScriptedKey> keys;
    std::string line;
    bool reloaded;
  };
  const Case cases[] = {
      {"a layout file, loaded",
       NAME,
       FIXTURE,
       "copy.kbd",
       {CONSOLE_KEY_RIGHT, CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'},
       "Saved the layout to copy.kbd; it is the loaded layout and was loaded again.",
       true},
      {"a source, loaded",
       "ru.layout",
       unicodeSource(),
       "ru.layout",
       {CONSOLE_KEY_DOWN, CONSOLE_KEY_DEL, CONSOLE_KEY_ESC, 'Y'},
       "Saved the layout to ru.layout; it is the loaded layout and was loaded again.",
       true},
      {"another layout loaded",
       NAME,
       FIXTURE,
       "other.kbd",
       {CONSOLE_KEY_RIGHT, CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'},
       "Saved the layout to copy.kbd.",
       false},
      {"nothing loaded",
       NAME,
       FIXTURE,
       nullptr,
       {CONSOLE_KEY_RIGHT, CONSOLE_KEY_SPACE, CONSOLE_KEY_ESC, 'Y'},
       "Saved the layout to copy.kbd.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditSession session;
    const std::string runtime = "XDG_RUNTIME_DIR=" + session.dir.path().string();
    session.prepare = [&](const std::filesystem::path& file) {
      writeFileBytes(file.parent_path() / "other.kbd", other);
      if (c.load != nullptr) {
        ASSERT_EQ(runTypewarp({c.load}, {runtime}, file.parent_path()).status, 0);
      }
    };
    session.run(c.file, c.content, c.keys);
    EXPECT_EQ(session.out, "\n" + c.line + "\n");
    const std::uint32_t status = F3(0);
    if (c.load == nullptr) {
      EXPECT_EQ(status & STATUS_LOADED, 0u);
      continue;
    }
    UnicodeLayout active = residentUnicodeLayout(*sharedHeader, *sharedTable);
    const std::size_t slot = c.file == NAME ? SLOT_ONE : SLOT_Q;
    const bool edited = c.file == NAME ? active.keys[slot].capsLock == 1 : active.keys[slot].cells[0] == NO_CHARACTER;
    EXPECT_EQ(edited, c.reloaded);
  }
}

// Esc with nothing changed (or everything changed back) asks no question: the editor ends and
// the file stays as it was, byte for byte.
TEST(EditSession, EscWithoutAnEditAsksNothing) {
  const std::vector<ScriptedKey> scripts[] = {
      {CONSOLE_KEY_ESC},
      {CONSOLE_KEY_RIGHT, CONSOLE_KEY_TAB, CONSOLE_KEY_ENTER, CONSOLE_KEY_ESC,
       CONSOLE_KEY_ESC},                                                        // the picker left with Esc
      {CONSOLE_KEY_SPACE, CONSOLE_KEY_DEL, CONSOLE_KEY_INS, CONSOLE_KEY_ESC},   // changed, then restored
      {CONSOLE_KEY_F2, CONSOLE_KEY_ESC, 'C', CONSOLE_KEY_F2, CONSOLE_KEY_ESC},  // changed, Cancel, changed back
  };
  for (const std::vector<ScriptedKey>& keys : scripts) {
    EditSession session;
    EXPECT_EQ(session.run(NAME, FIXTURE + "\x5A", keys), FIXTURE + "\x5A");
    EXPECT_EQ(session.out, "\n");
    EXPECT_NE(cellsText(*session.console, 11, 19, 37), "│  Do you want to save the changes? │");
  }
}

TEST(EditSession, WithoutANameTheDefaultFileIsEdited) {
  EditSession session;
  std::string expected = savedAs(FIXTURE, DEFAULT_LAYOUT_FILE);
  expected[FILE_ALTUPPER] = ALTUPPER_CTRL;
  EXPECT_EQ(session.run(DEFAULT_LAYOUT_FILE, FIXTURE, {CONSOLE_KEY_F2, CONSOLE_KEY_ESC, 'Y'}, false), expected);
}

TEST(EditSession, ALargerScreenIsClearedWholeAndDrawnInItsTopLeft80x25) {
  TempDir dir;
  writeFileBytes(dir / NAME, FIXTURE);
  ScopedMemoryConsole console(30, 100);
  const std::string dirty(100, 'x');
  for (std::uint16_t row = 0; row < 30; ++row)
    console->writeCells(reinterpret_cast<const std::uint8_t*>(dirty.data()), 100, row, 0, 0x4E);
  ASSERT_TRUE(runUntilKeysRunOut([&] { editLayoutFile((dir / NAME).c_str()); }));
  for (std::uint16_t row = 0; row < 30; ++row) {
    const std::uint16_t from = row < 25 ? 80 : 0;
    EXPECT_EQ(cellsText(*console, row, from, 100 - from), std::string(100 - from, ' ')) << row;
    EXPECT_EQ(attributesOf(*console, row, from, 100 - from), attributeRun(ATTR_EDITOR_CLEAR, 100 - from)) << row;
  }
  EXPECT_EQ(cellsText(*console, 0, 0, 8), "Typewarp");
}

// A console that is not there, as when no terminal is attached.
class AbsentConsole : public MemoryConsole {
 public:
  bool available() override { return false; }
};

TEST(EditSessionDeathTest, RefusesConsolesSmallerThan80x24BeforeReadingTheFile) {
  struct Size {
    std::uint16_t rows;
    std::uint16_t columns;
  };
  for (const Size size : {Size{23, 80}, Size{25, 79}, Size{10, 40}}) {
    ScopedMemoryConsole console(size.rows, size.columns);
    // The file does not exist: had it been read, the message would be about the file.
    EXPECT_EXIT(runAsCommand([&] { editLayoutFile("/nonexistent/missing.kbd"); }), testing::ExitedWithCode(1),
                "needs a terminal of at least 80 x 24");
  }
  AbsentConsole absent;
  Console* previous = installConsole(&absent);
  EXPECT_EXIT(runAsCommand([&] { editLayoutFile("/nonexistent/missing.kbd"); }), testing::ExitedWithCode(1),
              "needs a terminal");
  installConsole(previous);
}

TEST(EditSession, TheBuiltProgramWithoutATerminalSaysSoAndLeavesTheFile) {
  TempDir dir;
  writeFileBytes(dir / NAME, FIXTURE);
  const ProcessResult result =
      runTypewarp({"/Edit", (dir / NAME).string()}, {"XDG_RUNTIME_DIR=" + dir.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("The Layout Editor needs a terminal"), std::string::npos) << result.err;
  EXPECT_EQ(readFileBytes(dir / NAME), FIXTURE);
}

TEST(EditSessionDeathTest, LargerConsolesAreFineAndAMissingFileEndsBeforeDrawing) {
  ScopedMemoryConsole console(50, 132);
  EXPECT_EXIT(runAsCommand([&] { editLayoutFile("/nonexistent/missing.kbd"); }), testing::ExitedWithCode(1),
              "Cannot open /nonexistent/missing.kbd");
}

// /Edit refuses a file it cannot read with its "Incorrect file" line, then the cause in the words typewarp
// and typewarp-layout use for it.
TEST(EditSessionDeathTest, RefusedFilesSayTheirCause) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dir.layout");
  ASSERT_EQ(mkfifo((dir / "fifo.layout").c_str(), 0600), 0);
  writeFileBytes(dir / "big.layout", std::string(SOURCE_FILE_MAX, '#') + "\n");
  struct Case {
    std::string file;
    std::string said;  // a regular expression of standard error
  };
  const Case cases[] = {
      {(dir / "dir.layout").string(), "^Cannot open .*dir\\.layout\\.\nNot a regular file\\.\n$"},
      {(dir / "fifo.layout").string(), "^Cannot open .*fifo\\.layout\\.\nNot a regular file\\.\n$"},
      {"/dev/zero", "^Cannot open /dev/zero\\.\nNot a regular file\\.\n$"},
      {(dir / "big.layout").string(), "^Incorrect file: .*big\\.layout\\.\nLarger than 1048576 bytes\\.\n$"},
  };
  ScopedMemoryConsole console;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EXIT(runAsCommand([&] { editLayoutFile(c.file.c_str()); }), testing::ExitedWithCode(1), c.said);
  }
}

}  // namespace
