// to-xkb results compiled by libxkbcommon itself: no new warning, every keysym read back, Caps
// Lock acting exactly on the flagged keys, the SwitchKey switching back, and from-xkb giving the
// layout back.
#include <gtest/gtest.h>

#include <set>

#include "interchange/keymap_export.h"
#include "interchange/xkb_export.h"
#include "interchange_test_support.h"
#include "layout/xkb_import.h"
#include "text/cp850.h"

namespace {

// Linux keycodes of the modifier keys pressed in the tests, and of the SwitchKey's F9.
constexpr xkb_keycode_t KEY_LEFTSHIFT = 42 + XKB_KEYCODE_OFFSET;
constexpr xkb_keycode_t KEY_CAPSLOCK = 58 + XKB_KEYCODE_OFFSET;
constexpr xkb_keycode_t KEY_RIGHTALT = 100 + XKB_KEYCODE_OFFSET;
constexpr xkb_keycode_t KEY_F9 = 67 + XKB_KEYCODE_OFFSET;
constexpr xkb_keycode_t KEY_F12 = 88 + XKB_KEYCODE_OFFSET;

// A folder holding symbols/NAME for a layout, and a session that searches it first.
struct InstalledSymbols {
  TempDir dir;
  std::unique_ptr<XkbSession> session;
  InstalledSymbols(const NamedLayout& named) {
    std::filesystem::create_directories(dir / "symbols");
    writeFileBytes(dir / "symbols" / named.name, writeXkbSymbols(named.layout, named.name));
    session = std::make_unique<XkbSession>(dir.path().string());
  }
};

std::multiset<std::string> warnings(const XkbSession& session) {
  std::multiset<std::string> texts;
  for (const XkbLogMessage& message : session.log()) {
    if (message.level <= XKB_LOG_LEVEL_WARNING) texts.insert(message.text);
  }
  return texts;
}

// What libxkbcommon says about the system's own us layout: our files may add nothing to it.
const std::multiset<std::string>& baselineWarnings() {
  static const std::multiset<std::string> baseline = [] {
    XkbSession session;
    XkbKeymapPtr keymap(session.compile("us", ""));
    EXPECT_TRUE(keymap);
    return warnings(session);
  }();
  return baseline;
}

xkb_keysym_t expectedKeysym(const KeyRecord& key, std::size_t level) {
  return key.chars[level] == 0 ? XKB_KEY_VoidSymbol : xkb_utf32_to_keysym(expectedCharacter(key, level));
}

void press(xkb_state* state, xkb_keycode_t key) { xkb_state_update_key(state, key, XKB_KEY_DOWN); }
void release(xkb_state* state, xkb_keycode_t key) { xkb_state_update_key(state, key, XKB_KEY_UP); }
void tap(xkb_state* state, xkb_keycode_t key) {
  press(state, key);
  release(state, key);
}

TEST(XkbExport, EveryLayoutCompilesCleanlyAndReadsBack) {
  for (const NamedLayout& named : layoutsUnderTest()) {
    SCOPED_TRACE(named.name);
    InstalledSymbols installed(named);
    XkbKeymapPtr keymap(installed.session->compile(named.name, ""));
    ASSERT_TRUE(keymap) << installed.session->problems();
    EXPECT_EQ(warnings(*installed.session), baselineWarnings());
    for (const XkbLogMessage& message : installed.session->log()) {
      EXPECT_EQ(message.text.find(named.name), std::string::npos) << message.text;
    }
    // The layout's name, quotes and backslashes included, is the description.
    const LayoutHeader& header = named.layout.header;
    EXPECT_STREQ(xkb_keymap_layout_get_name(keymap.get(), 0),
                 (cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header))) +
                  " (Typewarp)")
                     .c_str());
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const KeyRecord& key = named.layout.table.keys[slot];
      const xkb_keycode_t keycode = slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET;
      ASSERT_EQ(xkb_keymap_key_by_name(keymap.get(), std::string(keySlotName(slot)).c_str()), keycode);
      for (std::size_t level = 0; level < KEY_CHARS; ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int count =
            xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, 0, static_cast<xkb_level_index_t>(level), &syms);
        const xkb_keysym_t got = count == 1 ? syms[0] : XKB_KEY_NoSymbol;
        EXPECT_EQ(count, 1) << keySlotName(slot) << " level " << level + 1;
        EXPECT_EQ(got, expectedKeysym(key, level)) << keySlotName(slot) << " level " << level + 1;
      }
    }
  }
}

TEST(XkbExport, CapsLockActsExactlyOnTheFlaggedKeys) {
  // Shift and AltGr held for each level; the level Caps Lock gives instead.
  struct Held {
    bool shift;
    bool altGr;
  };
  const Held LEVELS[KEY_CHARS] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const NamedLayout& named : layoutsUnderTest()) {
    SCOPED_TRACE(named.name);
    InstalledSymbols installed(named);
    XkbKeymapPtr keymap(installed.session->compile(named.name, ""));
    ASSERT_TRUE(keymap);
    for (bool capsLock : {false, true}) {
      for (std::size_t level = 0; level < KEY_CHARS; ++level) {
        XkbStatePtr state(xkb_state_new(keymap.get()));
        if (capsLock) tap(state.get(), KEY_CAPSLOCK);
        if (LEVELS[level].shift) press(state.get(), KEY_LEFTSHIFT);
        if (LEVELS[level].altGr) press(state.get(), KEY_RIGHTALT);
        for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
          const KeyRecord& key = named.layout.table.keys[slot];
          // Caps Lock acts as Shift on a flagged key (with CapsLock 2 on levels 1 and 2 only, where
          // XKB still capitalises a cased character of levels 3 and 4), and not at all on the others.
          const bool levelsOneTwo = key.capsLock == CAPSLOCK_LEVELS_1_2;
          const std::size_t typed = capsLock && (key.capsLock == 1 || (levelsOneTwo && level < 2)) ? level ^ 1 : level;
          const bool capitalised = capsLock && levelsOneTwo && level >= 2;
          const xkb_keysym_t want =
              capitalised ? xkb_keysym_to_upper(expectedKeysym(key, typed)) : expectedKeysym(key, typed);
          const xkb_keysym_t got = xkb_state_key_get_one_sym(state.get(), slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET);
          EXPECT_EQ(got, want) << keySlotName(slot) << " level " << level + 1 << (capsLock ? " with Caps Lock" : "");
        }
      }
    }
  }
}

TEST(XkbExport, ShiftF9SwitchesBackToTheFirstLayout) {
  NamedLayout named{"tw-switch", lowBytesLayout()};
  InstalledSymbols installed(named);
  // The user's standard layout first, ours second.
  XkbKeymapPtr keymap(installed.session->compile("us," + named.name, ""));
  ASSERT_TRUE(keymap) << installed.session->problems();
  XkbStatePtr state(xkb_state_new(keymap.get()));
  xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, 1);
  ASSERT_EQ(xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE), 1u);
  tap(state.get(), KEY_F9);  // F9 alone types F9 and stays
  EXPECT_EQ(xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE), 1u);
  press(state.get(), KEY_LEFTSHIFT);
  EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), KEY_F9), XKB_KEY_ISO_First_Group);
  tap(state.get(), KEY_F9);
  release(state.get(), KEY_LEFTSHIFT);
  EXPECT_EQ(xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE), 0u);

  // Ctrl+Alt+F9 still switches virtual terminals in our layout.
  const xkb_keysym_t* syms = nullptr;
  ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), KEY_F9, 1, 4, &syms), 1);
  EXPECT_EQ(syms[0], XKB_KEY_XF86Switch_VT_9);
}

TEST(XkbExport, OtherSwitchKeysLeaveTheFunctionKeysAlone) {
  NamedLayout named{"tw-ctrlalt", lowBytesLayout()};
  named.layout.header.switchKeyShifts = SWITCH_CTRL | SWITCH_ALT;
  named.layout.header.switchKeyScan = 0x58;  // F12
  EXPECT_FALSE(xkbBindsSwitchKey(named.layout.header));
  EXPECT_EQ(writeXkbSymbols(named.layout, named.name).find("<FK"), std::string::npos);
  InstalledSymbols installed(named);
  XkbKeymapPtr keymap(installed.session->compile("us," + named.name, ""));
  ASSERT_TRUE(keymap);
  XkbStatePtr state(xkb_state_new(keymap.get()));
  xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, 1);
  press(state.get(), KEY_LEFTSHIFT);
  tap(state.get(), KEY_F12);
  EXPECT_EQ(xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE), 1u);
}

TEST(XkbExport, FromXkbGivesTheLayoutBack) {
  for (const NamedLayout& named : layoutsUnderTest()) {
    SCOPED_TRACE(named.name);
    InstalledSymbols installed(named);
    XkbImport import;
    std::string error;
    ASSERT_TRUE(importXkbLayout(*installed.session, {named.name, ""}, import, error)) << error;
    EXPECT_TRUE(import.lost.empty());
    LayoutImage back;
    EXPECT_TRUE(kbdFromUnicode(import.layout, back.header, back.table).empty());
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const KeyRecord& want = named.layout.table.keys[slot];
      const KeyRecord& got = back.table.keys[slot];
      EXPECT_EQ(std::string(got.chars, got.chars + KEY_CHARS), std::string(want.chars, want.chars + KEY_CHARS))
          << keySlotName(slot);
      EXPECT_EQ(got.capsLock, want.capsLock == 1 || want.capsLock == CAPSLOCK_LEVELS_1_2 ? want.capsLock : 0)
          << keySlotName(slot);
    }
  }
}

TEST(XkbExport, KeyTypeFollowsTheCapsLockFlag) {
  struct Case {
    KeyRecord key;
    const char* type;
  };
  const Case cases[] = {
      {{0, 1, {'1', '!', 0, 0}}, XKB_TYPE_CAPS},       {{0, 0, {'1', '!', 0, 0}}, XKB_TYPE_PLAIN},
      {{0, 0, {'1', '!', 0x84, 0}}, XKB_TYPE_NO_CAPS},  // ä on AltGr would be capitalised
      {{0, 2, {'a', 'A', 0, 0}}, XKB_TYPE_CAPS_1_2},    // 2: levels 1 and 2 only
      {{0, 3, {'a', 'A', 0, 0}}, XKB_TYPE_NO_CAPS},     // other values count as 0
  };
  for (const Case& c : cases) EXPECT_STREQ(xkbKeyType(c.key), c.type);
}

}  // namespace

namespace {

xkb_keycode_t keycodeOf(std::size_t slot) { return slotLinuxKeycode(slot) + XKB_KEYCODE_OFFSET; }
constexpr std::size_t AD02 = 13, AD03 = 14, AD05 = 16, AD06 = 17, AD07 = 18;

// A Unicode layout installed as symbols, with libxkbcommon's compiled keymap of it.
struct CompiledUnicode {
  TempDir dir;
  std::unique_ptr<XkbSession> session;
  XkbKeymapPtr keymap;
  explicit CompiledUnicode(const UnicodeLayout& layout) {
    std::filesystem::create_directories(dir / "symbols");
    writeFileBytes(dir / "symbols" / "tw-scripts", writeXkbSymbols(layout, "tw-scripts"));
    session = std::make_unique<XkbSession>(dir.path().string());
    keymap.reset(session->compile("tw-scripts", ""));
  }
};

// Every key and level typed through xkb_state: the cell's keysym, and its character as UTF-8.
TEST(XkbExportUnicode, EveryCellTypesItsCharacterOrDeadKey) {
  const UnicodeLayout layout = scriptsLayout();
  CompiledUnicode compiled(layout);
  ASSERT_TRUE(compiled.keymap) << compiled.session->problems();
  EXPECT_EQ(warnings(*compiled.session), baselineWarnings());
  EXPECT_STREQ(xkb_keymap_layout_get_name(compiled.keymap.get(), 0), "Scripts é я (Typewarp)");
  const bool SHIFT[KEY_CHARS] = {false, true, false, true}, ALTGR[KEY_CHARS] = {false, false, true, true};
  for (std::size_t level = 0; level < KEY_CHARS; ++level) {
    XkbStatePtr state(xkb_state_new(compiled.keymap.get()));
    if (SHIFT[level]) press(state.get(), KEY_LEFTSHIFT);
    if (ALTGR[level]) press(state.get(), KEY_RIGHTALT);
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      SCOPED_TRACE(std::string(keySlotName(slot)) + " level " + std::to_string(level + 1));
      const LayoutCell cell = layout.keys[slot].cells[level];
      const xkb_keysym_t got = xkb_state_key_get_one_sym(state.get(), keycodeOf(slot));
      char utf8[16] = "";
      xkb_state_key_get_utf8(state.get(), keycodeOf(slot), utf8, sizeof utf8);
      if (cell == NO_CHARACTER) {
        EXPECT_EQ(got, XKB_KEY_VoidSymbol);
      } else if (isDeadKeyCell(cell)) {
        EXPECT_EQ(got, deadKeySym(cell));
        EXPECT_STREQ(utf8, "");
      } else {
        EXPECT_EQ(xkb_keysym_to_utf32(got), cell);
        EXPECT_EQ(std::string(utf8), encodeUtf8(cell));
      }
    }
  }
}

// Caps Lock on its own and with AltGr: the level each CapsLock value gives.
TEST(XkbExportUnicode, CapsLockPerValue) {
  UnicodeLayout layout = scriptsLayout();
  layout.keys[AD05].capsLock = 7;  // another value: Caps Lock leaves the key alone
  CompiledUnicode compiled(layout);
  ASSERT_TRUE(compiled.keymap);
  struct Case {
    std::size_t slot;
    xkb_level_index_t caps, capsAltGr;  // levels from 0
  };
  const Case cases[] = {
      {12, 1, 3},    // AD01 CapsLock 1: Upper, and AltUpper with AltGr
      {AD02, 1, 2},  // CapsLock 2: Upper, and still Alt with AltGr
      {AD03, 1, 2},  // CapsLock 2
      {15, 0, 2},    // AD04 CapsLock 0
      {AD05, 0, 2},  // CapsLock 7
      {AD06, 1, 3},  // CapsLock 1 with marks on AltGr
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(keySlotName(c.slot));
    XkbStatePtr state(xkb_state_new(compiled.keymap.get()));
    tap(state.get(), KEY_CAPSLOCK);
    EXPECT_EQ(xkb_state_key_get_level(state.get(), keycodeOf(c.slot), 0), c.caps);
    press(state.get(), KEY_RIGHTALT);
    EXPECT_EQ(xkb_state_key_get_level(state.get(), keycodeOf(c.slot), 0), c.capsAltGr);
  }
  // from-xkb reads the same values back.
  XkbImport import;
  importXkbKeymap(compiled.keymap.get(), import);
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const std::uint8_t want = layout.keys[slot].capsLock;
    EXPECT_EQ(import.layout.keys[slot].capsLock, want == 1 || want == CAPSLOCK_LEVELS_1_2 ? want : 0)
        << keySlotName(slot);
    EXPECT_TRUE(
        std::equal(layout.keys[slot].cells, layout.keys[slot].cells + KEY_CHARS, import.layout.keys[slot].cells))
        << keySlotName(slot);
  }
  EXPECT_TRUE(import.lost.empty());
}

// A dead key, then a base key: what the system's Compose table makes of the keysyms typed.
TEST(XkbExportUnicode, DeadKeysComposeWithBases) {
  CompiledUnicode compiled(scriptsLayout());
  ASSERT_TRUE(compiled.keymap);
  const XkbComposeTablePtr table = loadComposeTable(compiled.session->context());
  ASSERT_TRUE(table);
  struct Key {
    std::size_t slot;
    bool shift, altGr;
  };
  struct Case {
    Key dead, base;
    const char* result;
  };
  const Case cases[] = {
      {{AD05, false, false}, {AD03, false, false}, "é"},  // dead_acute e
      {{AD05, true, false}, {AD06, false, false}, "â"},   // dead_circumflex a
      {{AD05, false, true}, {AD07, true, false}, "Ü"},    // dead_diaeresis U
      {{AD05, true, true}, {AD06, true, false}, "Å"},     // dead_abovering A
      {{AD07, false, true}, {AD06, false, false}, "α"},   // dead_greek a
      {{AD07, true, true}, {AD03, false, false}, "ě"},    // dead_caron e
  };
  auto typed = [&](const Key& key) {
    XkbStatePtr state(xkb_state_new(compiled.keymap.get()));
    if (key.shift) press(state.get(), KEY_LEFTSHIFT);
    if (key.altGr) press(state.get(), KEY_RIGHTALT);
    return xkb_state_key_get_one_sym(state.get(), keycodeOf(key.slot));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    struct StateFree {
      void operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }
    };
    std::unique_ptr<xkb_compose_state, StateFree> compose(
        xkb_compose_state_new(table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    xkb_compose_state_feed(compose.get(), typed(c.dead));
    EXPECT_EQ(xkb_compose_state_get_status(compose.get()), XKB_COMPOSE_COMPOSING);
    xkb_compose_state_feed(compose.get(), typed(c.base));
    ASSERT_EQ(xkb_compose_state_get_status(compose.get()), XKB_COMPOSE_COMPOSED);
    char utf8[16];
    xkb_compose_state_get_utf8(compose.get(), utf8, sizeof utf8);
    EXPECT_STREQ(utf8, c.result);
  }
}

}  // namespace
