// typewarp-layout as a program, and the bundled layout files it builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "layout_source_fixture.h"
#include "support/test_support.h"
#include "tools/layout_source.h"

namespace {

// Runs the built typewarp-layout with the arguments given.
ProcessResult runTool(const std::vector<std::string>& arguments) {
  return runProgram(builtFile("bin/typewarp-layout"), arguments);
}

std::string sourceOf(const std::string& bytes) {
  LayoutImage layout;
  EXPECT_TRUE(layoutFromBytes(bytes, layout));
  return writeLayoutSource(layout);
}

TEST(LayoutTool, ShowPrintsTheSourceAndBuildGivesTheBytesBack) {
  TempDir dir;
  writeFileBytes(dir / "FIX.KBD", fixtureBytes());
  const ProcessResult shown = runTool({"show", (dir / "FIX.KBD").string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out, readFileBytes(std::filesystem::path(TYPEWARP_GOLDEN_DIR) / FIXTURE_GOLDEN));

  writeFileBytes(dir / "fix.layout", shown.out);
  const ProcessResult built = runTool({"build", (dir / "fix.layout").string(), (dir / "OUT.KBD").string()});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.out + built.err, "");
  EXPECT_EQ(readFileBytes(dir / "OUT.KBD"), fixtureBytes());
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(LayoutTool, ShowRefusesFilesOfAnotherSize) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, LAYOUT_FILE_SIZE - 1, LAYOUT_FILE_SIZE + 1}) {
    const std::string file = (dir / "ODD.KBD").string();
    writeFileBytes(file, fixtureBytes().substr(0, size) + std::string(size > LAYOUT_FILE_SIZE ? 1 : 0, 'x'));
    const ProcessResult shown = runTool({"show", file});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "typewarp-layout: " + file + " is not a layout file: " + std::to_string(size) +
                             " bytes instead of 306\n");
  }
  const ProcessResult missing = runTool({"show", (dir / "MISSING.KBD").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "typewarp-layout: cannot read " + (dir / "MISSING.KBD").string() +
                             ": No such file or directory\n");
}

TEST(LayoutTool, BuildErrorNamesTheLineAndLeavesTheOutputAlone) {
  TempDir dir;
  std::string source = sourceOf(fixtureBytes());
  const std::size_t at = source.find("AD02   w      W      none");
  ASSERT_NE(at, std::string::npos);
  source.replace(at, 25, "AD02   w      W      \xE2\x82\xAC ");
  const int line = static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n')) + 1;
  writeFileBytes(dir / "bad.layout", source);

  writeFileBytes(dir / "OLD.KBD", "old content");
  for (const char* out : {"OLD.KBD", "NEW.KBD"}) {
    const ProcessResult built = runTool({"build", (dir / "bad.layout").string(), (dir / out).string()});
    EXPECT_EQ(built.status, 1);
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.err, (dir / "bad.layout").string() + ":" + std::to_string(line) +
                             ": bad character '\xE2\x82\xAC' for Alt (a code page 850 character, none, space or 0xNN)\n");
  }
  EXPECT_EQ(readFileBytes(dir / "OLD.KBD"), "old content");
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW.KBD"));
}

TEST(LayoutTool, BuildFailuresAndUsage) {
  TempDir dir;
  writeFileBytes(dir / "ok.layout", sourceOf(fixtureBytes()));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string usage =
      "Usage: typewarp-layout build SOURCE OUT.KBD   builds a layout file from its source\n"
      "       typewarp-layout show FILE.KBD          prints a layout file as source\n";
  const Case cases[] = {
      {{"build", (dir / "ok.layout").string(), (dir / "no" / "OUT.KBD").string()},
       "typewarp-layout: cannot write " + (dir / "no" / "OUT.KBD").string() + ": No such file or directory\n"},
      {{"build", (dir / "none.layout").string(), (dir / "OUT.KBD").string()},
       "typewarp-layout: cannot read " + (dir / "none.layout").string() + ": No such file or directory\n"},
      {{"build", dir.path().string(), (dir / "OUT.KBD").string()},
       "typewarp-layout: cannot read " + dir.path().string() + ": Is a directory\n"},
      {{}, usage},
      {{"build", (dir / "ok.layout").string()}, usage},
      {{"show"}, usage},
      {{"convert", "x"}, usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = runTool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.KBD"));
}

// The layouts built with the program, and the sources they come from.
struct BundledLayout {
  const char* file;
  const char* source;
};
const BundledLayout BUNDLED[] = {
    {"TYPEWARP.KBD", "layouts/typewarp.layout"},
    {"DE.KBD", "layouts/de.layout"},
    {"FR.KBD", "layouts/fr.layout"},
    {"ES.KBD", "layouts/es.layout"},
};

std::string bundledBytes(const char* file) { return readFileBytes(builtFile(std::string("layouts/") + file)); }

TEST(BundledLayouts, AreBuiltFromTheirSourcesAndNamedAfterTheirFiles) {
  for (const BundledLayout& layout : BUNDLED) {
    SCOPED_TRACE(layout.file);
    const std::string bytes = bundledBytes(layout.file);
    ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
    LayoutImage image;
    SourceError error;
    ASSERT_TRUE(readLayoutSource(readFileBytes(sourceFile(layout.source)), image, error)) << error.message;
    EXPECT_EQ(layoutBytes(image), bytes);
    const std::string name(layout.file);
    EXPECT_EQ(bytes.substr(0, LAYOUT_NAME_SIZE), name + std::string(LAYOUT_NAME_SIZE - name.size(), '\0'));
    EXPECT_EQ(bytes.substr(15, 3), std::string("\x01\x03\x58", 3));  // Alt+Shift, Ctrl+Alt+F12
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const KeyRecord& key = image.table.keys[slot];
      EXPECT_EQ(key.opaque, 0) << keySlotName(slot);
      // Caps Lock acts on the plain letter keys and on no digit or sign key.
      const BYTE lower = key.chars[0];
      const bool letter = lower >= 'a' && lower <= 'z';
      if (letter || lower < 0x80) {
        EXPECT_EQ(key.capsLock, letter ? 1 : 0) << keySlotName(slot);
      }
    }
  }
}

TEST(BundledLayouts, DefaultIsUsWithLatinLettersOnAlt) {
  const std::string bytes = bundledBytes("TYPEWARP.KBD");
  ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
  EXPECT_EQ(bytes.substr(0, 18), std::string("TYPEWARP.KBD\0\0\0\x01\x03\x58", 18));
  const std::string usLower = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./\\";
  const std::string usUpper = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?|";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    SCOPED_TRACE(keySlotName(slot));
    EXPECT_EQ(bytes[fileChar(slot, KEYTYPE_LOWER)], usLower[slot]);
    EXPECT_EQ(bytes[fileChar(slot, KEYTYPE_UPPER)], usUpper[slot]);
  }
  EXPECT_EQ(bytes.substr(fileKeyOffset(12), FILE_KEY_RECORD), std::string("\0\x01qQ\x84\x8E", 6));  // AD01: q Q ä Ä, CapsLock
  EXPECT_EQ(bytes.substr(fileKeyOffset(14), FILE_KEY_RECORD), std::string("\0\x01" "eE\x82\x90", 6));  // AD03: e E é É
  EXPECT_EQ(bytes.substr(fileKeyOffset(42), FILE_KEY_RECORD), std::string("\0\x01nN\xA4\xA5", 6));  // AB06: n N ñ Ñ
}

TEST(BundledLayouts, NationalKeys) {
  struct Case {
    const char* file;
    std::size_t slot;
    std::string record;  // capsLock and the four characters
  };
  const Case cases[] = {
      {"DE.KBD", 17, std::string("\x01zZ\0\xBE", 5)},        // AD06: z Z, AltUpper ¥
      {"DE.KBD", 37, std::string("\x01yY\xAF\0", 5)},        // AB01: y Y »
      {"DE.KBD", 10, std::string("\0\xE1?\\\xA8", 5)},       // AE11: ß ? \ ¿
      {"DE.KBD", 33, std::string("\x01\x94\x99\0\0", 5)},    // AC10: ö Ö
      {"DE.KBD", 12, std::string("\x01qQ@\0", 5)},           // AD01: q Q @
      {"FR.KBD", 12, std::string("\x01" "aA\x91\x92", 5)},   // AD01: a A æ Æ
      {"FR.KBD", 1, std::string("\0\x82" "2~\0", 5)},        // AE02: é 2 ~
      {"FR.KBD", 9, std::string("\0\x85" "0@\xF8", 5)},      // AE10: à 0 @ °
      {"FR.KBD", 33, std::string("\x01mM\xE6\xA7", 5)},      // AC10: m M µ º
      {"FR.KBD", 46, std::string("\0!\xF5\0\0", 5)},         // AB10: ! §
      {"ES.KBD", 33, std::string("\x01\xA4\xA5~\0", 5)},     // AC10: ñ Ñ ~
      {"ES.KBD", 35, std::string("\0\xA7\xA6\\\0", 5)},      // TLDE: º ª \ .
      {"ES.KBD", 36, std::string("\x01\x87\x80}\0", 5)},     // BKSL: ç Ç }
      {"ES.KBD", 2, std::string("\0" "3\xFA#\x9C", 5)},      // AE03: 3 · # £
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::string(keySlotName(c.slot)));
    const std::string bytes = bundledBytes(c.file);
    ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
    EXPECT_EQ(bytes.substr(fileCapsLock(c.slot), 5), c.record);
  }
}

}  // namespace
