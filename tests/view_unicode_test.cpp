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
#include "unicode_layout_fixture.h"

namespace {

namespace fs = std::filesystem;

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
  WorkingLayout copies;
  LayoutView view(copies);
  {
    StdoutCapture captured;
    showUnicodeLayout(view, header, table, layout);
    EXPECT_EQ(captured.text(), "Layout   : Русский\nSwitchKey: Shift+F9\nAltUpper : Alt+Shift\n\n");
  }
  EXPECT_EQ(compareWithGolden("view_unicode_screen.txt", console->screenText()), "");
  EXPECT_EQ(view.picture.pictureLayout, nullptr);
  // Every key cell light grey, a dead key (both levels of A) yellow; the CapsLock mark red on
  // black for either kind of Caps Lock.
  for (std::size_t position : {14u, 15u, 16u, 26u, 38u, 39u}) {
    const KeyPlace& place = keyPlaces[position];
    SCOPED_TRACE(place.slot);
    const std::uint16_t row = 3 + place.rowOffset;
    const std::string first = position == 26 ? "0E" : "07";
    EXPECT_EQ(console->rowAttributes(row).substr(place.column * 2, 6), first + "0707");
    EXPECT_EQ(console->rowAttributes(row + 1).substr(place.column * 2, 8), first + "070707");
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

// In a real terminal (tmux) every column of the picture lines up: the frame of each line where
// the frame of a layout file's picture is, with Cyrillic, Greek, wide and combining cells.
TEST(ViewUnicodeTmux, EveryColumnOfThePictureLinesUp) {
  NEED_OR_SKIP(tmuxAvailable(), "tmux is not installed");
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
