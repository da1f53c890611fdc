// to-keymap results read by loadkeys itself (`loadkeys -u --mktable`, which needs no console):
// no message, and the table it prints holds our characters on the right keycodes and planes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "interchange/keymap_export.h"
#include "interchange_test_support.h"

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
  if (capsActs && c <= 0xFF) return KT_LETTER | c;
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
