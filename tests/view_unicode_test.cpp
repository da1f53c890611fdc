// /View of a Unicode layout: the picture with the layout's own characters (Cyrillic, Greek, a dead
// key, a wide character, a combining mark), on the console, without one as text in the locale's
// set, and in tmux with every column in place.
#include <gtest/gtest.h>

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/picture.h"
#include "console/view.h"
#include "layout/layout_source.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// The US source with some keys changed: Cyrillic on Q, Greek on W, a dead acute and a dead
// belowdot (no spacing accent in code page 850) on A, a wide character and an emoji on Z, a
// combining mark on X, Caps Lock on levels 1-2 on E.
std::string unicodeSource() {
  std::ifstream in(sourceFile("layouts/us.layout"));
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  const std::pair<const char*, const char*> keys[] = {
      {"AD01", "AD01   й      Й      ж      Ж        1        0"},
      {"AD02", "AD02   ω      Ω      U+03C8 U+03A8   1        0"},
      {"AD03", "AD03   e      E      €      none     2        0"},
      {"AC01", "AC01   dead_acute dead_belowdot a A  1        0"},
      {"AB01", "AB01   中     U+1F600 z     Z        0        0"},
      {"AB02", "AB02   U+0301 U+0308 x      X        0        0"},
  };
  for (const auto& [name, line] : keys) {
    const std::size_t at = source.find(std::string("\n") + name + " ");
    source.replace(at + 1, source.find('\n', at + 1) - at - 1, line);
  }
  const std::string usName = "name      \"US.KBD\"";
  source.replace(source.find(usName), usName.size(), "name      \"Русский\"");
  return source;
}

UnicodeLayout unicodeLayout() {
  UnicodeLayout layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(unicodeSource(), layout, error)) << error.line << ": " << error.message;
  return layout;
}

TEST(ViewUnicode, PictureWithTheLayoutsCharactersGoldenAndAttributes) {
  const UnicodeLayout layout = unicodeLayout();
  LayoutHeader header;
  KeyTable table;
  kbdFromUnicode(layout, header, table);
  ScopedMemoryConsole console;
  console->setCursor(3, 0);
  {
    StdoutCapture captured;
    showUnicodeLayout(header, table, layout);
    EXPECT_EQ(captured.text(), "Layout   : Русский\nSwitchKey: Shift+F9\nAltUpper : Alt+Shift\n\n");
  }
  EXPECT_EQ(compareWithGolden("view_unicode_screen.txt", console->screenText()), "");
  EXPECT_EQ(pictureLayout, nullptr);
  // Every key cell light grey; the CapsLock mark red on black for either kind of Caps Lock.
  for (std::size_t position : {14u, 15u, 16u, 26u, 38u, 39u}) {
    const KeyPlace& place = keyPlaces[position];
    SCOPED_TRACE(place.slot);
    const USHORT row = 3 + place.rowOffset;
    EXPECT_EQ(console->rowAttributes(row).substr(place.column * 2, 6), "070707");
    EXPECT_EQ(console->rowAttributes(row + 1).substr(place.column * 2, 8), "07070707");
  }
  for (std::size_t position : {14u, 15u, 16u, 26u}) {
    const KeyPlace& place = keyPlaces[position];
    EXPECT_EQ(console->attributeAt(3 + place.rowOffset, place.column + 3), 0x04);
  }
  // The grid holds the characters themselves; only the drawing stands in.
  const KeyPlace& z = keyPlaces[38];
  EXPECT_EQ(console->characterAt(3 + z.rowOffset + 1, z.column), U'\u4E2D');
  EXPECT_EQ(console->characterAt(3 + z.rowOffset, z.column), U'\U0001F600');
}

// Loaded and viewed by the program without a terminal: the picture as text, in UTF-8 and in
// ASCII (stand-ins for what the set lacks, as for a layout file).
TEST(ViewUnicode, ProgramPrintsThePictureInTheLocalesSet) {
  TempDir dir;
  { std::ofstream(dir.path() / "ru-test.layout") << unicodeSource(); }
  const std::string runtime = "XDG_RUNTIME_DIR=" + (dir.path() / "run").string();
  fs::create_directory(dir.path() / "run");
  const ProcessResult load = runTypewarp({"ru-test.layout"}, {runtime}, dir.path());
  ASSERT_EQ(load.status, 0) << load.err;
  struct Case {
    const char* locale;
    const char* golden;
  };
  for (const Case& c : {Case{"LC_ALL=C.UTF-8", "view_unicode_text.txt"}, Case{"LC_ALL=C", "view_unicode_ascii.txt"}}) {
    SCOPED_TRACE(c.locale);
    const ProcessResult view = runTypewarp({"/View"}, {runtime, c.locale}, dir.path());
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_EQ(compareWithGolden(c.golden, view.out), "");
  }
}

}  // namespace

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

// The columns at which a line's box-drawing characters stand, as a terminal counts them (the C
// library's wcwidth in a UTF-8 locale: a wide character two, a combining mark none).
std::vector<int> frameColumns(const std::string& line) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const locale_t previous = uselocale(utf8);
  std::vector<int> columns;
  int column = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < line.size();) {
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, line.data() + at, line.size() - at, &state);
    if (length == 0 || length > line.size() - at) break;
    if (c >= 0x2500 && c <= 0x257F) columns.push_back(column);
    column += std::max(wcwidth(c), 0);
    at += length;
  }
  uselocale(previous);
  freelocale(utf8);
  return columns;
}

// In a real terminal (tmux) every column of the picture lines up: the frame of each line where
// the frame of a layout file's picture is, with Cyrillic, Greek, wide and combining cells.
TEST(ViewUnicodeTmux, EveryColumnOfThePictureLinesUp) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  { std::ofstream(dir.path() / "ru-test.layout") << unicodeSource(); }
  const std::string runtime = "XDG_RUNTIME_DIR=" + (dir.path() / "run").string();
  fs::create_directory(dir.path() / "run");
  ASSERT_EQ(runTypewarp({"ru-test.layout"}, {runtime}, dir.path()).status, 0);
  const std::string command = "cd '" + dir.path().string() + "' && '" + builtFile("bin/typewarp").string() +
                              "' /View; printf status=$?; sleep 60";
  TmuxSession session(command, {runtime, "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("status=")) << session.capture();
  const std::vector<std::string> screen = lines(session.capture());
  const std::vector<std::string> expected = lines(readFileBytes(sourceFile("tests/golden/view_unicode_screen.txt")));
  const std::vector<std::string> usPicture = lines(readFileBytes(sourceFile("tests/golden/view_screen.txt")));
  const auto top = std::find(screen.begin(), screen.end(), expected[3]);
  ASSERT_NE(top, screen.end()) << session.capture();
  const auto usTop = std::find_if(usPicture.begin(), usPicture.end(), [](const std::string& l) { return !l.empty(); });
  for (std::size_t line = 0; line < PICTURE_LINES; ++line) {
    SCOPED_TRACE(line);
    ASSERT_LT(static_cast<std::size_t>(top - screen.begin()) + line, screen.size());
    EXPECT_EQ(top[line], expected[3 + line]);
    EXPECT_EQ(frameColumns(top[line]), frameColumns(usTop[line]));
  }
}

}  // namespace
