// Windows .klc files: what to-klc writes (encoding, sections, shift states, Caps, dead keys,
// characters beyond U+FFFF), from-klc reading it back whole, other encodings, and refusals.
#include <gtest/gtest.h>

#include "interchange/keymap_export.h"
#include "interchange/klc_format.h"
#include "round_trip_layouts.h"
#include "support/patterns.h"

namespace {

// UTF-16LE bytes (no byte order mark) as UTF-8, surrogate pairs joined.
std::string utf8FromUtf16le(std::string_view bytes) {
  // Reads two bytes at a time, low byte first. A single odd byte at the end is dropped, because
  // the loop needs both bytes of a unit.
  std::string text;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    // The casts to unsigned char come first because a plain char of 0x80 or more may be negative,
    // and its sign bits would then spill into the upper half of the unit.
    char32_t c = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[at + 2]) | static_cast<unsigned char>(bytes[at + 3]) << 8;
      // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 from the low half, plus 0x10000, gives
      // U+1F600. The extra step of two below keeps the low half from being read again as a
      // character.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    text += encodeUtf8(c);
  }
  return text;
}

// The opposite direction of utf8FromUtf16le, for either byte order. No byte order mark is added,
// so a caller that wants one puts it in front.
std::string utf16(std::string_view utf8, bool littleEndian) {
  std::string bytes;
  while (!utf8.empty()) {
    char32_t c = 0;
    // decodeUtf8 sets c and returns how many bytes it used; the loop ends only because that count
    // shortens the view on each pass.
    utf8.remove_prefix(decodeUtf8(utf8, c));
    // A character beyond U+FFFF takes two units. U+1F600 less 0x10000 is 0xF600: its top bits give
    // 0xD800 + 0x3D = D83D, its low ten bits 0xDC00 + 0x200 = DE00.
    std::u16string units = c > 0xFFFF ? std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                       static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))}
                                      : std::u16string(1, static_cast<char16_t>(c));
    for (char16_t unit : units) {
      const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
      // The braces build a string of exactly two chars, so the zero byte that each ASCII character
      // has in UTF-16 is kept.
      bytes += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
  }
  return bytes;
}

struct KlcTest : testing::Test {
  XkbSession session;
  // Initialised from session's context, so it has to stay declared after session; members are set
  // up in that order and destroyed in reverse.
  XkbComposeTablePtr compose = loadComposeTable(session.context());
  std::string textOf(const UnicodeLayout& layout) {
    const std::string bytes = writeKlc(layout, compose.get()).bytes;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    return utf8FromUtf16le(bytes.substr(2));
  }
};

TEST_F(KlcTest, EveryLayoutComesBackWhole) {
  ASSERT_TRUE(compose);
  for (const NamedUnicodeLayout& named : roundTripLayouts()) {
    SCOPED_TRACE(named.name);
    // Declared inside the loop so that each layout is read into a fresh record and nothing from
    // the one before can hide a loss.
    UnicodeLayout back;
    KlcError error;
    ASSERT_TRUE(readKlc(writeKlc(named.layout, compose.get()).bytes, back, error))
        << error.line << ": " << error.message;
    EXPECT_EQ(layoutText(back), layoutText(named.layout));
  }
}

// The file MSKLC is given: a byte order mark, CRLF line ends only, the sections in order, the
// four shift states, Caps values, a LIGATURE for a character beyond U+FFFF and DEADKEY tables
// without a blank line inside.
TEST_F(KlcTest, WritesWhatMsklcExpects) {
  const UnicodeLayout layout = scriptsLayout();
  const KlcFile file = writeKlc(layout, compose.get());
  const std::string text = utf8FromUtf16le(file.bytes.substr(2));
  EXPECT_EQ(searchPattern(text, "[^\r]\n"), false);
  // Fatal, because size() - 2 on a shorter text would wrap round and make substr throw.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.rfind("KBD\t", 0), 0u);
  std::size_t at = 0;
  for (const char* section :
       {"COPYRIGHT\t", "COMPANY\t", "LOCALENAME\t", "LOCALEID\t", "VERSION\t", "SHIFTSTATE\r\n\r\n0\t", "LAYOUT\t",
        "LIGATURE\r\n", "DEADKEY\t", "KEYNAME\r\n", "KEYNAME_EXT\r\n", "KEYNAME_DEAD\r\n", "DESCRIPTIONS\r\n",
        "LANGUAGENAMES\r\n", "ENDKBD\r\n"}) {
    // Each search starts where the last heading was found, so a section out of order counts as
    // missing. The leading line feed ties the heading to the start of a line. After a miss, the
    // position stays put and the remaining headings are still checked.
    const std::size_t found = text.find(std::string("\n") + section, at);
    EXPECT_NE(found, std::string::npos) << section;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.rfind("KBD\tScripts\t\"Scripts \xC3\xA9 \xD1\x8F\"\r\n", 0), 0u);
  for (const char* row : {
           "\r\n0\t//Column 4\r\n1\t//Column 5 : Shft\r\n6\t//Column 6 :       Ctrl Alt\r\n7\t//Column 7 : Shft  Ctrl "
           "Alt\r\n",
           "\r\n02\t1\t\t0\t0031\t0021\t00b9\t00a1\r\n",      // Caps Lock off
           "\r\n10\tQ\t\t5\t044f\t042f\t0451\t0401\r\n",      // on all levels
           "\r\n11\tW\t\t1\t03c2\t03a3\t03b1\t0391\r\n",      // on levels 1 and 2
           "\r\n12\tE\t\t1\t0065\t0045\t20ac\t%%\r\n",        // beyond the BMP
           "\r\n14\tT\t\t0\t00b4@\t005e@\t00a8@\t02da@\r\n",  // dead keys
           "\r\n1e\tA\t\t5\t0444\t0424\t-1\t-1\r\n",
           "\r\nE\t3\td83d\tde00\r\n",  // the ligature of U+1F600
           "\r\nDEADKEY\t00b4\r\n\r\n0020\t",
           "\r\n0065\t00e9\r\n",  // dead acute, e: é
           "\r\n00b4\t\"ACUTE\"\r\n",
       }) {
    // A row that has \r\n at both ends must match a whole line, so an extra or missing column
    // fails too. In the E row, %% stands where four hex digits cannot hold the character; the
    // ligature row names that cell by key and by column counted from 0, hence 3 for level 4.
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
  // Inside a dead key's table, every line is a row: no blank line, which would end it.
  for (std::size_t block = text.find("DEADKEY\t"); block != std::string::npos;
       block = text.find("DEADKEY\t", block + 1)) {
    // A table is its DEADKEY line, a blank line, then the rows. Adding 4 steps over the two line
    // ends to the first row.
    const std::size_t rows = text.find("\r\n\r\n", block) + 4;
    const std::size_t end = text.find("\r\n\r\n", rows);
    // The line end is optional in the pattern because the cut stops before the \r\n\r\n that
    // closes the table, which leaves the last row without one.
    EXPECT_TRUE(matchesPattern(text.substr(rows, end - rows), "([0-9a-f]{4}\t[0-9a-f]{4}(\r\n)?)+"));
  }
  // Compares the whole list, so any further note from the writer fails as well.
  EXPECT_EQ(file.notes, std::vector<std::string>{"AD03 level 4: U+1F600 \xF0\x9F\x98\x80 is beyond the Basic "
                                                 "Multilingual Plane: written as a LIGATURE of its two UTF-16 units"});
}

// A file in another encoding, with other line ends and comments, reads the same.
TEST_F(KlcTest, ReadsOtherEncodingsLineEndsAndComments) {
  const UnicodeLayout layout = scriptsLayout();
  // Comes without a byte order mark, so each variant below adds its own or leaves it out.
  const std::string text = textOf(layout);
  std::string lf = replacePattern(text, "\r\n", "\n");
  // Puts a comment line before the A key's row and another comment at the end of the row itself;
  // $1 keeps the row unchanged between them.
  std::string commented = replacePattern(text, "\r\n(1e\tA[^\r]*)", "\r\n; a comment\r\n$1 ; after");
  const std::pair<const char*, std::string> VARIANTS[] = {
      {"UTF-8", text},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + text},
      {"UTF-16BE", "\xFE\xFF" + utf16(text, false)},
      {"UTF-16LE without a mark", utf16(text, true)},
      {"UTF-16BE without a mark", utf16(text, false)},
      {"line feeds", "\xFF\xFE" + utf16(lf, true)},
      {"comments", commented},
  };
  for (const auto& [label, bytes] : VARIANTS) {
    SCOPED_TRACE(label);
    UnicodeLayout back;
    KlcError error;
    ASSERT_TRUE(readKlc(bytes, back, error)) << error.line << ": " << error.message;
    EXPECT_EQ(layoutText(back), layoutText(layout));
  }
}

// A small file by hand, and what is wrong with each changed line.
constexpr const char* SMALL_KLC =
    "KBD\tsmall\t\"Small\"\n"             // 1
    "SHIFTSTATE\n"                        // 2
    "0\n"                                 // 3
    "1\n"                                 // 4
    "2\t// Ctrl: left to the system\n"    // 5
    "6\n"                                 // 6
    "LAYOUT\n"                            // 7
    "10\tQ\t1\tq\tQ\t0011\t0040\n"        // 8: letters as themselves
    "11\tW\t0\t00b4@\t-1\t-1\t-1\n"       // 9
    "39\tSPACE\t0\t0020\t0020\t-1\t-1\n"  // 10: not among the 48 keys
    "DEADKEY\t00b4\n"                     // 11
    "0065\t00e9\n"                        // 12
    "KEYNAME_DEAD\n"                      // 13
    "00b4\t\"ACUTE\"\n"                   // 14
    "ENDKBD\n";                           // 15

TEST(KlcRead, ASmallFileAndWhatIsWrongWithIt) {
  UnicodeLayout layout;
  KlcError error;
  ASSERT_TRUE(readKlc(SMALL_KLC, layout, error)) << error.line << ": " << error.message;
  // The name is taken from the quoted description, not from the bare word "small" before it.
  EXPECT_EQ(layout.name, "Small");
  EXPECT_EQ(layout.keys[12].capsLock, CAPSLOCK_LEVELS_1_2);
  EXPECT_EQ(layout.keys[12].cells[0], U'q');
  EXPECT_EQ(layout.keys[12].cells[1], U'Q');
  // The row's four characters belong to shift states 0, 1, 2 and 6. The third, 0011, is dropped
  // with state 2, so 0040 lands in cell 2, and cell 3 stays empty as the file has no state 7.
  EXPECT_EQ(layout.keys[12].cells[2], U'@');  // shift state 6; Ctrl's column is not kept
  EXPECT_EQ(layout.keys[12].cells[3], NO_CHARACTER);
  EXPECT_EQ(layout.keys[13].cells[0], deadKeyCell(0xFE51));  // dead_acute

  struct Case {
    const char* from;
    const char* to;
    int line;
    const char* message;
  };
  const Case CASES[] = {
      {"LAYOUT\n", "LAYOUTS\n", 7, "\"LAYOUTS\" is not understood"},
      {"\t1\tq\t", "\tSGCap\tq\t", 8, "Cap \"SGCap\""},
      {"\t0011\t0040\n", "\t0011\n", 8, "a LAYOUT row has 7 fields"},
      {"\t0011\t", "\t00zz\t", 8, "\"00zz\" is no character"},
      {"\t0011\t", "\td800\t", 8, "\"d800\" is no character"},
      {"11\tW", "10\tW", 9, "scan code 10 is given twice"},
      {"00b4@", "0027@", 9, "no XKB dead key stands for 0027"},
      {"DEADKEY\t00b4\n", "DEADKEY\t02c7\n", 9, "dead key 00b4@ has no DEADKEY table"},
      {"6\n", "4\n", 6, "shift state 4 has no level here"},
      {"Small\"", "Small", 1, "a quotation mark is not closed"},
      {"ENDKBD\n", "ENDKBD\nmore\n", 16, "text after ENDKBD"},
      {"LAYOUT\n10", "LAYOUT\n%%\t", 8, "\"%%\" is no scan code"},
      {"KBD\tsmall\t\"Small\"\n", "", 0, "no KBD section"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.message);
    std::string text = SMALL_KLC;
    // Changes the first occurrence only, so each "from" text must first appear on the line meant.
    // One that is not in the file makes replace throw instead of passing unnoticed.
    text.replace(text.find(c.from), std::strlen(c.from), c.to);
    EXPECT_FALSE(readKlc(text, layout, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
  // A lone surrogate in UTF-16 is named with its line.
  const std::string lone = "\xFF\xFE" + utf16("KBD\tx\t\"x\"\nSHIFTSTATE\n", true) + std::string("\x00\xD8", 2);
  EXPECT_FALSE(readKlc(lone, layout, error));
  // Two complete lines come before the surrogate. Its bytes are given with an explicit length of
  // 2, as the first is zero and would otherwise end the string.
  EXPECT_EQ(error.line, 3);
}

// The commands: to-klc writes the file, from-klc gives the source back; a refusal names FILE:LINE.
TEST(KlcCommands, ToAndFromKlc) {
  TempDir dir;
  const std::filesystem::path tool = builtFile("bin/typewarp-layout");
  const ProcessResult to =
      runProgram(tool, {"to-klc", sourceFile("layouts/de.layout").string(), (dir / "de.klc").string()});
  ASSERT_EQ(to.status, 0) << to.err;
  // Success is silent on both streams, so this layout must also give no notes.
  EXPECT_EQ(to.out + to.err, "");
  const ProcessResult from = runProgram(tool, {"from-klc", (dir / "de.klc").string()});
  ASSERT_EQ(from.status, 0) << from.err;
  UnicodeLayout original, back;
  std::string error;
  ASSERT_TRUE(readLayoutSourceFile(sourceFile("layouts/de.layout").string(), original, error));
  SourceError sourceError;
  ASSERT_TRUE(readLayoutSource(from.out, back, sourceError)) << sourceError.message;
  // Compares the parsed layouts, not the source texts, so differences in spacing or comments do
  // not matter.
  EXPECT_EQ(layoutText(back), layoutText(original));

  writeFileBytes(dir / "bad.klc", std::string(SMALL_KLC).replace(std::string(SMALL_KLC).find("\t1\tq"), 4, "\t4\tq"));
  const ProcessResult bad = runProgram(tool, {"from-klc", (dir / "bad.klc").string()});
  EXPECT_EQ(bad.status, 1);
  // A refused file must leave nothing on standard output, where a partial layout could be taken
  // for a result.
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("typewarp-layout: " + (dir / "bad.klc").string() + ":8: Cap \"4\"", 0), 0u) << bad.err;
}

}  // namespace
