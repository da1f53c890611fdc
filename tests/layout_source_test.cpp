// Layout sources: notation, byte-exact round trips, and the reader's errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "layout/layout_input.h"
#include "layout/layout_source.h"
#include "layout_source_fixture.h"
#include "support/test_support.h"
#include "text/cp850.h"

namespace {

// Parses bytes that must form a layout file. A failure is recorded with EXPECT_TRUE, since gtest's
// ASSERT macros cannot be used in a function that returns a value, so the calling test runs on
// with whatever image is there.
LayoutImage imageFrom(const std::string& bytes) {
  LayoutImage layout;
  EXPECT_TRUE(layoutFromBytes(bytes, layout));
  return layout;
}

// Reads text that must be a valid source.
std::string readBytes(const std::string& text) {
  // The declared type picks the overload: a LayoutImage takes the reader of code page 850 sources,
  // a UnicodeLayout the one used by readUnicode further down. The image goes straight back to
  // bytes, so a caller can compare a whole round trip with one string equality.
  LayoutImage layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(text, layout, error)) << error.line << ": " << error.message;
  return layoutBytes(layout);
}

// Where text holds a byte that a terminal could take as a control code, or broken UTF-8.
std::string controlByteIn(std::string_view text) {
  // Walks character by character, not byte by byte, because the continuation bytes of valid UTF-8
  // lie in 0x80..0xBF and would otherwise look like C1 control codes. The result is empty when
  // nothing is found, else it gives the byte offset: "a\x1b" yields "control byte at 1".
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text.substr(at), c);
    // A length of 0 is the decoder's sign of a broken sequence. Returning here also keeps the loop
    // finite, as adding 0 to the position would never end it.
    if (length == 0) return "broken UTF-8 at " + std::to_string(at);
    // Line feed is the one code below 0x20 let through, so a tab in written text counts as a
    // failure too. The upper range is DEL and U+0080..U+009F; U+00A0 is the first character past
    // it that passes.
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) return "control byte at " + std::to_string(at);
    at += length;
  }
  return {};
}

TEST(LayoutSource, FixtureShowsAsItsGoldenSourceAndReadsBack) {
  const std::string text = writeLayoutSource(imageFrom(fixtureBytes()));
  EXPECT_EQ(compareWithGolden(FIXTURE_GOLDEN, text), "");
  // Reads the golden file itself, not the text just written, so the stored file is shown to be a
  // valid source of the same 306 bytes.
  EXPECT_EQ(readBytes(readFileBytes(std::filesystem::path(TYPEWARP_GOLDEN_DIR) / FIXTURE_GOLDEN)), fixtureBytes());
}

// Every value at every one of the 306 offsets: image v holds (v + 37 * offset) mod 256 at each
// offset, so the 256 images put each byte value once into each field byte.
TEST(LayoutSource, EveryByteValueInEveryFieldRoundTrips) {
  for (int v = 0; v < 256; ++v) {
    std::string bytes(LAYOUT_FILE_SIZE, '\0');
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
      // For a fixed offset the term 37 * offset is constant, so v running over 0..255 gives each
      // value once. The odd factor also varies the values inside one image: image 3 holds (3 +
      // 370) & 0xFF = 117 at offset 10.
      bytes[offset] = static_cast<char>((v + 37 * offset) & 0xFF);
    }
    const std::string text = writeLayoutSource(imageFrom(bytes));
    SCOPED_TRACE("image " + std::to_string(v));
    EXPECT_EQ(controlByteIn(text), "");
    // ASSERT stops at the first image that differs; otherwise one broken field could print up to
    // 256 whole sources.
    ASSERT_EQ(readBytes(text), bytes) << text;
  }
}

// The written form of header values, and that each reads back.
TEST(LayoutSource, HeaderNotation) {
  struct Case {
    // The array is read for LAYOUT_NAME_SIZE bytes, so the literal's own terminator must be
    // counted: twelve letters need two written zeros to make 15. A name of 15 letters fills the
    // field and its terminator is left out.
    const char* name;  // 15 bytes
    std::uint8_t altUpperMode, switchKeyShifts, switchKeyScan;
    const char* lines;  // expected header lines
  };
  // The shift byte is a sum of Alt 1, Ctrl 2 and Shift 4, so 0x07 is written Ctrl+Alt+Shift and
  // 0x00 leaves the bare key, as in F10. Once either byte has no name (shift bit 0x08, scan 0x86
  // or 0x00), both are written as numbers. In a name, trailing zeros are dropped but a zero before
  // other text is kept as \x00.
  const Case cases[] = {
      {"TYPEWARP.KBD\0\0", 1, 0x03, 0x58, "name      \"TYPEWARP.KBD\"\naltupper  Alt+Shift\nswitchkey Ctrl+Alt+F12\n"},
      {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 0, 0x04, 0x3B, "name      \"\"\naltupper  Alt+Ctrl\nswitchkey Shift+F1\n"},
      {"ABCDEFGHIJKLMNO", 0xFF, 0x07, 0x57,
       "name      \"ABCDEFGHIJKLMNO\"\naltupper  0xFF\nswitchkey Ctrl+Alt+Shift+F11\n"},
      {"a\0b\x1b\xff\x82\"\\ \0\0\0\0\0", 2, 0x00, 0x44,
       "name      \"a\\x00b\\x1B\\xFF\xC3\xA9\\\"\\\\ \"\naltupper  0x02\nswitchkey F10\n"},
      {"X\0\0\0\0\0\0\0\0\0\0\0\0\0", 1, 0x08, 0x58, "name      \"X\"\naltupper  Alt+Shift\nswitchkey 0x08 0x58\n"},
      {"X\0\0\0\0\0\0\0\0\0\0\0\0\0", 1, 0x03, 0x86, "name      \"X\"\naltupper  Alt+Shift\nswitchkey 0x03 0x86\n"},
      {"X\0\0\0\0\0\0\0\0\0\0\0\0\0", 1, 0x03, 0x00, "name      \"X\"\naltupper  Alt+Shift\nswitchkey 0x03 0x00\n"},
  };
  for (const Case& c : cases) {
    // Starts from the fixture so that the unusual key cells are carried through each header case
    // as well; only the header fields are replaced.
    LayoutImage layout = imageFrom(fixtureBytes());
    // memcpy, because names here hold zeros in the middle that a string copy would stop at.
    std::memcpy(layout.header.name, c.name, LAYOUT_NAME_SIZE);
    layout.header.altUpperMode = c.altUpperMode;
    layout.header.switchKeyShifts = c.switchKeyShifts;
    layout.header.switchKeyScan = c.switchKeyScan;
    const std::string text = writeLayoutSource(layout);
    SCOPED_TRACE(c.lines);
    // The three header lines are sought as one block, which pins their order and column spacing
    // too.
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    EXPECT_EQ(readBytes(text), layoutBytes(layout));
  }
}

// Forms the reader takes besides the written ones.
TEST(LayoutSource, AcceptedSpellings) {
  // Key lines for slots 1 to 47. Slot 0, AE01, is left to each case, since a second line for the
  // same key would be refused as a duplicate.
  const std::string keys = [] {
    std::string lines;
    for (std::size_t slot = 1; slot < KEY_SLOTS; ++slot)
      lines += std::string(keySlotName(slot)) + " a A none none 1 0\n";
    return lines;
  }();
  struct Case {
    const char* lines;  // header lines and the key line of AE01
    // Offsets count in the 306-byte image: the name is at 0..14, the three mode bytes at 15..17,
    // and AE01 starts at 18 with opaque and capsLock before its four characters.
    std::size_t offset;
    std::vector<std::uint8_t> bytes;  // expected at offset
  };
  // A key line gives opaque last while the image stores it first: "0x41 0xff 0X1b 0x7 255 007"
  // becomes 7, 255, 'A', 0xFF, 0x1B, 0x07. Leading zeros do not mean octal. The other cases cover
  // tabs, CRLF line ends, indented comments, shift names in another order and a key line ahead of
  // the header.
  const Case cases[] = {
      {"name \"x\"\naltupper 7\nswitchkey Alt+Ctrl+F12\nAE01 0x41 0xff 0X1b 0x7 255 007\n",
       15,
       {7, 0x03, 0x58, 7, 255, 'A', 0xFF, 0x1B, 0x07}},
      {"\tname\t\"a b\"  \r\n  # indented comment\r\naltupper 0x00\r\nswitchkey 3 88\r\n"
       "AE01 \xC2\xA0 \xC2\xAD \xE2\x95\x94 space 0 1\r\n",
       0,
       {'a', ' ', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x58, 1, 0, 0xFF, 0xF0, 0xC9, 0x20}},
      {"AE01 1 ! none none 0 0\nswitchkey Shift+Alt+F1\naltupper Alt+Shift\nname \"\\x41\\\\\"\n",
       0,
       {'A', '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x05, 0x3B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string bytes = readBytes(std::string(c.lines) + keys);
    // Must hold before the loop below, which indexes bytes without a check of its own.
    ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(static_cast<std::uint8_t>(bytes[c.offset + i]), c.bytes[i]) << "offset " << c.offset + i;
    }
  }
}

TEST(LayoutSource, CharacterNotation) {
  struct Case {
    std::uint8_t b;
    const char* written;
  };
  // A byte whose character can be seen is written as that character, so 0x82 becomes é. Control
  // bytes and the two that cannot be told apart by eye, 0xF0 (soft hyphen) and 0xFF (no-break
  // space), are written as numbers; 0x00 and 0x20 have words of their own.
  const Case cases[] = {
      {0x00, "none"},         {0x20, "space"},    {'q', "q"},         {'#', "#"},     {0x82, "\xC3\xA9"},
      {0x01, "0x01"},         {0x1B, "0x1B"},     {0x7F, "0x7F"},     {0xF0, "0xF0"}, {0xFF, "0xFF"},
      {0xC9, "\xE2\x95\x94"}, {0xD5, "\xC4\xB1"}, {0x9E, "\xC3\x97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    LayoutImage layout = imageFrom(fixtureBytes());
    // The cells of a key are ordered Lower, Upper, Alt, AltUpper, so index 2 is Alt. Slot 13 has
    // an empty Alt cell in the fixture, and its w and W give the expected line a fixed start.
    layout.table.keys[13].chars[2] = c.b;  // AD02 Alt
    const std::string text = writeLayoutSource(layout);
    // Key name and cells are padded to seven columns. The text ends with the cell under test, so
    // the search matches a prefix of the line; the read back below covers the exact value.
    const std::string line = "AD02   w      W      " + std::string(c.written);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(readBytes(text), layoutBytes(layout));
  }
}

// A compact valid source: the header on lines 1-3, slot s on line 4 + s.
std::vector<std::string> baseLines() {
  std::vector<std::string> lines = {"name \"T\"", "altupper Alt+Shift", "switchkey Ctrl+Alt+F12"};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot)
    lines.push_back(std::string(keySlotName(slot)) + " a A none none 1 0");
  return lines;
}

// Each entry ends in a line feed, the last one too, so a line number in an error is the entry's
// index plus one.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

enum class Edit { REPLACE, DELETE, APPEND };

TEST(LayoutSource, ErrorsNameTheirLine) {
  // The expected numbers 50 and 52 in the cases are this count less one deleted line and plus one
  // appended line. A changed base source would make them wrong, hence the check in the loop.
  const int LAST = 51;  // lines in the base source
  // Exactly at the limit, with the '#' counted. One more byte is refused, while a carriage return
  // at the end does not count towards the length.
  const std::string longestComment = "#" + std::string(SOURCE_LINE_MAX - 1, 'x');
  struct Case {
    Edit edit;
    int line;  // replaced or deleted line
    std::string text;
    int errorLine;  // 0: the source is valid
    std::string message;
  };
  const std::string BAD_CHAR = " (a code page 850 character, none, space or 0xNN)";
  const Case cases[] = {
      {Edit::REPLACE, 16, "AD13 q Q none none 1 0", 16, "unknown key name 'AD13'"},
      {Edit::REPLACE, 16, "ad01 q Q none none 1 0", 16, "unknown key name 'ad01'"},
      {Edit::REPLACE, 2, "alt\x1bupper Alt+Shift", 2, "unknown key name 'alt\\x1Bupper'"},
      {Edit::APPEND, 0, "AD01 q Q none none 1 0", 52, "duplicate key AD01 (first given on line 16)"},
      {Edit::APPEND, 0, "name \"X\"", 52, "duplicate name line (first given on line 1)"},
      {Edit::DELETE, 45, "", 50, "missing key AB05"},
      {Edit::DELETE, 3, "", 50, "missing switchkey line"},
      {Edit::REPLACE, 16, "AD01 \xE2\x82\xAC Q none none 1 0", 16, "bad character '\xE2\x82\xAC' for Lower" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 q QQ none none 1 0", 16, "bad character 'QQ' for Upper" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 q Q 0x1G none 1 0", 16, "bad character '0x1G' for Alt" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 q Q none 0x100 1 0", 16, "bad character '0x100' for AltUpper" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 q Q \x01 none 1 0", 16, "bad character '\\x01' for Alt" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 q Q none \xC3 1 0", 16, "bad character '\\xC3' for AltUpper" + BAD_CHAR},
      {Edit::REPLACE, 16, "AD01 None Q none none 1 0", 16, "bad character 'None' for Lower" + BAD_CHAR},
      {Edit::APPEND, 0, longestComment + "x", 52, "line too long (over 256 bytes)"},
      {Edit::APPEND, 0, longestComment, 0, ""},
      {Edit::APPEND, 0, longestComment + "\r", 0, ""},
      {Edit::REPLACE, 16, "AD01 q Q none none 1", 16,
       "wrong number of fields for AD01: 5 instead of 6 (Lower Upper Alt AltUpper CapsLock opaque)"},
      {Edit::REPLACE, 16, "AD01 q Q none none 1 0 0", 16,
       "wrong number of fields for AD01: 7 instead of 6 (Lower Upper Alt AltUpper CapsLock opaque)"},
      {Edit::REPLACE, 16, "AD01 q Q none none 256 0", 16, "bad CapsLock value '256' (0..255 or 0xNN)"},
      {Edit::REPLACE, 16, "AD01 q Q none none 1 x", 16, "bad opaque value 'x' (0..255 or 0xNN)"},
      {Edit::REPLACE, 1, "name T", 1, "name must be a quoted text, like \"TYPEWARP.KBD\""},
      {Edit::REPLACE, 1, "name \"", 1, "name must be a quoted text, like \"TYPEWARP.KBD\""},
      {Edit::REPLACE, 1, "name \"0123456789ABCDEF\"", 1, "name longer than 15 bytes"},
      {Edit::REPLACE, 1, "name \"0123456789ABCDE\"", 0, ""},
      {Edit::REPLACE, 1, "name \"a\\qb\"", 1, "bad escape in name (use \\\", \\\\ or \\xNN)"},
      {Edit::REPLACE, 1, "name \"a\\x4\"", 1, "bad escape in name (use \\\", \\\\ or \\xNN)"},
      {Edit::REPLACE, 1, "name \"a\\\"", 1, "bad escape in name (use \\\", \\\\ or \\xNN)"},
      {Edit::REPLACE, 1, "name \"a\"b\"", 1, "quote inside name (write it as \\\")"},
      {Edit::REPLACE, 1, "name \"a\x01\"", 1, "bad character '\\x01' in name"},
      {Edit::REPLACE, 1, "name \"\xE2\x82\xAC\"", 1, "bad character '\xE2\x82\xAC' in name"},
      {Edit::REPLACE, 2, "altupper Alt+Meta", 2, "bad altupper 'Alt+Meta' (Alt+Shift, Alt+Ctrl or a byte value)"},
      {Edit::REPLACE, 2, "altupper 1 1", 2, "bad altupper '1 1' (Alt+Shift, Alt+Ctrl or a byte value)"},
      {Edit::REPLACE, 3, "switchkey Ctrl+Ctrl+F12", 3,
       "bad switchkey 'Ctrl+Ctrl+F12' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey Ctrl+F13", 3,
       "bad switchkey 'Ctrl+F13' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey Hyper+F1", 3,
       "bad switchkey 'Hyper+F1' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey Ctrl+Alt+", 3,
       "bad switchkey 'Ctrl+Alt+' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey 0x03", 3, "bad switchkey '0x03' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey 3 88 0", 3,
       "bad switchkey '3 88 0' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
      {Edit::REPLACE, 3, "switchkey", 3, "bad switchkey '' (like Ctrl+Alt+F12, or the shift and scan bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = baseLines();
    ASSERT_EQ(static_cast<int>(lines.size()), LAST);
    // Lines are counted from 1 and the vector from 0. Each case makes one edit to a fresh copy of
    // the base, so no case sees another's damage.
    if (c.edit == Edit::REPLACE) lines[c.line - 1] = c.text;
    if (c.edit == Edit::DELETE) lines.erase(lines.begin() + (c.line - 1));
    if (c.edit == Edit::APPEND) lines.push_back(c.text);
    LayoutImage layout;
    SourceError error;
    const bool ok = readLayoutSource(joined(lines), layout, error);
    EXPECT_EQ(ok, c.errorLine == 0);
    // For an accepted source, line and message are not looked at.
    if (c.errorLine == 0) continue;
    EXPECT_EQ(error.line, c.errorLine);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(LayoutSource, EmptyOrCommentOnlySourceMissesTheName) {
  for (const char* text : {"", "\n\n", "# nothing\n"}) {
    LayoutImage layout;
    SourceError error;
    ASSERT_FALSE(readLayoutSource(text, layout, error));
    EXPECT_EQ(error.message, "missing name line");
    EXPECT_EQ(error.line, std::max(1, static_cast<int>(std::count(text, text + std::strlen(text), '\n'))));
  }
}

// Cut short at every length, or with a byte changed at random, a source is either refused with a
// line inside it or read into a layout that writes and reads back unchanged.
TEST(LayoutSource, DamagedSourcesAreRefusedOrConsistent) {
  const std::string text = writeLayoutSource(imageFrom(fixtureBytes()));
  // Taken from the undamaged text, as the bound for error lines of the damaged ones.
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // Sorts each damaged text into one of three outcomes: accepted and stable when written and read
  // again, refused as a whole because of a zero byte, or refused with a line and a printable
  // message.
  auto check = [&](const std::string& damaged) {
    LayoutImage layout;
    SourceError error;
    if (readLayoutSource(damaged, layout, error)) {
      // Damage may yield another valid layout, for example one letter turned into another. So the
      // result is compared with its own round trip, not with the fixture.
      EXPECT_EQ(readBytes(writeLayoutSource(layout)), layoutBytes(layout));
    } else if (damaged.find('\0') != std::string::npos && error.line == 0) {
      EXPECT_EQ(error.message, "not a text file");
    } else {
      EXPECT_GE(error.line, 1);
      EXPECT_LE(error.line, lines + 3);  // up to three bytes may have become line feeds
      EXPECT_FALSE(error.message.empty());
      // The message can quote damaged input, so it gets the same check as written sources: raw
      // control bytes or half a character must not reach a terminal.
      EXPECT_EQ(controlByteIn(error.message), "");
    }
  };
  // Starts with the empty text and ends one byte short of the full one; cuts also fall inside
  // multi-byte characters.
  for (std::size_t length = 0; length < text.size(); ++length) check(text.substr(0, length));
  // A fixed seed makes the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = text;
    // Up to three bytes change: two draws may hit the same place, or put back the value that was
    // there.
    for (int n = 0; n < 3; ++n) damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
    check(damaged);
  }
}

}  // namespace

namespace {

// A source beyond code page 850: the keys of baseLines with the cells given on AD01..AD04.
std::string unicodeSource(const std::vector<std::string>& keyLines, const std::string& name = "\"T\"") {
  std::vector<std::string> lines = baseLines();
  lines[0] = "name " + name;
  // Index 3 is slot 0, and 12 more lead to AD01; further entries replace the slots that follow.
  // The index is not checked, so at most 36 key lines fit.
  for (std::size_t i = 0; i < keyLines.size(); ++i) lines[3 + 12 + i] = keyLines[i];
  return joined(lines);
}

// Counterpart of readBytes for layouts beyond code page 850. It hands back the layout itself,
// which tests compare with sameLayout, as such cells need not fit in the 306 bytes.
UnicodeLayout readUnicode(const std::string& text) {
  UnicodeLayout layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(text, layout, error)) << error.line << ": " << error.message;
  return layout;
}

// Compares the values a source carries: the name, three header bytes, and for each slot opaque,
// capsLock and the cells. A field added to UnicodeLayout must be added here as well, or the round
// trip tests will not notice its loss.
bool sameLayout(const UnicodeLayout& a, const UnicodeLayout& b) {
  if (a.name != b.name || a.altUpperMode != b.altUpperMode || a.switchKeyShifts != b.switchKeyShifts ||
      a.switchKeyScan != b.switchKeyScan)
    return false;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const UnicodeKey &x = a.keys[slot], &y = b.keys[slot];
    if (x.opaque != y.opaque || x.capsLock != y.capsLock || !std::equal(x.cells, x.cells + KEY_CHARS, y.cells))
      return false;
  }
  return true;
}

// Scripts and planes, marks, dead keys, each Caps Lock value: the cells read, the text written,
// and the text read back to the same layout.
TEST(UnicodeSource, CellsOfEveryScriptReadWriteAndReadBack) {
  struct Case {
    std::string line;             // the key line of AD01 as given
    LayoutCell cells[KEY_CHARS];  // as read
    std::uint8_t capsLock;
    std::string written;  // the key line as written
  };
  // Several spellings lead to one cell and one written form: U+1F600 and 😀 are the same, U+0000 is
  // none, and the code page 850 byte 0xF0 is read as soft hyphen U+00AD and written as 0xF0 again.
  // Marks and joiners, which cannot be seen alone, are written by number. A text wider than its
  // column pushes the rest of the line along.
  const Case cases[] = {
      {"AD01 я Я U+0451 Ё 1 0", {0x44F, 0x42F, 0x451, 0x401}, 1, "AD01   я      Я      ё      Ё        1        0\n"},
      {"AD01 ς Σ α Α 2 0", {0x3C2, 0x3A3, 0x3B1, 0x391}, 2, "AD01   ς      Σ      α      Α        2        0\n"},
      {"AD01 ש U+05E9 none none 0 0", {0x5E9, 0x5E9, 0, 0}, 0, "AD01   ש      ש      none   none     0        0\n"},
      {"AD01 中 U+1F600 😀 U+10FFFF 1 7",
       {0x4E2D, 0x1F600, 0x1F600, 0x10FFFF},
       1,
       "AD01   中     😀     😀     U+10FFFF 1        7\n"},
      {"AD01 U+0301 U+200D U+00A0 U+00e9 0 0",
       {0x301, 0x200D, 0xA0, 0xE9},
       0,
       "AD01   U+0301 U+200D 0xFF   é        0        0\n"},
      {"AD01 dead_circumflex dead_diaeresis dead_abovering dead_greek 2 0",
       {deadKeyCell(0xFE52), deadKeyCell(0xFE57), deadKeyCell(0xFE58), deadKeyCell(0xFE8C)},
       2,
       "AD01   dead_circumflex dead_diaeresis dead_abovering dead_greek 2        0\n"},
      {"AD01 0x01 0xF0 space U+0000 1 0",
       {0x01, 0xAD, 0x20, 0},
       1,
       "AD01   0x01   0xF0   space  none     1        0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const UnicodeLayout layout = readUnicode(unicodeSource({c.line}));
    // Slot 12 is AD01, the line unicodeSource replaced.
    EXPECT_TRUE(std::equal(c.cells, c.cells + KEY_CHARS, layout.keys[12].cells));
    EXPECT_EQ(layout.keys[12].capsLock, c.capsLock);
    const std::string text = writeLayoutSource(layout);
    EXPECT_EQ(controlByteIn(text), "");
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    // Compares layouts and not texts, since the given line may use another spelling than the
    // written one.
    EXPECT_TRUE(sameLayout(readUnicode(text), layout)) << text;
  }
}

TEST(UnicodeSource, NamesOfAnyTextUpToTheirLimit) {
  // Seventeen characters: sixteen letters of two bytes and a blank. That is over the 15 bytes of a
  // layout file's header, which does not bind a Unicode name.
  const std::string cyrillic = "\"Русская раскладка\"";  // 33 bytes
  UnicodeLayout layout = readUnicode(unicodeSource({}, cyrillic));
  EXPECT_EQ(layout.name, "Русская раскладка");
  EXPECT_NE(writeLayoutSource(layout).find("name      " + cyrillic + "\n"), std::string::npos);
  // A code page 850 name of 16 and more characters, escapes among Unicode.
  EXPECT_EQ(readUnicode(unicodeSource({}, "\"0123456789ABCDEFG\"")).name, "0123456789ABCDEFG");
  layout = readUnicode(unicodeSource({}, "\"я\\x01\\\"\\xFF\""));
  // An \xNN escape gives a code page 850 byte even in a Unicode name, so \xFF arrives as the
  // no-break space U+00A0 and not as U+00FF.
  EXPECT_EQ(layout.name, "я\x01\"\u00A0");
  EXPECT_TRUE(sameLayout(readUnicode(writeLayoutSource(layout)), layout));
  // Exactly SOURCE_NAME_MAX bytes, and one more.
  EXPECT_EQ(readUnicode(unicodeSource({}, "\"" + std::string(SOURCE_NAME_MAX, 'n') + "\"")).name.size(),
            SOURCE_NAME_MAX);
  UnicodeLayout refused;
  SourceError error;
  // The limit counts bytes, not characters: 59 letters n and one я are 60 characters but 61 bytes,
  // and are refused.
  EXPECT_FALSE(
      readLayoutSource(unicodeSource({}, "\"" + std::string(SOURCE_NAME_MAX - 1, 'n') + "я\""), refused, error));
  EXPECT_EQ(error.message, "name longer than 60 bytes");
}

// A source file is read whole up to SOURCE_FILE_MAX bytes: a small one, one exactly at the limit
// and one a byte over; a named pipe is refused.
TEST(UnicodeSource, FilesAreReadWholeUpToTheirLimit) {
  const std::string source = unicodeSource({"AD01 я Я dead_circumflex U+1F600 1 0"});
  const UnicodeLayout expected = readUnicode(source);
  const auto padded = [&](std::size_t size) {  // the source, then comment lines up to size bytes
    // The requested size must be larger than the source, as the sizes are unsigned and the
    // difference would wrap. Lines of 80 bytes are added while more than 80 are left, well below
    // the line limit.
    std::string text = source;
    while (size - text.size() > 80) text += "#" + std::string(78, 'x') + "\n";
    // Between 1 and 80 bytes are left here, so the '#' fits and the count of x is 0 to 79. The
    // last line has no line feed and the size comes out exact.
    return text + "#" + std::string(size - text.size() - 1, 'x');
  };
  TempDir dir;
  // Also false when the file loads but differs from the source, so a file cut short unnoticed
  // would fail the test; the error text is then empty.
  const auto read = [&](const std::filesystem::path& file, std::string& error) {
    UnicodeLayout layout;
    return readLayoutSourceFile(file.string(), layout, error) && sameLayout(layout, expected);
  };
  std::string error;
  writeFileBytes(dir / "small.layout", source);
  EXPECT_TRUE(read(dir / "small.layout", error)) << error;
  writeFileBytes(dir / "full.layout", padded(SOURCE_FILE_MAX));
  EXPECT_TRUE(read(dir / "full.layout", error)) << error;
  writeFileBytes(dir / "over.layout", padded(SOURCE_FILE_MAX + 1));
  EXPECT_FALSE(read(dir / "over.layout", error));
  EXPECT_EQ(error, (dir / "over.layout").string() + " is larger than 1048576 bytes");

  // A named pipe is no regular file: refused at once, with no writer needed.
  const std::filesystem::path pipe = dir / "pipe.layout";
  // Opening a pipe for reading normally waits for a writer, and none exists here. A reader that
  // opened it like a plain file would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(read(pipe, error));
  EXPECT_EQ(error, pipe.string() + " is not a regular file");
}

// Puts a zero byte before or after each byte. That is true UTF-16 for ASCII input only; other
// characters are widened byte by byte, which is enough for a file that has to be refused. The
// braces make a string of two characters, where parentheses would mean a count and a fill
// character.
std::string utf16(std::string_view ascii, bool bigEndian) {
  std::string text;
  for (char c : ascii) text += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return text;
}

// A file that is no UTF-8 text is named for what it is, whole; a UTF-8 byte order mark is skipped.
TEST(UnicodeSource, FilesThatAreNoUtf8TextAreNamed) {
  const std::string source = unicodeSource({"AD01 я Я dead_circumflex U+1F600 1 0"});
  const std::string layoutFile = fixtureBytes();
  ASSERT_EQ(layoutFile.size(), LAYOUT_FILE_SIZE);
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // after "FILE: "; empty: the file loads
  };
  // A zero byte alone does not settle the kind: with zeros at every second place it is UTF-16,
  // with or without a mark, and at exactly 306 bytes a layout file. The same layout with one more
  // byte is neither. The PNG start needs its length of 20 spelled out because it contains zeros.
  const Case cases[] = {
      {"le-bom.layout", "\xFF\xFE" + utf16(source, false), "UTF-16 text; save it as UTF-8"},
      {"be-bom.layout", "\xFE\xFF" + utf16(source, true), "UTF-16 text; save it as UTF-8"},
      {"le.layout", utf16(source, false), "UTF-16 text; save it as UTF-8"},
      {"kbd.layout", layoutFile, "a 306-byte layout file; name it .KBD"},
      {"longer.layout", layoutFile + '\0', "not a text file"},
      {"png.layout", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20) + source, "not a text file"},
      {"bom.layout", "\xEF\xBB\xBF" + source, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir / c.name, c.bytes);
    UnicodeLayout layout;
    std::string error;
    const bool ok = readLayoutSourceFile((dir / c.name).string(), layout, error);
    EXPECT_EQ(ok, c.message.empty());
    // The path comes first in the message, and a successful load must leave the error empty.
    EXPECT_EQ(error, c.message.empty() ? "" : (dir / c.name).string() + ": " + c.message);
    if (ok) {
      EXPECT_TRUE(sameLayout(layout, readUnicode(source)));
    }
  }
}

// The editor writes a source again with its byte order mark in front, also when the line after
// the mark is one that changed.
TEST(UnicodeSource, RewriteKeepsTheByteOrderMark) {
  const std::string BOM = "\xEF\xBB\xBF";
  const std::string source = unicodeSource({"AD01 я Я dead_circumflex U+1F600 1 0"});
  const UnicodeLayout loaded = readUnicode(BOM + source);
  UnicodeLayout edited = loaded;
  edited.name = "Other";
  edited.keys[12].cells[0] = 0x44E;  // AD01's Lower: ю
  const std::string written = rewriteLayoutSource(BOM + source, loaded, edited);
  ASSERT_EQ(written.substr(0, BOM.size()), BOM);
  // The search starts at 1 to pass over the mark at the front; a second one would mean it was
  // copied along with the first line.
  EXPECT_EQ(written.find(BOM, 1), std::string::npos);
  EXPECT_EQ(written.find("name \"T\""), std::string::npos);
  EXPECT_TRUE(sameLayout(readUnicode(written), edited));
}

TEST(UnicodeSource, BadCellsAndNamesNameTheirLine) {
  const std::string FORMS = " (a character, U+XXXX, none, space, 0xNN or a dead key like dead_acute)";
  struct Case {
    std::string line;  // replaces line 16 (AD01), or line 1 when it starts with "name"
    std::string message;
  };
  const Case cases[] = {
      {"AD01 U+D800 Q none none 1 0", "'U+D800' is a surrogate, not a character"},
      {"AD01 q U+DFFF none none 1 0", "'U+DFFF' is a surrogate, not a character"},
      {"AD01 q Q U+110000 none 1 0", "'U+110000' is beyond U+10FFFF"},
      {"AD01 q Q none U+123 1 0", "bad code point 'U+123' (U+ and 4 to 6 hex digits)"},
      {"AD01 q Q none U+1234567 1 0", "bad code point 'U+1234567' (U+ and 4 to 6 hex digits)"},
      {"AD01 q Q none U+12G4 1 0", "bad code point 'U+12G4' (U+ and 4 to 6 hex digits)"},
      {"AD01 dead_foo Q none none 1 0", "unknown dead key 'dead_foo' (an XKB name like dead_acute)"},
      {"AD01 dead_Circumflex Q none none 1 0", "unknown dead key 'dead_Circumflex' (an XKB name like dead_acute)"},
      {"AD01 EuroSign Q none none 1 0", "bad character 'EuroSign' for Lower" + FORMS},
      {"AD01 q \xED\xA0\x80 none none 1 0", "bad character '\\xED\\xA0\\x80' for Upper" + FORMS},
      {"AD01 q \xC2\x85 none none 1 0", "bad character '\\xC2\\x85' for Upper" + FORMS},
      {"AD01 q Q none \xF4\x90\x80\x80 1 0", "bad character '\\xF4\\x90\\x80\\x80' for AltUpper" + FORMS},
      {"name \"ab\xC3\"", "name is not UTF-8 at '\\xC3'"},
      {"name \"a\xFF\"", "name is not UTF-8 at '\\xFF'"},
      {"name \"a\xED\xA0\x80\"", "name is not UTF-8 at '\\xED'"},
      {"name \"a\x1b\"", "bad character '\\x1B' in name"},
      // Invisible characters are shown by number.
      {"\uFEFFAD01 q Q none none 1 0", "unknown key name 'U+FEFFAD01'"},
      {"AD01 q\u200B Q none none 1 0", "bad character 'qU+200B' for Lower" + FORMS},
      // Characters that show nothing are named by number.
      {"AD01 \xEF\xBB\xBFq Q none none 1 0", "bad character 'U+FEFFq' for Lower" + FORMS},
      {"AD01 q Q\xE2\x80\x8B none none 1 0", "bad character 'QU+200B' for Upper" + FORMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines = baseLines();
    const bool name = c.line.rfind("name", 0) == 0;
    lines[name ? 0 : 15] = c.line;
    UnicodeLayout layout;
    SourceError error;
    EXPECT_FALSE(readLayoutSource(joined(lines), layout, error));
    EXPECT_EQ(error.line, name ? 1 : 16);
    EXPECT_EQ(error.message, c.message);
  }
}

// Every 306-byte image is exactly its Unicode layout: projected back, the same bytes, nothing lost.
TEST(UnicodeLayout, EveryByteImageProjectsBackExactly) {
  for (int v = 0; v < 256; ++v) {
    std::string bytes(LAYOUT_FILE_SIZE, '\0');
    for (std::size_t offset = 0; offset < bytes.size(); ++offset)
      bytes[offset] = static_cast<char>((v + 37 * offset) & 0xFF);
    const LayoutImage image = imageFrom(bytes);
    LayoutImage back;
    // Fills the image with a pattern first, so that a byte the projection fails to write shows up
    // as a difference and does not pass by chance as a zero.
    std::memset(&back, 0xAA, sizeof back);
    const UnicodeLayout layout = unicodeFromImage(image);
    // An empty list of losses means each cell had an exact byte, control bytes and odd values
    // included.
    EXPECT_TRUE(kbdFromUnicode(layout, back.header, back.table).empty());
    ASSERT_EQ(layoutBytes(back), bytes) << "image " << v;
    // The Unicode reader takes what the code page 850 writer wrote, to the same layout.
    EXPECT_TRUE(sameLayout(readUnicode(writeLayoutSource(image)), layout));
  }
}

TEST(UnicodeLayout, ProjectionListsWhatCodePage850Lacks) {
  UnicodeLayout layout = unicodeFromImage(imageFrom(fixtureBytes()));
  layout.keys[12].cells[0] = 0x44F;                // я
  // Listed as lost although a character remains: the spacing ^ takes the cell, but it no longer
  // waits for the next letter as a dead key does.
  layout.keys[12].cells[3] = deadKeyCell(0xFE52);  // dead_circumflex: ^ remains
  layout.keys[14].cells[2] = deadKeyCell(0xFE58);  // dead_abovering: no accent in code page 850
  layout.keys[47].cells[1] = 0x2302;               // ⌂ is the glyph of 0x7F, not what 0x7F types
  layout.name = "Раскладка";
  LayoutImage image;
  const std::vector<ProjectionLoss> lost = kbdFromUnicode(layout, image.header, image.table);
  // Four cells are listed, in order of slot and then of cell. The name, also not expressible, is
  // not in this list and shows in the header check below. ASSERT guards the indexing that follows.
  ASSERT_EQ(lost.size(), 4u);
  EXPECT_EQ(lost[0].slot, 12u);
  EXPECT_EQ(lost[0].keyType, KEYTYPE_LOWER);
  EXPECT_EQ(lost[1].keyType, KEYTYPE_ALTUPPER);
  EXPECT_EQ(lost[2].slot, 14u);
  EXPECT_EQ(lost[3].cell, 0x2302u);
  // Key 12 now holds nothing for я, its old Q and 0x84, and ^ for the dead key. The length 4 is
  // given because the expected text begins with a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.table.keys[12].chars), 4), std::string("\0Q\x84^", 4));
  EXPECT_EQ(image.table.keys[14].chars[2], 0);
  EXPECT_EQ(image.table.keys[47].chars[1], 0);
  // One question mark stands for each of the nine letters, not for each of their eighteen bytes,
  // and zeros fill the rest of the 15.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.header.name), LAYOUT_NAME_SIZE),
            std::string("?????????\0\0\0\0\0\0", LAYOUT_NAME_SIZE));
  EXPECT_EQ(describeCell(0x44F), "U+044F я");
  // A combining mark is described by number alone, since it would attach itself to the text before
  // it.
  EXPECT_EQ(describeCell(0x301), "U+0301");
  EXPECT_EQ(describeCell(deadKeyCell(0xFE58)), "dead_abovering");
}

}  // namespace

namespace {

// A UTF-8 byte order mark may open a source: it is read past and kept when the source is written
// again, also when the line after it changes.
TEST(UnicodeSource, ByteOrderMarkIsReadPastAndKept) {
  const std::string BOM = "\xEF\xBB\xBF";
  const std::string source = unicodeSource({"AD01 я Я none none 1 0"});
  const UnicodeLayout loaded = readUnicode(BOM + source);
  EXPECT_TRUE(sameLayout(loaded, readUnicode(source)));
  UnicodeLayout edited = loaded;
  edited.name = "Renamed";
  const std::string rewritten = rewriteLayoutSource(BOM + source, loaded, edited);
  EXPECT_EQ(rewritten.substr(0, BOM.size()), BOM);
  EXPECT_EQ(readUnicode(rewritten).name, "Renamed");
  // Behind the mark, the rewrite must be the same text as for a source that never had one, so the
  // mark affects no other line.
  EXPECT_EQ(rewritten.substr(BOM.size()), rewriteLayoutSource(source, loaded, edited));
}

// The one rule for what a file is, by its content.
TEST(LayoutKind, ByContentNotByName) {
  const std::string bytes = fixtureBytes();
  struct Case {
    const char* what;
    std::string content;
    LayoutKind kind;
  };
  // Size alone does not decide: 306 bytes of plain text are a source, while a layout one byte
  // short, or an empty file, still counts as a layout file. The last case puts its zero at offset
  // 4096, past the part that is looked at, so it remains a source. Lengths are given for the
  // UTF-16 texts because of their zero bytes.
  const Case cases[] = {
      {"a layout file", bytes, LayoutKind::LAYOUT_FILE},
      {"one byte short", bytes.substr(0, 305), LayoutKind::LAYOUT_FILE},
      {"empty", "", LayoutKind::LAYOUT_FILE},
      {"a source", writeLayoutSource(LayoutImage{}), LayoutKind::SOURCE},
      {"306 bytes of text", std::string(305, '#') + "\n", LayoutKind::SOURCE},
      {"a source after a byte order mark", "\xEF\xBB\xBF# x\n", LayoutKind::SOURCE},
      {"UTF-16, little-endian mark", std::string("\xFF\xFE#\0", 4), LayoutKind::UTF16_TEXT},
      {"UTF-16, big-endian mark", std::string("\xFE\xFF\0#", 4), LayoutKind::UTF16_TEXT},
      {"UTF-16 without a mark", std::string("#\0 \0", 4), LayoutKind::UTF16_TEXT},
      {"a zero past the first 4096 bytes", std::string(4096, '#') + '\0', LayoutKind::SOURCE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layoutKindOf(c.content), c.kind);
  }
}

}  // namespace
