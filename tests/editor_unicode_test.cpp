// The Layout Editor on a layout source: the screen with the layout's own characters (Cyrillic,
// Greek, dead keys, a wide character, a combining mark) against goldens, in a locale without UTF-8
// too; sessions that set characters by every way of entry and the source text they save; a layout
// file's picker as limited as it always was; every column in place in tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/char_names.h"
#include "console/picture.h"
#include "editor/attributes.h"
#include "editor/editor.h"
#include "editor_test_support.h"
#include "layout/layout_file.h"
#include "support/test_support.h"
#include "support/tmux_session.h"
#include "terminal/cell_glyph.h"
#include "terminal/key_decoder.h"
#include "unicode_layout_fixture.h"

namespace {

constexpr std::uint16_t NAME_ROW = 22;
const std::string SOURCE_NAME = "ru-test.layout";

// A character typed or pasted: a record with the character only when code page 850 lacks it.
ScriptedKey typed(char32_t c) {
  KeyStroke key;
  const int byte = cp850FromTypedUnicode(c);
  key.charByte = byte > 0 ? static_cast<std::uint8_t>(byte) : 0;
  key.character = c;
  return key;
}

// The keys that type an ASCII text.
std::vector<ScriptedKey> text(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<ScriptedKey> operator+(std::vector<ScriptedKey> a, const std::vector<ScriptedKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The editor run on a file of a fresh folder, with keys; the file's content afterwards.
struct SourceSession {
  TempDir dir;
  ScopedMemoryConsole console;
  EditorState editor;  // the state the editor runs on
  explicit SourceSession(std::uint16_t rows = 25) : console(rows) {}

  // Runs until the editor ends (true) or its keys run out (false, the screen as it stands).
  bool run(const std::string& name, const std::string& content, const std::vector<ScriptedKey>& keys) {
    writeFileBytes(dir / name, content);
    pushKeys(*console, keys);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    bool ended = false;
    {
      StdoutCapture captured;
      ended = !runUntilKeysRunOut([&] { editLayoutFile(name.c_str(), editor); });
    }
    std::filesystem::current_path(previous);
    return ended;
  }
  std::string saved(const std::string& name) { return readFileBytes(dir / name); }
  // A row's text without its trailing blanks.
  std::string row(std::uint16_t r) {
    std::string text = console->rowText(r);
    return text.erase(text.find_last_not_of(' ') + 1);
  }
};

// The source with whole lines put in place of the lines that start with the same item.
std::string withLines(std::string source, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string item = line.substr(0, line.find(' ') + 1);
    const std::size_t at = source.find("\n" + item);
    source.replace(at + 1, source.find('\n', at + 1) - at - 1, line);
  }
  return source;
}

TEST(EditorUnicodeScreen, CyrillicKeySelectedGolden) {
  SourceSession session;
  ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(), {CONSOLE_KEY_DOWN}));
  EXPECT_EQ(compareWithGolden("editor_unicode_cyrillic.txt", screenDump(*session.console)), "");
  EXPECT_EQ(session.row(NAME_ROW), " U+0439 CYRILLIC SMALL LETTER SHORT I");
}

// The emoji on the Upper level of Z: the grid holds it, the terminal draws a stand-in in its one
// column, and the Selected char line and the line below the picture name it.
TEST(EditorUnicodeScreen, WideCharacterSelectedGolden) {
  SourceSession session;
  ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(),
                           {CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN, CONSOLE_KEY_TAB}));
  EXPECT_EQ(compareWithGolden("editor_unicode_wide.txt", screenDump(*session.console)), "");
  EXPECT_EQ(session.console->characterAt(7, 50), U'\U0001F600');
  EXPECT_EQ(cellGlyphText(U'\U0001F600'), "\u25A1");
  EXPECT_EQ(session.row(NAME_ROW), " U+1F600 GRINNING FACE");
}

// Each kind of cell named as the Selected char field and the name line show it.
TEST(EditorUnicodeScreen, SelectedCellIsNamed) {
  struct Case {
    std::vector<ScriptedKey> keys;
    std::string field;  // columns 50..61 of row 7, each cell drawn as a terminal draws it
    std::string name;
  };
  const Case cases[] = {
      {{CONSOLE_KEY_DOWN, CONSOLE_KEY_RIGHT, CONSOLE_KEY_TAB, CONSOLE_KEY_TAB},
       "\u03C8 U+03C8    ",
       " U+03C8 GREEK SMALL LETTER PSI"},
      {{CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN}, "\u00B4 dead      ", " dead_acute (dead key)"},
      {{CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN, CONSOLE_KEY_TAB}, "\u25CC\u0323 dead      ", " dead_belowdot (dead key)"},
      {{CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN, CONSOLE_KEY_DOWN, CONSOLE_KEY_RIGHT},
       "\u25CC\u0301 U+0301    ",
       " U+0301 COMBINING ACUTE ACCENT"},
      {{CONSOLE_KEY_TAB, CONSOLE_KEY_TAB}, "  none      ", " none (no character)"},
  };
  for (const Case& c : cases) {
    SourceSession session;
    ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(), c.keys));
    std::string field;
    for (std::uint16_t column = 50; column < 62; ++column)
      field += cellGlyphText(session.console->characterAt(7, column));
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(session.row(NAME_ROW), c.name);
    // A dead key's glyph is marked as dead: yellow in place of white.
    EXPECT_EQ(session.console->attributeAt(7, 50), c.name.find("(dead key)") != std::string::npos ? 0x0E : 0x0F);
  }
}

TEST(EditorUnicodeScreen, NameSearchAndDeadKeyListGolden) {
  {
    SourceSession session;
    ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(),
                             std::vector<ScriptedKey>{CONSOLE_KEY_ENTER, CONSOLE_KEY_F3} + text("greek small omega") +
                                 std::vector<ScriptedKey>{CONSOLE_KEY_DOWN}));
    EXPECT_EQ(compareWithGolden("editor_unicode_find.txt", screenDump(*session.console)), "");
  }
  SourceSession session;
  ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(), {CONSOLE_KEY_ENTER, CONSOLE_KEY_F4, CONSOLE_KEY_DOWN}));
  EXPECT_EQ(compareWithGolden("editor_unicode_dead_keys.txt", screenDump(*session.console)), "");
}

// On 80 x 24 the name line below the picture is left out: the selected character is named in the
// title bar up to the file name (cut there), and the help lines stand one row higher, the
// picker's too.
TEST(EditorUnicodeScreen, On24RowsTheNameStandsInTheTitleBar) {
  {
    SourceSession session(24);
    ASSERT_FALSE(session.run(SOURCE_NAME, unicodeSource(),
                             std::vector<ScriptedKey>{CONSOLE_KEY_ENTER, CONSOLE_KEY_F3} + text("greek small omega") +
                                 std::vector<ScriptedKey>{CONSOLE_KEY_DOWN}));
    EXPECT_EQ(compareWithGolden("editor_unicode_find_24rows.txt", screenDump(*session.console)), "");
  }
  struct Case {
    std::string file;
    std::string title;  // row 0 without trailing blanks
  };
  const Case cases[] = {
      {SOURCE_NAME, " U+0439 CYRILLIC SMALL LETTER SHORT I" + std::string(29, ' ') + SOURCE_NAME},
      {std::string(50, 'n') + ".layout", " U+0439 CYRILLIC SMALL " + std::string(50, 'n') + ".layout"},
  };
  for (const Case& c : cases) {
    SourceSession session(24);
    ASSERT_FALSE(session.run(c.file, unicodeSource(), {CONSOLE_KEY_DOWN}));
    EXPECT_EQ(session.row(0), c.title);
    EXPECT_EQ(session.console->rowAttributes(0), attributeRun(ATTR_EDITOR_TITLE, 80));
    EXPECT_TRUE(session.row(21).starts_with("  └─────┴")) << session.row(21);
    EXPECT_TRUE(session.row(22).starts_with(" ↑↓←→ Home/End")) << session.row(22);
  }
}

// Typed on the terminal: a character beyond code page 850 comes to the editor's picker as a record
// with only its character (UTF-8, and KOI8-R's byte for й); `readKeyStroke` never gives it.
TEST(CharacterNames, TerminalKeysBeyondCodePage850) {
  struct Case {
    const char* codeset;
    std::string bytes;
    char32_t character;
  };
  for (const Case& c : {Case{nullptr, "\xD1\x8F", U'\u044F'}, Case{"KOI8-R", "\xCA", U'\u0439'},
                        Case{nullptr, "\xF0\x9F\x98\x80", U'\U0001F600'}}) {
    KeyDecoder decoder("xterm", c.codeset, true);
    decoder.push(c.bytes + "q");
    KeyStroke key;
    ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::KEY);
    EXPECT_FALSE(hasPcRecord(key));
    EXPECT_EQ(key.character, c.character);
    ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::KEY);
    EXPECT_EQ(key.charByte, 'q');
    EXPECT_EQ(decodeKeyBytes(c.bytes + "q", "xterm", c.codeset).size(), 1u);
  }
}

// The name search: whole words first, U+ codes, nothing for what names nothing.
TEST(CharacterNames, FindsByWordsAndByCode) {
  EXPECT_EQ(findCharacters("cyrillic small ya", 1), std::vector<char32_t>{U'\u044F'});
  EXPECT_EQ(findCharacters("Cyrillic Small IO", 1), std::vector<char32_t>{U'\u0451'});
  EXPECT_EQ(findCharacters("U+20ac", 5), std::vector<char32_t>{U'\u20AC'});
  EXPECT_EQ(findCharacters("U+1F600", 5), std::vector<char32_t>{U'\U0001F600'});
  EXPECT_TRUE(findCharacters("U+D800", 5).empty());
  EXPECT_TRUE(findCharacters("U+110000", 5).empty());
  EXPECT_TRUE(findCharacters("   ", 5).empty());
  EXPECT_TRUE(findCharacters("no such xyzzy", 5).empty());
  EXPECT_EQ(findCharacters("latin small letter", 40).size(), 40u);
  EXPECT_EQ(characterTitle(U'\u0439'), "U+0439 CYRILLIC SMALL LETTER SHORT I");
  EXPECT_EQ(characterTitle(U'\u0001'), "U+0001 <control-0001>");
}

// One session, every way of entry: a typed character, U+ and its code, the name search, a dead
// key from the list, a wide character pasted; Del and Space; a choice dropped with Esc; AltUpper.
// The source is written again with every other line (comments included) as it was.
TEST(EditorUnicodeSession, EveryWayOfEntryIsSavedInTheSource) {
  SourceSession session;
  const std::vector<ScriptedKey> keys =
      std::vector<ScriptedKey>{CONSOLE_KEY_ENTER, typed(U'\u044F'),  CONSOLE_KEY_ENTER,  // TLDE Lower: я typed
                               CONSOLE_KEY_TAB,   CONSOLE_KEY_ENTER, CONSOLE_KEY_F3} +   // TLDE Upper: U+20AC
      text("U+20AC") +
      std::vector<ScriptedKey>{CONSOLE_KEY_ENTER, CONSOLE_KEY_ENTER, CONSOLE_KEY_TAB, CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_F3} +
      text("cyrillic small io") +  // TLDE Alt: by name
      std::vector<ScriptedKey>{typed(U'\u0436'),
                               CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_ENTER,  // (ж ignored there)
                               CONSOLE_KEY_TAB,
                               CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_F4,
                               CONSOLE_KEY_DOWN,
                               CONSOLE_KEY_ENTER,  // AltUpper: dead_acute
                               CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_RIGHT,
                               CONSOLE_KEY_TAB,
                               CONSOLE_KEY_DEL,
                               CONSOLE_KEY_SPACE,  // AE01: none, CapsLock
                               CONSOLE_KEY_RIGHT,
                               CONSOLE_KEY_ENTER,
                               typed(U'\u4E2D'),
                               CONSOLE_KEY_ENTER,  // AE02: 中 pasted
                               CONSOLE_KEY_RIGHT,
                               CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_F3,
                               'e',
                               CONSOLE_KEY_BACKSPACE,
                               CONSOLE_KEY_ENTER,
                               CONSOLE_KEY_ESC,
                               CONSOLE_KEY_ESC,  // AE03: search and picker left
                               CONSOLE_KEY_F2,
                               CONSOLE_KEY_ESC,
                               'Y'};
  ASSERT_TRUE(session.run(SOURCE_NAME, unicodeSource(), keys));
  EXPECT_EQ(session.saved(SOURCE_NAME),
            withLines(unicodeSource(), {
                                           "altupper  Alt+Ctrl",
                                           "TLDE   я      €      ё      dead_acute 0        0",
                                           "AE01   none   !      none   none     1        0",
                                           "AE02   中     @      none   none     0        0",
                                       }));
}

// Nothing changed, or No: the file keeps every byte; Ins restores a key's cells as loaded.
TEST(EditorUnicodeSession, UnchangedSourceKeepsEveryByte) {
  const std::string original = "# a comment of the user's\r\n" + unicodeSource();
  {
    SourceSession session;
    ASSERT_TRUE(session.run(SOURCE_NAME, original,
                            {CONSOLE_KEY_DOWN, CONSOLE_KEY_DEL, CONSOLE_KEY_TAB, CONSOLE_KEY_ENTER, CONSOLE_KEY_F4,
                             CONSOLE_KEY_ENTER, CONSOLE_KEY_ENTER, CONSOLE_KEY_INS, CONSOLE_KEY_ESC, 'Y'}));
    EXPECT_EQ(session.saved(SOURCE_NAME), original);
  }
  SourceSession session;
  ASSERT_TRUE(session.run(SOURCE_NAME, original, {CONSOLE_KEY_DEL, CONSOLE_KEY_ESC, 'N'}));
  EXPECT_EQ(session.saved(SOURCE_NAME), original);
}

// A source with an error is refused before the screen is touched, with its line, exit 1.
TEST(EditorUnicodeTmux, SourceWithAnErrorIsRefused) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  std::string source = unicodeSource();
  source.replace(source.find("\nAD01 "), 6, "\nAD01 QQ ");
  writeFileBytes(dir / "bad.layout", source);
  const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                              "' /Edit bad.layout; echo status=$?; sleep 60";
  TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("status=")) << session.capture();
  EXPECT_NE(session.capture().find("bad.layout:28: "), std::string::npos) << session.capture();
  EXPECT_NE(session.capture().find("status=1"), std::string::npos) << session.capture();
  EXPECT_EQ(readFileBytes(dir / "bad.layout"), source);
}

// On a layout file the picker is the chart alone, as it always was: F3, F4 and characters beyond
// code page 850 change nothing, and the file is saved with the character it had.
TEST(EditorUnicodeSession, LayoutFileStaysWithinCodePage850) {
  SourceSession session;
  ASSERT_TRUE(session.run("copy.kbd", fixtureLayoutBytes(),
                          {CONSOLE_KEY_ENTER, typed(U'\u044F'), CONSOLE_KEY_F3, 'U', CONSOLE_KEY_F4, CONSOLE_KEY_ENTER,
                           CONSOLE_KEY_ESC, 'Y'}));
  std::string expected = fixtureLayoutBytes();
  std::memset(expected.data(), 0, LAYOUT_NAME_SIZE);
  std::memcpy(expected.data(), "copy.kbd", 8);
  expected[fileChar(35, KEYTYPE_LOWER)] = 'U';
  EXPECT_EQ(session.saved("copy.kbd"), expected);
  EXPECT_EQ(session.editor.picture.pictureLayout, nullptr);
}

// In a layout file's picker, a character beyond code page 850, F3 and F4 bring one line saying
// what a layout file holds (where a source's picker names its character); a character of code page
// 850 does not.
TEST(EditorUnicodeSession, LayoutFilePickerSaysWhatALayoutFileHolds) {
  const std::string notice = " A .KBD holds code page 850 only; a .layout holds any character.";
  struct Case {
    std::uint16_t rows;
    ScriptedKey key;
    std::uint16_t row;  // where the notice stands
    std::string shown;
  };
  const Case cases[] = {
      {25, typed(U'\u011B'), 22, notice},
      {25, CONSOLE_KEY_F3, 22, notice},
      {25, CONSOLE_KEY_F4, 22, notice},
      {25, 'x', 22, ""},
      {24, typed(U'\u011B'), 0, notice + std::string(80 - notice.size() - 8, ' ') + "copy.kbd"},  // title bar
  };
  for (const Case& c : cases) {
    SourceSession session(c.rows);
    ASSERT_FALSE(session.run("copy.kbd", fixtureLayoutBytes(), {CONSOLE_KEY_ENTER, c.key}));
    EXPECT_EQ(session.row(c.row), c.shown);
  }
}

// In tmux, in a UTF-8 locale: every column of the editor's picture lines up with a Unicode
// layout, the name search's list over it too (its characters' widths as the terminal counts them
// once moved every later cell of a row); in the C locale the screen is ASCII with stand-ins.
TEST(EditorUnicodeTmux, EveryColumnLinesUp) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  { std::ofstream(dir.path() / SOURCE_NAME) << unicodeSource(); }
  // The screen once ready says it is drawn whole: what the keys lead to is drawn after the text
  // that says so begins to show, and a capture in between would see a half-drawn list.
  using Ready = std::function<bool(const std::string&)>;
  const auto editorScreen = [&](
                                const std::string& file, const std::string& locale,
                                const std::vector<std::string>& keys, const std::string& shown,
                                const Ready& ready = [](const std::string&) { return true; }) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() + "' /Edit " + file + "; sleep 60";
    TmuxSession session(command, {"XDG_RUNTIME_DIR=" + dir.path().string(), locale});
    EXPECT_TRUE(session.started());
    EXPECT_TRUE(session.waitFor("Layout Editor")) << session.capture();
    session.sendKeys(keys);
    EXPECT_TRUE(session.waitForScreen([&](const std::string& screen) {
      return screen.find(shown) != std::string::npos && ready(screen);
    })) << session.capture();
    return lines(session.capture());
  };
  { std::ofstream(dir.path() / "us.layout") << readFileBytes(sourceFile("layouts/us.layout")); }
  const std::vector<std::string> kbd =
      editorScreen("us.layout", "LC_ALL=C.UTF-8", {"Down"}, "U+0071 LATIN SMALL LETTER Q");
  const std::vector<std::string> source =
      editorScreen(SOURCE_NAME, "LC_ALL=C.UTF-8", {"Down"}, "U+0439 CYRILLIC SMALL LETTER SHORT I");
  ASSERT_EQ(source.size(), kbd.size());
  ASSERT_GE(kbd.size(), 22u);  // a screen that never came shows above, as the failed wait
  for (std::size_t row = 0; row < 22; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(frameColumns(source[row]), frameColumns(kbd[row]));
  }
  // The count is written before the list, and the list of the query one letter shorter has the
  // same frame: the list is drawn once its last entry stands in its row.
  const std::string lastEntry = "U+A65D CYRILLIC SMALL LETTER IOTIFIED CLOSED LITTLE YUS";
  const auto listDrawn = [&](const std::string& screen) {
    const std::vector<std::string> rows = lines(screen);
    for (std::size_t row = 9; row < 22; ++row) {
      if (row >= rows.size() || frameColumns(rows[row]).empty() || frameColumns(rows[row]).back() != 77) return false;
    }
    return rows[20].find(lastEntry) != std::string::npos;
  };
  const std::vector<std::string> found =
      editorScreen(SOURCE_NAME, "LC_ALL=C.UTF-8", {"Enter", "F3", "cyrillic small i", "o"}, "8 found", listDrawn);
  ASSERT_GE(found.size(), 22u);
  for (std::size_t row = 9; row < 22; ++row) {
    SCOPED_TRACE(found[row]);
    EXPECT_EQ(frameColumns(found[row]).back(), 77);
  }
  EXPECT_NE(found[20].find(lastEntry), std::string::npos);

  const std::vector<std::string> ascii =
      editorScreen(SOURCE_NAME, "LC_ALL=C", {"Down"}, "U+0439 CYRILLIC SMALL LETTER SHORT I");
  std::string screen;
  for (const std::string& line : ascii) screen += line + "\n";
  EXPECT_EQ(compareWithGolden("editor_unicode_ascii.txt", screen), "");
}

// The README's walk-through: the registry's ru layout as a source, ё put on Alt+1 by name, € on
// AltUpper+1 by U+20AC, a dead acute on Alt+2 from the list, saved, loaded, and all three typed in
// a typewarp-shell session (the dead acute composing with Cyrillic е).
TEST(EditorUnicodeTmux, RegistryLayoutEditedLoadedAndTypedInTheShell) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
  TempDir dir;
  std::filesystem::create_directory(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (dir / "run").string(), "LC_ALL=C.UTF-8"};
  const ProcessResult made =
      runProgram(builtFile("bin/typewarp-layout"), {"from-xkb", "ru", (dir / "ru.layout").string()}, environment);
  ASSERT_EQ(made.status, 0) << made.err;

  {
    const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                                "' /Edit ru.layout; echo status=$?; sleep 60";
    TmuxSession editor(command, environment);
    ASSERT_TRUE(editor.waitFor("Layout Editor")) << editor.capture();
    const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
        {{"Right", "Tab", "Tab", "Enter", "F3"}, "Name or U+code"},
        {{"cyrillic small io"}, "U+0451 CYRILLIC SMALL LETTER IO"},
        {{"Enter", "Enter", "Tab", "Enter", "F3"}, "Name or U+code"},
        {{"U+20AC"}, "U+20AC EURO SIGN"},
        {{"Enter", "Enter", "Right", "BTab", "Enter", "F4"}, "dead_acute (dead key)"},
        {{"Down", "Enter", "Enter"}, "dead_acute (dead key)"},
        {{"Escape"}, "Do you want to save the changes?"},
        {{"y"}, "status=0"},
    };
    for (const auto& [keys, shown] : steps) {
      editor.sendKeys(keys);
      ASSERT_TRUE(editor.waitFor(shown)) << editor.capture();
    }
  }
  const std::string saved = readFileBytes(dir / "ru.layout");
  EXPECT_NE(saved.find("\nAE01   1      !      ё      €        0        0\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nAE02   2      \"      dead_acute none     0        0\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("# ru: made by typewarp-layout from-xkb ru."), 0u);

  ASSERT_EQ(runTypewarp({"ru.layout"}, environment, dir.path()).status, 0);
  const std::string log = (dir / "keys.log").string();
  TmuxSession shell(
      builtFile("bin/typewarp-shell").string() + " -- " + builtFile("tests/shell_hex_child").string() + " " + log,
      environment);
  ASSERT_TRUE(shell.waitFor("ready")) << shell.capture();
  const auto typedHex = [&](const std::vector<std::string>& keys) {
    const std::size_t before = lines(readFileBytes(log)).size();
    shell.sendKeys(keys);
    std::vector<std::string> logged;
    if (!waitUntil([&] { return (logged = lines(readFileBytes(log))).size() > before; }))
      return std::string("(nothing)");
    return logged[before];
  };
  EXPECT_EQ(typedHex({"M-1"}), "d191");           // ё
  EXPECT_EQ(typedHex({"M-!"}), "e282ac");         // €
  EXPECT_EQ(typedHex({"M-2", "t"}), "d0b5cc81");  // е́: the dead acute on Cyrillic е
}

}  // namespace
