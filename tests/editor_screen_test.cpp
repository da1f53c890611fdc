// The editor's screens against golden files (text rows, attribute runs, cursor): the painted
// editor, the save prompt, the SwitchKey dialog and the picker, each as the user sees it while
// the program waits for a key.
#include <gtest/gtest.h>

#include <vector>

#include "console/picture.h"
#include "console/view.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "editor/key_loop.h"
#include "editor/picker.h"
#include "editor/settings.h"
#include "editor_test_support.h"
#include "layout/layout_file.h"
#include "support/test_support.h"

namespace {

// A cleared console with the editor painted on it, the way an editing pass starts.
struct PaintedEditor {
  ScopedMemoryConsole console;
  EditorState state;
  explicit PaintedEditor(const std::string& layout = fixtureLayoutBytes(), std::uint16_t rows = 25,
                         const char* fileName = DEFAULT_LAYOUT_FILE)
      : console(rows) {
    setLayoutFileName(state.layout, fileName);
    useLayout(state.layout, layout);
    console->scrollUp(0, 0, rows - 1, 79, rows, ' ', ATTR_EDITOR_CLEAR);
    paintEditorScreen(state);
  }
};

void expectGolden(const std::string& name, const MemoryConsole& console) {
  EXPECT_EQ(compareWithGolden(name, screenDump(console)), "");
}

TEST(EditorScreen, JustPaintedFromTheBundledLayout) {
  const std::filesystem::path bundled = builtFile("layouts/TYPEWARP.KBD");
  ASSERT_TRUE(std::filesystem::exists(bundled)) << "build the layouts target first";
  PaintedEditor editor(readFileBytes(bundled));
  expectGolden("editor_painted.txt", *editor.console);
}

TEST(EditorScreen, KeyLoopWaitingOnTheFirstKey) {
  PaintedEditor editor;
  ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(editor.state); }));
  expectGolden("editor_key_loop.txt", *editor.console);
}

// On 80 x 24 the editor leaves out the blank line below the picture: every other row is the
// 25-row screen's, the help lines one row higher.
TEST(EditorScreen, KeyLoopOn24RowsLeavesOutTheBlankLine) {
  PaintedEditor full;
  ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(full.state); }));
  PaintedEditor editor(fixtureLayoutBytes(), 24);
  ASSERT_TRUE(runUntilKeysRunOut([&] { runKeyLoop(editor.state); }));
  expectGolden("editor_key_loop_24rows.txt", *editor.console);
  for (std::uint16_t row = 0; row < 24; ++row) {
    const std::uint16_t fullRow = row < 22 ? row : row + 1;
    EXPECT_EQ(editor.console->rowText(row), full.console->rowText(fullRow)) << row;
    EXPECT_EQ(editor.console->rowAttributes(row), full.console->rowAttributes(fullRow)) << row;
  }
}

TEST(EditorScreen, TitleShowsTheFileNameInCodePage850RightAligned) {
  struct Title {
    std::string fileName;
    std::string row0;  // as glyph text
  };
  const std::string longName = "/home/user/" + std::string(60, 'd') + "/layouts/copy.kbd";  // 88 characters
  const Title titles[] = {
      {"a.kbd", "Typewarp 2.00 Layout Editor" + std::string(48, ' ') + "a.kbd"},
      {"caf\xC3\xA9.kbd", "Typewarp 2.00 Layout Editor" + std::string(45, ' ') + "caf\xC3\xA9.kbd"},
      {"\xE2\x82\xAC.kbd", "Typewarp 2.00 Layout Editor" + std::string(48, ' ') + "?.kbd"},  // no euro in 850
      {std::string(60, 'n'), "Typewarp 2.00 Layout" + std::string(60, 'n')},
      // Longer than the row: its last 80 characters.
      {longName, longName.substr(longName.size() - 80)},
  };
  for (const Title& title : titles) {
    SCOPED_TRACE(title.fileName);
    PaintedEditor editor(fixtureLayoutBytes(), 25, title.fileName.c_str());
    EXPECT_EQ(editor.console->rowText(0), title.row0);
    EXPECT_EQ(editor.console->rowAttributes(0), attributeRun(ATTR_EDITOR_TITLE, 80));
  }
}

// The view and the editor each hold their own picture: a view drawn at the cursor's row in the
// same process leaves the editor's picture on its own row, with its own layout.
TEST(EditorScreen, AViewShownMeanwhileLeavesTheEditorsPictureAsItWas) {
  PaintedEditor editor;
  const std::string painted = screenDump(*editor.console);
  {
    ScopedMemoryConsole viewConsole;
    viewConsole->setCursor(3, 0);
    WorkingLayout copies;
    LayoutView view(copies);
    const std::string other = std::string(LAYOUT_FILE_SIZE, 'x');
    LayoutHeader header;
    KeyTable table;
    std::memcpy(&header, other.data(), sizeof header);
    std::memcpy(&table, other.data() + sizeof header, sizeof table);
    StdoutCapture captured;
    ASSERT_TRUE(showLayout(view, header, table));
    ASSERT_EQ(view.picture.pictureTopRow, 3);
  }
  paintEditorScreen(editor.state);
  EXPECT_EQ(screenDump(*editor.console), painted);
}

// Modal steps on the painted editor, each shown while it waits for its next key.
struct WaitingScreen {
  const char* golden;
  void (*step)(EditorState& state);
  std::vector<ScriptedKey> keys;
};

const KeyStroke TAB_KEY = keyRecord(0x09, 0x0F);
const KeyStroke SHIFT_TAB_KEY = keyRecord(0x00, 0x0F, STATE_LEFT_SHIFT);
const KeyStroke F2_KEY = keyRecord(0x00, 0x3C);
const KeyStroke RIGHT_KEY = keyRecord(0xE0, 0x4D);
const KeyStroke END_KEY = keyRecord(0xE0, 0x4F);
const KeyStroke PLAIN_F5 = keyRecord(0x00, 0x3F);
const KeyStroke CTRL_ALT_F12 = keyRecord(0x00, 0x8C, STATE_CTRL | STATE_ALT);

void pickFromNoCharacter(EditorState& state) { pickCharacter(state, 0); }

const WaitingScreen WAITING_SCREENS[] = {
    {"editor_key_loop.txt", runKeyLoop, {}},
    {"editor_after_f2.txt", runKeyLoop, {SHIFT_TAB_KEY, F2_KEY}},
    {"editor_after_tab_f2_f2.txt", runKeyLoop, {TAB_KEY, TAB_KEY, TAB_KEY, F2_KEY, F2_KEY}},
    {"editor_save_prompt_yes.txt", [](EditorState&) { askSaveChanges(); }, {}},
    {"editor_save_prompt_no.txt", [](EditorState&) { askSaveChanges(); }, {RIGHT_KEY}},
    {"editor_save_prompt_cancel.txt", [](EditorState&) { askSaveChanges(); }, {RIGHT_KEY, RIGHT_KEY}},
    {"editor_switchkey_prompt.txt", editSwitchKey, {}},
    {"editor_switchkey_refused.txt", editSwitchKey, {PLAIN_F5}},
    {"editor_switchkey_confirm.txt", editSwitchKey, {PLAIN_F5, CTRL_ALT_F12}},
    {"editor_picker_first.txt", pickFromNoCharacter, {}},
    {"editor_picker_last.txt", pickFromNoCharacter, {END_KEY}},
};

TEST(EditorScreen, ModalStepsWaitingForAKey) {
  for (const WaitingScreen& test : WAITING_SCREENS) {
    SCOPED_TRACE(test.golden);
    PaintedEditor editor;
    pushKeys(*editor.console, test.keys);
    ASSERT_TRUE(runUntilKeysRunOut([&] { test.step(editor.state); }));
    expectGolden(test.golden, *editor.console);
  }
}

}  // namespace
