// /View of a Unicode layout: the picture with the layout's own characters (Cyrillic, Greek, a dead
// key, a wide character, a combining mark), on the console and, without one, as text in the
// locale's set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/picture.h"
#include "console/view.h"
#include "layout/layout_source.h"
#include "support/test_support.h"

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
  {
    std::ofstream(dir.path() / "ru-test.layout") << unicodeSource();
  }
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
