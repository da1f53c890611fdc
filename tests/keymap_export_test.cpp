// to-keymap results read by loadkeys itself (`loadkeys -u --mktable`, which needs no console):
// no message, and the table it prints holds our characters on the right keycodes and planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "interchange/keymap_export.h"
#include "interchange_test_support.h"
#include "layout/xkb_session.h"

namespace {

// The kernel's key table entries (linux/keyboard.h): type in the high byte, value in the low.
constexpr unsigned short K_HOLE = 0xF200;     // VoidSymbol: types nothing
constexpr unsigned short KT_LATIN = 0xF000;   // a character up to U+00FF (ASCII here)
constexpr unsigned short KT_LETTER = 0xFB00;  // a character up to U+00FF that Caps Lock acts on
constexpr unsigned short K_ALTGR = 0xF701;    // KT_SHIFT, KG_ALTGR (1)
constexpr unsigned RIGHT_ALT = 100;
constexpr const char* PLANES[CONSOLE_PLANES] = {"plain_map", "shift_map", "altgr_map", "shift_altgr_map"};

// The maps of a --mktable output by name, each as its list of entries.
std::map<std::string, std::vector<unsigned>> parseTables(const std::string& text) {
  std::map<std::string, std::vector<unsigned>> tables;
  std::istringstream lines(text);
  std::string line;
  std::vector<unsigned>* current = nullptr;
  while (std::getline(lines, line)) {
    const std::size_t bracket = line.find("[NR_KEYS] = {");
    if (bracket != std::string::npos) {
      const std::size_t start = line.rfind(' ', bracket) + 1;
      current = &tables[line.substr(start, bracket - start)];
      continue;
    }
    if (line.rfind("};", 0) == 0) current = nullptr;
    if (current == nullptr) continue;
    std::istringstream entries(line);
    std::string entry;
    while (entries >> entry) current->push_back(static_cast<unsigned>(std::stoul(entry, nullptr, 16)));
  }
  return tables;
}

// What loadkeys makes of a layout character: nothing, a letter, ASCII, or the Unicode value.
unsigned expectedEntry(const KeyRecord& key, std::size_t level) {
  if (key.chars[level] == 0) return K_HOLE;
  const char32_t c = expectedCharacter(key, level);
  const bool capsActs = key.capsLock == 1 || (key.capsLock == CAPSLOCK_LEVELS_1_2 && level < 2);
  // A letter only where the character Caps Lock swaps it with is one the console can mark too.
  const char32_t partner = key.chars[level ^ 1] == 0 ? 0 : expectedCharacter(key, level ^ 1);
  if (capsActs && c <= 0xFF && partner != 0 && partner <= 0xFF) return KT_LETTER | c;
  if (c < 0x80) return KT_LATIN | c;
  return c;
}

TEST(KeymapExport, LoadkeysTakesEveryLayoutAsWritten) {
  for (const NamedLayout& named : layoutsUnderTest()) {
    SCOPED_TRACE(named.name);
    TempDir dir;
    writeFileBytes(dir / "layout.map", writeConsoleKeymap(named.layout));
    const ProcessResult result = runProgram("/usr/bin/loadkeys", {"-u", "--mktable", (dir / "layout.map").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Only the four planes are set; no other is named, so loading drops none (a "keymaps" line
    // would make loadkeys drop the Ctrl and Alt planes).
    EXPECT_NE(result.out.find("plain_map, shift_map, altgr_map, shift_altgr_map,\t0\n"), std::string::npos);
    auto tables = parseTables(result.out);
    for (int plane = 0; plane < CONSOLE_PLANES; ++plane) {
      const std::vector<unsigned>& table = tables[PLANES[plane]];
      ASSERT_GT(table.size(), RIGHT_ALT) << PLANES[plane];
      EXPECT_EQ(table[RIGHT_ALT], K_ALTGR) << PLANES[plane];
      for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
        EXPECT_EQ(table[slotLinuxKeycode(slot)], expectedEntry(named.layout.table.keys[slot], plane))
            << keySlotName(slot) << " " << PLANES[plane];
      }
    }
  }
}

TEST(KeymapExport, KeysCapsLockCannotReachAreNamed) {
  LayoutImage layout = emptyLayout("CAPS.KBD");
  layout.table.keys[12] = {0, 1, {'q', 'Q', 0x84, 0x8E}};  // AD01: q Q ä Ä, all within U+00FF
  EXPECT_EQ(writeConsoleKeymap(layout).find("Caps Lock cannot"), std::string::npos);
  layout.table.keys[19] = {0, 1, {0xD5, 'I', 0, 0}};  // AD08: ı (U+0131) I
  layout.table.keys[20] = {0, 0, {0xD5, 'I', 0, 0}};  // AD09: the same without CapsLock
  EXPECT_NE(writeConsoleKeymap(layout).find("# Caps Lock cannot act on characters beyond U+00FF here: AD08\n"),
            std::string::npos);
}

}  // namespace

namespace {

constexpr unsigned short KT_DEAD = 0xF400;

// The accent table of a --mktable output: (accent, base) -> result.
std::map<std::pair<unsigned, unsigned>, unsigned> parseAccents(const std::string& text) {
  std::map<std::pair<unsigned, unsigned>, unsigned> accents;
  const std::size_t start = text.find("accent_table[MAX_DIACR] = {");
  const std::size_t end = text.find("};", start);
  // Entries are {'a', 'b', 0x1234}: a character or an octal escape between quotes.
  auto character = [](const std::string& quoted) -> unsigned {
    if (quoted.size() > 1 && quoted[0] == '\\' && std::isdigit(static_cast<unsigned char>(quoted[1])))
      return static_cast<unsigned>(std::stoul(quoted.substr(1), nullptr, 8));
    if (quoted.size() == 2 && quoted[0] == '\\') return static_cast<unsigned char>(quoted[1]);
    return static_cast<unsigned char>(quoted[0]);
  };
  for (std::size_t at = text.find("{'", start); at < end; at = text.find("{'", at + 1)) {
    const std::size_t second = text.find("', '", at);
    const std::size_t third = text.find("', 0x", second);
    accents[{character(text.substr(at + 2, second - at - 2)), character(text.substr(second + 4, third - second - 4))}] =
        static_cast<unsigned>(std::stoul(text.substr(third + 3), nullptr, 16));
  }
  return accents;
}

ProcessResult mktable(const std::string& keymap) {
  TempDir dir;
  writeFileBytes(dir / "layout.map", keymap);
  return runProgram("/usr/bin/loadkeys", {"-u", "--mktable", (dir / "layout.map").string()});
}

// Scripts, a character beyond the Basic Multilingual Plane, dead keys and their compose lines:
// what loadkeys makes of each, and what is named as beyond the console.
TEST(KeymapExportUnicode, LoadkeysTakesCharactersDeadKeysAndComposeLines) {
  const UnicodeLayout layout = scriptsLayout();
  XkbSession session;
  const XkbComposeTablePtr compose = loadComposeTable(session.context());
  ASSERT_TRUE(compose);
  const ConsoleKeymap keymap = writeConsoleKeymap(layout, compose.get());
  EXPECT_EQ(keymap.notHeld,
            std::vector<std::string>{"AD03 level 4: U+1F600 \xF0\x9F\x98\x80 is beyond the Basic Multilingual Plane"});
  EXPECT_TRUE(keymap.composeLeftOut.empty());
  const ProcessResult result = mktable(keymap.text);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  auto tables = parseTables(result.out);
  std::set<unsigned> deadEntries;
  for (int plane = 0; plane < CONSOLE_PLANES; ++plane) {
    const std::vector<unsigned>& table = tables[PLANES[plane]];
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      SCOPED_TRACE(std::string(keySlotName(slot)) + " " + PLANES[plane]);
      const UnicodeKey& key = layout.keys[slot];
      const LayoutCell cell = key.cells[plane];
      const unsigned got = table[slotLinuxKeycode(slot)];
      const bool capsActs = key.capsLock == 1 || (key.capsLock == CAPSLOCK_LEVELS_1_2 && plane < 2);
      if (isDeadKeyCell(cell)) {
        EXPECT_EQ(got & 0xFF00, KT_DEAD);
        deadEntries.insert(got);
      } else if (cell == NO_CHARACTER || cell > 0xFFFF) {
        EXPECT_EQ(got, K_HOLE);
      } else if (const LayoutCell partner = key.cells[plane ^ 1];
                 capsActs && cell <= 0xFF && partner != NO_CHARACTER && partner <= 0xFF) {
        EXPECT_EQ(got, KT_LETTER | cell);
      } else {
        EXPECT_EQ(got, cell < 0x80 ? KT_LATIN | cell : cell);
      }
    }
  }
  EXPECT_EQ(deadEntries.size(), 6u);  // six different dead keys
  // The compose lines as the kernel's table holds them: each accent the console gives a dead key,
  // with a base the layout types.
  const auto accents = parseAccents(result.out);
  std::size_t lines = 0;
  for (std::size_t at = keymap.text.find("\ncompose "); at != std::string::npos;
       at = keymap.text.find("\ncompose ", at + 1))
    ++lines;
  EXPECT_EQ(accents.size(), lines);
  EXPECT_NE(result.out.find("accent_table_size = " + std::to_string(lines) + ";"), std::string::npos);
  const std::pair<std::pair<unsigned, unsigned>, unsigned> expected[] = {
      {{'\'', 'e'}, 0xE9}, {{'^', 'a'}, 0xE2}, {{'"', 'U'}, 0xDC}, {{'*', 'A'}, 0xC5},     {{'c', 'e'}, 0x11B},
      {{'@', 'a'}, 0x3B1}, {{'\'', 0x44F}, 0}, {{'"', 0x3B1}, 0},  {{'\'', 0x3B1}, 0x3AC},
  };
  for (const auto& [pair, value] : expected) {
    SCOPED_TRACE(std::to_string(pair.first) + " " + std::to_string(pair.second));
    const auto found = accents.find(pair);
    if (value == 0) {
      EXPECT_EQ(found, accents.end());  // nothing composes: no line
    } else {
      ASSERT_NE(found, accents.end());
      EXPECT_EQ(found->second, value);
    }
  }
}

// More compose entries than the kernel holds: the first 256 are written, by how directly they
// are typed, the rest named (the command then fails unless told to leave them out).
TEST(KeymapExportUnicode, ComposeEntriesBeyondTheKernelsLimitAreNamed) {
  UnicodeLayout layout = scriptsLayout();
  // Many dead keys on the unused keys, their bases the Latin letters on the home row.
  const LayoutCell DEAD[] = {0xFE50, 0xFE51, 0xFE52, 0xFE53, 0xFE54, 0xFE55, 0xFE56, 0xFE57,
                             0xFE58, 0xFE59, 0xFE5A, 0xFE5B, 0xFE5C, 0xFE60, 0xFE62, 0xFE63};
  for (std::size_t i = 0; i < std::size(DEAD); ++i) layout.keys[37 + i / 4 % 10].cells[i % 4] = deadKeyCell(DEAD[i]);
  for (std::size_t i = 0; i < 26; ++i) {
    UnicodeKey& key = layout.keys[i < 11 ? 24 + i : i < 23 ? i - 11 : 19 + i];
    key.cells[2] = 'a' + static_cast<LayoutCell>(i);
    key.cells[3] = 'A' + static_cast<LayoutCell>(i);
  }
  XkbSession session;
  const XkbComposeTablePtr compose = loadComposeTable(session.context());
  const ConsoleKeymap keymap = writeConsoleKeymap(layout, compose.get());
  ASSERT_FALSE(keymap.composeLeftOut.empty());
  EXPECT_EQ(keymap.composeLeftOut[0].rfind("compose U+", 0), 0u);
  const ProcessResult result = mktable(keymap.text);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("accent_table_size = 256;"), std::string::npos);
  // The dead keys of level 1 keep their compose lines: dead_grave (AB01 level 1) with e.
  EXPECT_NE(keymap.text.find("compose U+0060 U+0065 to U+00E8\n"), std::string::npos);
}

}  // namespace
