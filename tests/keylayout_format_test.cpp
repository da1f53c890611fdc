// macOS .keylayout files: what to-keylayout writes, judged by xmllint against our DTD of the
// published format (tests/data/keylayout.dtd); from-keylayout reading it back whole, reading a
// small file written by hand, and refusals with their lines.
#include <gtest/gtest.h>

#include "interchange/keylayout_format.h"
#include "interchange/keymap_export.h"
#include "round_trip_layouts.h"
#include "support/patterns.h"

namespace {

struct KeylayoutTest : testing::Test {
  XkbSession session;
  XkbComposeTablePtr compose = loadComposeTable(session.context());
};

TEST_F(KeylayoutTest, EveryLayoutComesBackWhole) {
  ASSERT_TRUE(compose);
  for (const NamedUnicodeLayout& named : roundTripLayouts()) {
    SCOPED_TRACE(named.name);
    const KeylayoutFile file = writeKeylayout(named.layout, compose.get());
    EXPECT_TRUE(file.notes.empty());
    UnicodeLayout back;
    KeylayoutError error;
    ASSERT_TRUE(readKeylayout(file.text, back, error)) << error.line << ": " << error.message;
    EXPECT_EQ(layoutText(back), layoutText(named.layout));
  }
}

// xmllint's verdict on a file against the DTD. libxml2 reads XML 1.0 only, where references to
// C0 control characters (macOS' XML 1.1 files need them: Return, Delete, the arrows) are not
// allowed: those references become private-use ones in the copy it checks; nothing else changes.
ProcessResult validated(const std::string& text) {
  const std::string xml10 = replacePattern(text, "&#x00(0[0-8BCEF]|1[0-9A-F]);", "&#xE0$1;");
  TempDir dir;
  writeFileBytes(dir / "layout.keylayout", xml10);
  return runProgram("/usr/bin/xmllint",
                    {"--noout", "--nonet", "--dtdvalid", sourceFile("tests/data/keylayout.dtd").string(),
                     (dir / "layout.keylayout").string()});
}

TEST_F(KeylayoutTest, XmllintFindsTheFilesValid) {
  for (const UnicodeLayout& layout :
       {scriptsLayout(), unicodeFromImage(lowBytesLayout()), roundTripLayouts().back().layout /* th */}) {
    SCOPED_TRACE(layout.name);
    const ProcessResult result = validated(writeKeylayout(layout, compose.get()).text);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("error"), std::string::npos) << result.err;
  }
  // The DTD can refuse: without its group, or with a key outside a key map, a file is invalid.
  const std::string text = writeKeylayout(scriptsLayout(), compose.get()).text;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"group=\"126\" ", ""},
        {"<keyMapSet id=\"ANSI\">", "<keyMapSet id=\"ANSI\"><key code=\"1\" output=\"x\"/>"}}) {
    std::string broken = text;
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_NE(validated(broken).status, 0) << from;
  }
}

// What macOS looks for: group 126 and an id from the name, the ISO key, dead keys as states with
// terminators, a character beyond U+FFFF as one reference, Caps Lock's maps.
TEST_F(KeylayoutTest, WritesWhatMacosExpects) {
  UnicodeLayout de;
  std::string error;
  ASSERT_TRUE(readLayoutSourceFile(sourceFile("layouts/de.layout").string(), de, error)) << error;
  const std::string text = writeKeylayout(de, compose.get()).text;
  EXPECT_NE(text.find("<keyboard group=\"126\" id=\"" + std::to_string(keylayoutId("DE.KBD")) + "\" name=\"DE.KBD\""),
            std::string::npos);
  std::set<int> ids;
  for (const char* name : {"DE.KBD", "FR.KBD", "US.KBD", "Scripts", ""}) {
    const int id = keylayoutId(name);
    EXPECT_TRUE(id >= -32768 && id <= -2) << id;
    EXPECT_EQ(id, keylayoutId(name));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 5u);
  const std::size_t base = text.find("<keyMap index=\"0\">");
  const std::size_t shift = text.find("<keyMap index=\"1\">");
  const std::string baseMap = text.substr(base, shift - base);
  for (const char* element : {
           "<key code=\"10\" output=\"&#x003C;\"/>",         // LSGT, the ISO key: <
           "<key code=\"50\" action=\"dead_circumflex\"/>",  // TLDE, left of 1
           "<key code=\"6\" action=\"u0079\"/>",             // AB01 y, which dead keys compose with
           "<key code=\"36\" output=\"&#x000D;\"/>",         // Return
       }) {
    EXPECT_NE(baseMap.find(element), std::string::npos) << element;
  }
  for (const char* element : {
           "<action id=\"dead_acute\">\n\t\t\t<when state=\"none\" next=\"dead_acute\"/>",
           "<action id=\"u0065\">\n\t\t\t<when state=\"none\" output=\"e\"/>",
           "<when state=\"dead_acute\" output=\"&#x00E9;\"/>",
           "<terminators>\n\t\t<when state=\"dead_",
       }) {
    EXPECT_NE(text.find(element), std::string::npos) << element;
  }
  // AD01 (q Q @ Ω) has Caps Lock on levels 1 and 2: Caps gives Q, Caps+Option @.
  auto keyMap = [&](int index) {
    const std::size_t start = text.find("<keyMap index=\"" + std::to_string(index) + "\">");
    return text.substr(start, text.find("</keyMap>", start) - start);
  };
  EXPECT_TRUE(searchPattern(keyMap(2), "<key code=\"12\" (output=\"Q\"|action=\"u0051\")/>"));
  EXPECT_TRUE(searchPattern(keyMap(5), "<key code=\"12\" (output=\"@\"|action=\"u0040\")/>"));
  // Command's map types the US letters: Command+Y on the key that types z.
  EXPECT_NE(text.find("<modifier keys=\"command anyShift? anyOption? caps?\"/>"), std::string::npos);
  EXPECT_NE(keyMap(6).find("<key code=\"16\" output=\"y\"/>"), std::string::npos);
  EXPECT_NE(keyMap(0).find("<key code=\"16\" action=\"u007A\"/>"), std::string::npos);
  const std::string scripts = writeKeylayout(scriptsLayout(), compose.get()).text;
  EXPECT_NE(scripts.find("maxout=\"2\""), std::string::npos);
  EXPECT_NE(scripts.find("<key code=\"14\" output=\"&#x1F600;\"/>"), std::string::npos);
}

// A small file as another program might write it: other names of states and actions, a state
// known by its terminator, modifiers written otherwise, a control character.
constexpr const char* SMALL_KEYLAYOUT =
    "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n"
    "<keyboard group=\"126\" id=\"-5000\" name=\"Small\">\n"                                   // 2
    "<layouts><layout first=\"0\" last=\"255\" mapSet=\"m\" modifiers=\"mods\"/></layouts>\n"  // 3
    "<modifierMap id=\"mods\" defaultIndex=\"0\">\n"                                           // 4
    "<keyMapSelect mapIndex=\"0\"><modifier keys=\"command?\"/></keyMapSelect>\n"              // 5
    "<keyMapSelect mapIndex=\"1\"><modifier keys=\"anyShift caps\"/><modifier keys=\"shift\"/></keyMapSelect>\n"
    "<keyMapSelect mapIndex=\"2\"><modifier keys=\"caps\"/></keyMapSelect>\n"          // 7
    "<keyMapSelect mapIndex=\"3\"><modifier keys=\"option caps?\"/></keyMapSelect>\n"  // 8
    "</modifierMap>\n"                                                                 // 9
    "<keyMapSet id=\"m\">\n"                                                           // 10
    "<keyMap index=\"0\"><key code=\"12\" output=\"q\"/><key code=\"0\" action=\"a\"/>"
    "<key code=\"10\" output=\"&#x0001;\"/></keyMap>\n"                                             // 11
    "<keyMap index=\"1\"><key code=\"12\" output=\"Q\"/><key code=\"0\" output=\"A\"/></keyMap>\n"  // 12
    "<keyMap index=\"2\"><key code=\"12\" output=\"Q\"/><key code=\"0\" output=\"A\"/></keyMap>\n"  // 13
    "<keyMap index=\"3\"><key code=\"12\" action=\"acute\"/></keyMap>\n"                            // 14
    "</keyMapSet>\n"                                                                                // 15
    "<actions><action id=\"a\"><when state=\"none\" output=\"a\"/><when state=\"s1\" output=\"&#xE1;\"/></action>\n"
    "<action id=\"acute\"><when state=\"none\" next=\"s1\"/></action></actions>\n"  // 17
    "<terminators><when state=\"s1\" output=\"&#xB4;\"/></terminators>\n"           // 18
    "</keyboard>\n";

TEST(KeylayoutRead, ASmallFileAndWhatIsWrongWithIt) {
  UnicodeLayout layout;
  KeylayoutError error;
  ASSERT_TRUE(readKeylayout(SMALL_KEYLAYOUT, layout, error)) << error.line << ": " << error.message;
  EXPECT_EQ(layout.name, "Small");
  struct Expected {
    std::size_t slot;
    LayoutCell cells[KEY_CHARS];
    std::uint8_t capsLock;
  };
  // Option+Shift is selected by no entry: the default map (0) serves it.
  const Expected EXPECTED[] = {
      {12, {'q', 'Q', deadKeyCell(0xFE51), 'q'}, CAPSLOCK_LEVELS_1_2},
      {24, {'a', 'A', NO_CHARACTER, 'a'}, CAPSLOCK_LEVELS_1_2},
      {47, {1, NO_CHARACTER, NO_CHARACTER, 1}, CAPSLOCK_LEVELS_1_2},  // Caps Lock types Upper: nothing
  };
  for (const Expected& expected : EXPECTED) {
    SCOPED_TRACE(keySlotName(expected.slot));
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      EXPECT_EQ(layout.keys[expected.slot].cells[level], expected.cells[level]) << level;
    }
    EXPECT_EQ(layout.keys[expected.slot].capsLock, expected.capsLock);
  }

  struct Case {
    const char* from;
    const char* to;
    int line;
    const char* message;
  };
  const Case CASES[] = {
      {"<keyboard ", "<keyboard =", 2, "not well-formed XML"},
      {"mapSet=\"m\"", "mapSet=\"x\"", 3, "its modifiers or mapSet is not in the file"},
      {"keys=\"caps\"", "keys=\"capslock\"", 7, "\"capslock\" is no modifier key"},
      {"output=\"A\"", "output=\"AB\"", 12, "is more than one character"},
      {"action=\"acute\"/", "action=\"grave\"/", 14, "no action \"grave\""},
      {"output=\"&#xB4;\"", "output=\"x\"", 17, "state \"s1\": no dead key is known for it"},
      {"<keyMap index=\"2\"><key code=\"12\" output=\"Q\"", "<keyMap index=\"2\"><key code=\"12\" output=\"X\"", 10,
       "AD01: Caps Lock types neither"},
      {"output=\"&#x0001;\"", "output=\"&#xFDD0;\"", 11, "U+FDD0..U+FDEF"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.message);
    std::string text = SMALL_KEYLAYOUT;
    text.replace(text.find(c.from), std::strlen(c.from), c.to);
    EXPECT_FALSE(readKeylayout(text, layout, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

TEST(KeylayoutCommands, ToAndFromKeylayout) {
  TempDir dir;
  const std::filesystem::path tool = builtFile("bin/typewarp-layout");
  const std::string out = (dir / "fr.keylayout").string();
  const ProcessResult to = runProgram(tool, {"to-keylayout", sourceFile("layouts/fr.layout").string(), out});
  ASSERT_EQ(to.status, 0) << to.err;
  EXPECT_EQ(to.out + to.err, "");
  const ProcessResult from = runProgram(tool, {"from-keylayout", out});
  ASSERT_EQ(from.status, 0) << from.err;
  UnicodeLayout original, back;
  std::string error;
  ASSERT_TRUE(readLayoutSourceFile(sourceFile("layouts/fr.layout").string(), original, error));
  SourceError sourceError;
  ASSERT_TRUE(readLayoutSource(from.out, back, sourceError)) << sourceError.message;
  EXPECT_EQ(layoutText(back), layoutText(original));

  writeFileBytes(dir / "bad.keylayout", std::string(SMALL_KEYLAYOUT).substr(0, 200));
  const ProcessResult bad = runProgram(tool, {"from-keylayout", (dir / "bad.keylayout").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("typewarp-layout: " + (dir / "bad.keylayout").string() + ":", 0), 0u) << bad.err;
}

}  // namespace
