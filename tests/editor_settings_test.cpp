// The SwitchKey and AltUpper settings: folding shifted function keys, the two panels, and the
// SwitchKey dialog's refusals, question and stored result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "editor/settings.h"
#include "editor_test_support.h"
#include "support/test_support.h"
#include "terminal/key_decoder.h"

namespace {

// Each modifier block sits at its own offset from the plain keys: Shift+F5 is 0x58 and folds by
// 0x19 to 0x3F, Ctrl+F1 is 0x5E and folds by 0x23 to 0x3B, Alt+F10 is 0x71 and folds by 0x2D to
// 0x44. The neighbours 0x53, 0x72 and 0x8D pin the ends of the ranges. F11 and F12 fold to 0x85
// and 0x86, not to the 0x57 and 0x58 that the dialog stores.
TEST(SwitchKeySettings, FoldsShiftedFunctionKeysOntoThePlainKey) {
  struct Fold {
    std::uint8_t scan;
    std::uint16_t folded;
  };
  const Fold folds[] = {
      {0x3B, 0x3B}, {0x44, 0x44}, {0x85, 0x85}, {0x86, 0x86},  // plain keys stay
      {0x53, 0x53}, {0x54, 0x3B}, {0x58, 0x3F}, {0x5D, 0x44},  // Shift+F1..F10
      {0x5E, 0x3B}, {0x67, 0x44},                              // Ctrl+F1..F10
      {0x68, 0x3B}, {0x6C, 0x3F}, {0x71, 0x44}, {0x72, 0x72},  // Alt+F1..F10
      {0x87, 0x85}, {0x89, 0x85}, {0x8B, 0x85},                // Shift, Ctrl, Alt + F11
      {0x88, 0x86}, {0x8A, 0x86}, {0x8C, 0x86},                // Shift, Ctrl, Alt + F12
      {0x8D, 0x8D}, {0x00, 0x00}, {0x1E, 0x1E}, {0xFF, 0xFF},  // anything else stays
  };
  for (const Fold& fold : folds) {
    // The int conversion makes the scan code print as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(foldFunctionKeyCode(fold.scan), fold.folded) << std::hex << int{fold.scan};
  }
}

TEST(SwitchKeySettings, PanelShowsModifiersAndKeyName) {
  struct Panel {
    std::uint8_t shifts;
    std::uint8_t scan;
    const char* row3;  // columns 64..78
    const char* row4;  // columns 65..78
  };
  // Modifier names come out in the order Ctrl, Alt, Shift, whatever the order of the flags, and an
  // absent one leaves no gap. All three together fill the 15 cells exactly, so the trailing spaces
  // in the shorter rows are part of what is expected.
  const Panel panels[] = {
      {SWITCH_CTRL | SWITCH_ALT, 0x58, "Ctrl+Alt+      ", "F12           "},
      {SWITCH_SHIFT, 0x3F, "Shift+         ", "F5            "},
      {SWITCH_ALT | SWITCH_CTRL | SWITCH_SHIFT, 0x57, "Ctrl+Alt+Shift+", "F11           "},
      {SWITCH_ALT | SWITCH_SHIFT, 0x3B, "Alt+Shift+     ", "F1            "},
      {0x00, 0x44, "               ", "F10           "},
      {0xF8 | SWITCH_CTRL, 0x85, "Ctrl+          ", "              "},  // 0x85 is no scanCode
  };
  for (const Panel& panel : panels) {
    SCOPED_TRACE(panel.row3);
    // The drawing calls take no console and write to the scoped one, so it has to exist before the
    // first draw. A new one per case also keeps cells from leaking between cases.
    ScopedMemoryConsole console;
    EditorState editor;
    // Whatever a longer setting left there before is cleared (the dialog never stores 0 shifts).
    if ((panel.shifts & SWITCH_MASK) != 0) {
      // All three modifiers and the three-character F10 occupy the most cells, so the second draw
      // has to blank whatever its own text doesn't cover.
      editor.layout.workHeader.switchKeyShifts = SWITCH_MASK;
      editor.layout.workHeader.switchKeyScan = 0x44;
      drawSwitchKeyPanel(editor);
    }
    editor.layout.workHeader.switchKeyShifts = panel.shifts;
    editor.layout.workHeader.switchKeyScan = panel.scan;
    drawSwitchKeyPanel(editor);
    EXPECT_EQ(cellsText(*console, 3, 64, 15), panel.row3);
    EXPECT_EQ(cellsText(*console, 4, 65, 14), panel.row4);
    for (std::uint16_t row : {3, 4}) {
      EXPECT_EQ(attributesOf(*console, row, 65, 14), attributeRun(ATTR_EDITOR_SETTING, 14));
    }
  }
}

}  // namespace

namespace {

// Mode 0 selects Ctrl and the nonzero modes tried here select Shift. Each ordered pair is drawn on
// one console because "Alt+Ctrl" is a character shorter than "Alt+Shift": without its padding
// space, going from 1 to 0 would leave a stray "t".
TEST(AltUpperSettings, PanelAndLabelFollowTheMode) {
  struct Mode {
    std::uint8_t mode;
    const char* panel;
    const char* label;
  };
  const Mode modes[] = {
      {0, "Alt+Ctrl ", "<- Alt+Ctrl "},
      {1, "Alt+Shift", "<- Alt+Shift"},
      {2, "Alt+Shift", "<- Alt+Shift"},
      {255, "Alt+Shift", "<- Alt+Shift"},
  };
  for (const Mode& before : modes) {
    for (const Mode& after : modes) {
      ScopedMemoryConsole console;
      EditorState editor;
      editor.layout.workHeader.altUpperMode = before.mode;
      drawAltUpperPanel(editor);
      editor.layout.workHeader.altUpperMode = after.mode;
      drawAltUpperPanel(editor);
      EXPECT_EQ(cellsText(*console, 7, 65, 9), after.panel) << int{before.mode} << "->" << int{after.mode};
      EXPECT_EQ(attributesOf(*console, 7, 65, 9), attributeRun(ATTR_EDITOR_SETTING, 9));
      // Drawing the panel also rewrites the label held in the picture, and keyTypeLabel must hand
      // back that current text rather than a fixed one.
      EXPECT_EQ(std::string(editor.picture.altUpperLabel), after.label);
      EXPECT_EQ(keyTypeLabel(editor.picture, KEYTYPE_ALTUPPER), std::string(after.label));
    }
  }
}

// Keys as a terminal delivers them.
const KeyStroke PLAIN_F5 = keyRecord(0x00, 0x3F);
const KeyStroke CTRL_A = keyRecord(0x01, 0x1E, STATE_CTRL);
const KeyStroke ALT_Q = keyRecord(0x00, 0x10, STATE_ALT);
const KeyStroke ENTER = keyRecord(0x0D, 0x1C);
const KeyStroke ESC = keyRecord(0x1B, 0x01);
const KeyStroke SHIFT_F5 = keyRecord(0x00, 0x58, STATE_LEFT_SHIFT);
// The scan code lies in the Alt range, so Ctrl can be learned only from the state bits.
const KeyStroke CTRL_ALT_F12 = keyRecord(0x00, 0x8C, STATE_CTRL | STATE_ALT);
// 0x8B folds to 0x85, yet the sessions below expect 0x57 in the header, so F11 needs a further
// translation before it is stored.
const KeyStroke ALT_F11 = keyRecord(0x00, 0x8B, STATE_ALT);
const KeyStroke BOTH_SHIFTS_F1 = keyRecord(0x00, 0x54, STATE_LEFT_SHIFT | STATE_RIGHT_SHIFT);
const KeyStroke RIGHT_SHIFT_F10 = keyRecord(0x00, 0x5D, STATE_RIGHT_SHIFT);
// Shift state wins over the range the scan code lies in; bits beyond Alt are ignored.
const KeyStroke CTRL_SHIFT_F3 = keyRecord(0x00, 0x60, STATE_CTRL | STATE_LEFT_SHIFT | 0x0F30);
// The state is nonzero but holds no Shift, Ctrl or Alt bit, so the dialog must still refuse this
// as a plain key.
const KeyStroke PLAIN_F7_WITH_CAPS = keyRecord(0x00, 0x41, 0x0040);
const KeyStroke Y = keyRecord('Y', 0x15);
const KeyStroke y = keyRecord('y', 0x15);
const KeyStroke N = keyRecord('N', 0x31);
const KeyStroke n = keyRecord('n', 0x31);
const KeyStroke LEFT = keyRecord(0xE0, 0x4B);
const KeyStroke RIGHT = keyRecord(0xE0, 0x4D);
const KeyStroke LETTER_C = keyRecord('c', 0x2E);

// A script of keys and the header values expected once the dialog returns. The script must end
// with the key that confirms, or the dialog would ask for a key that isn't there.
struct DialogSession {
  const char* name;
  std::vector<ScriptedKey> keys;
  std::uint8_t shifts;
  std::uint8_t scan;
};

// The question opens with Yes selected, so a bare Enter accepts and Right then Enter declines.
// Declining returns to the prompt for a new combination: in Shift+F5, n, Shift+F5, Right, Enter,
// Alt+F11, Enter both Shift+F5 attempts are dropped and only Alt+F11 is stored, as 0x57.
const DialogSession DIALOG_SESSIONS[] = {
    {"Shift+F5, Y", {SHIFT_F5, Y}, SWITCH_SHIFT, 0x3F},
    {"Ctrl+Alt+F12, Enter on Yes", {CTRL_ALT_F12, ENTER}, SWITCH_CTRL | SWITCH_ALT, 0x58},
    {"Alt+F11 is stored as 0x57", {ALT_F11, y}, SWITCH_ALT, 0x57},
    {"both Shift keys give Shift only", {BOTH_SHIFTS_F1, Y}, SWITCH_SHIFT, 0x3B},
    {"right Shift", {RIGHT_SHIFT_F10, Y}, SWITCH_SHIFT, 0x44},
    {"modifiers come from the shift state", {CTRL_SHIFT_F3, Y}, SWITCH_CTRL | SWITCH_SHIFT, 0x3D},
    {"refusals first", {PLAIN_F5, CTRL_A, ALT_Q, ENTER, ESC, PLAIN_F7_WITH_CAPS, SHIFT_F5, Y}, SWITCH_SHIFT, 0x3F},
    {"N forgets the first combination", {SHIFT_F5, N, ALT_F11, Y}, SWITCH_ALT, 0x57},
    {"n, then Enter on No, then Yes", {SHIFT_F5, n, SHIFT_F5, RIGHT, ENTER, ALT_F11, ENTER}, SWITCH_ALT, 0x57},
    {"Left and Right choose", {ALT_F11, RIGHT, RIGHT, LEFT, LEFT, ENTER}, SWITCH_ALT, 0x57},
    {"Esc and other letters at the question are ignored", {ALT_F11, ESC, LETTER_C, PLAIN_F5, Y}, SWITCH_ALT, 0x57},
};

TEST(SwitchKeyDialog, StoresTheConfirmedCombination) {
  for (const DialogSession& session : DIALOG_SESSIONS) {
    SCOPED_TRACE(session.name);
    ScopedMemoryConsole console;
    EditorState editor;
    useLayout(editor.layout, fixtureLayoutBytes());
    const LayoutHeader before = editor.layout.workHeader;
    pushKeys(*console, session.keys);
    editSwitchKey(editor);
    // Leftover keys would mean that a key meant to be refused or ignored had closed the dialog.
    EXPECT_EQ(console->pendingKeys(), 0u) << "the dialog ended early";
    EXPECT_EQ(editor.layout.workHeader.switchKeyShifts, session.shifts);
    EXPECT_EQ(editor.layout.workHeader.switchKeyScan, session.scan);
    // The two SwitchKey fields lie beyond these first 16 bytes, so the comparison holds although
    // they have changed.
    EXPECT_EQ(std::memcmp(&editor.layout.workHeader, &before, 16), 0) << "name or AltUpper changed";
  }
}

// The combination pressed in each terminal, as the bytes it sends, then y: the dialog stores the
// key the user pressed. On the Linux console Ctrl+F5 sends F5's string and is refused as a plain key.
TEST(SwitchKeyDialog, StoresTheKeyPressedInEachTerminal) {
  struct TerminalSession {
    const char* terminal;
    std::string bytes;
    std::uint8_t shifts;
    std::uint8_t scan;
  };
  // In the xterm form the number after the semicolon is one plus Shift 1, Alt 2, Ctrl 4, so "24;7"
  // is F12 with Ctrl and Alt. The rxvt rows mark Ctrl by a final "^", Ctrl+Shift by "@" and Alt by
  // an extra leading Escape. In the last row the first sequence is the refused plain F5, and "25~"
  // then gives Shift+F3.
  const TerminalSession sessions[] = {
      {"xterm", "\x1B[20;2~y", SWITCH_SHIFT, 0x43},
      {"xterm",
       "\x1B[1;5Q"
       "y",
       SWITCH_CTRL, 0x3C},
      {"rxvt-unicode", "\x1B[28~y", SWITCH_SHIFT, 0x3F},
      {"rxvt-unicode", "\x1B[34~y", SWITCH_SHIFT, 0x44},
      {"rxvt-unicode", "\x1B[15^y", SWITCH_CTRL, 0x3F},
      {"rxvt-unicode-256color", "\x1B[24@y", SWITCH_CTRL | SWITCH_SHIFT, 0x58},
      {"rxvt-unicode", "\x1B\x1B[33~y", SWITCH_ALT | SWITCH_SHIFT, 0x43},
      {"tmux-256color", "\x1B[20;2~y", SWITCH_SHIFT, 0x43},
      {"tmux-256color", "\x1B[24;7~y", SWITCH_CTRL | SWITCH_ALT, 0x58},
      {"screen", "\x1B[20;2~y", SWITCH_SHIFT, 0x43},
      {"screen", "\x1B[33~y", SWITCH_SHIFT, 0x43},
      {"linux", "\x1B[33~y", SWITCH_SHIFT, 0x43},
      {"linux", "\x1B[[E\x1B[25~y", SWITCH_SHIFT, 0x3D},
  };
  for (const TerminalSession& session : sessions) {
    SCOPED_TRACE(session.terminal + (" " + testing::PrintToString(session.bytes)));
    ScopedMemoryConsole console;
    EditorState editor;
    useLayout(editor.layout, fixtureLayoutBytes());
    // Decoding depends on the terminal name as well as the bytes, so each sequence is decoded
    // under the name it belongs to.
    for (const KeyStroke& key : decodeKeyBytes(session.bytes, session.terminal)) console->pushKey(key);
    editSwitchKey(editor);
    EXPECT_EQ(console->pendingKeys(), 0u) << "the dialog ended early";
    EXPECT_EQ(editor.layout.workHeader.switchKeyShifts, session.shifts);
    EXPECT_EQ(editor.layout.workHeader.switchKeyScan, session.scan);
  }
}

TEST(SwitchKeyDialog, NothingIsStoredBeforeYes) {
  // The scripts stop at the open question, after N, after No chosen with Right and Enter, and
  // after two Escapes at the prompt, which must not close the dialog.
  for (const std::vector<ScriptedKey>& keys :
       {std::vector<ScriptedKey>{SHIFT_F5}, {SHIFT_F5, N}, {SHIFT_F5, RIGHT, ENTER, PLAIN_F5}, {ESC, ESC}}) {
    ScopedMemoryConsole console;
    EditorState editor;
    useLayout(editor.layout, fixtureLayoutBytes());
    const LayoutHeader before = editor.layout.workHeader;
    pushKeys(*console, keys);
    // Running out of keys is the expected end here; a dialog that returned by itself would yield
    // false and stop the test.
    ASSERT_TRUE(runUntilKeysRunOut([&] { editSwitchKey(editor); }));
    // Unlike the 16-byte check above, this covers the whole header, including the SwitchKey
    // fields.
    EXPECT_EQ(std::memcmp(&editor.layout.workHeader, &before, sizeof before), 0);
  }
}

TEST(SwitchKeyDialog, NoBringsBackThePromptBox) {
  ScopedMemoryConsole fresh;
  EditorState editor;
  useLayout(editor.layout, fixtureLayoutBytes());
  // With no keys scripted the dialog stops at its first wait, which captures the untouched prompt
  // as the reference.
  ASSERT_TRUE(runUntilKeysRunOut([&] { editSwitchKey(editor); }));
  const std::string prompt = screenDump(*fresh);

  ScopedMemoryConsole console;
  pushKeys(*console, {PLAIN_F5, SHIFT_F5, N});
  ASSERT_TRUE(runUntilKeysRunOut([&] { editSwitchKey(editor); }));
  // The dump includes attributes and cursor position, so neither the refused F5 nor the declined
  // question may leave any trace. Sharing one editor between the runs works because neither run
  // stores anything.
  EXPECT_EQ(screenDump(*console), prompt);
}

// After Yes the dialog is gone: the screen is the editor painted with the new SwitchKey.
TEST(SwitchKeyDialog, ConfirmedKeyRedrawsPanelAndPicture) {
  ScopedMemoryConsole console;
  EditorState editor;
  useLayout(editor.layout, fixtureLayoutBytes());
  paintEditorScreen(editor);
  pushKeys(*console, {SHIFT_F5, Y});
  editSwitchKey(editor);
  // The fixture starts with Ctrl+Alt+F12, so both rows also show that the longer old text was
  // cleared.
  EXPECT_EQ(cellsText(*console, 3, 64, 15), "Shift+         ");
  EXPECT_EQ(cellsText(*console, 4, 65, 14), "F5            ");
  const std::string afterDialog = screenDump(*console);

  // Painting the same editor on an empty console gives a reference that the dialog never touched;
  // any cell, colour or cursor position it left behind would make the dumps differ.
  ScopedMemoryConsole repainted;
  paintEditorScreen(editor);
  EXPECT_EQ(afterDialog, screenDump(*repainted));
}

}  // namespace
