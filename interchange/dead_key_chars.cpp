#include "interchange/dead_key_chars.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "platform/cp850.h"

namespace {

struct DeadKeyCharacter {
  xkb_keysym_t keysym;
  char32_t character;
};

// Spacing accents where Unicode has one, else the combining mark.
constexpr DeadKeyCharacter DEAD_KEY_CHARACTERS[] = {
    {XKB_KEY_dead_grave, 0x60},
    {XKB_KEY_dead_acute, 0xB4},
    {XKB_KEY_dead_circumflex, 0x5E},
    {XKB_KEY_dead_tilde, 0x7E},
    {XKB_KEY_dead_macron, 0xAF},
    {XKB_KEY_dead_breve, 0x2D8},
    {XKB_KEY_dead_abovedot, 0x2D9},
    {XKB_KEY_dead_diaeresis, 0xA8},
    {XKB_KEY_dead_abovering, 0x2DA},
    {XKB_KEY_dead_doubleacute, 0x2DD},
    {XKB_KEY_dead_caron, 0x2C7},
    {XKB_KEY_dead_cedilla, 0xB8},
    {XKB_KEY_dead_ogonek, 0x2DB},
    {XKB_KEY_dead_iota, 0x37A},
    {XKB_KEY_dead_voiced_sound, 0x309B},
    {XKB_KEY_dead_semivoiced_sound, 0x309C},
    {XKB_KEY_dead_belowdot, 0x323},
    {XKB_KEY_dead_hook, 0x309},
    {XKB_KEY_dead_horn, 0x31B},
    {XKB_KEY_dead_stroke, 0x335},
    {XKB_KEY_dead_abovecomma, 0x313},
    {XKB_KEY_dead_abovereversedcomma, 0x314},
    {XKB_KEY_dead_doublegrave, 0x30F},
    {XKB_KEY_dead_belowring, 0x2F3},
    {XKB_KEY_dead_belowmacron, 0x2CD},
    {XKB_KEY_dead_belowcircumflex, 0x32D},
    {XKB_KEY_dead_belowtilde, 0x330},
    {XKB_KEY_dead_belowbreve, 0x32E},
    {XKB_KEY_dead_belowdiaeresis, 0x324},
    {XKB_KEY_dead_invertedbreve, 0x311},
    {XKB_KEY_dead_belowcomma, 0x326},
    {XKB_KEY_dead_currency, 0xA4},
    {XKB_KEY_dead_lowline, 0x5F},
    {XKB_KEY_dead_aboveverticalline, 0x2C8},
    {XKB_KEY_dead_belowverticalline, 0x2CC},
    {XKB_KEY_dead_longsolidusoverlay, 0x338},
};

// Dead keys without a mark of their own (dead_a, dead_greek, ...): U+F000 and the keysym's low byte.
constexpr char32_t PRIVATE_DEAD_BASE = 0xF000;
constexpr xkb_keysym_t DEAD_KEYSYM_BASE = 0xFE00;
constexpr xkb_keysym_t DEAD_KEYSYM_LOW = 0xFF;
constexpr std::string_view DEAD_PREFIX = "dead_";

bool namesDeadKey(xkb_keysym_t keysym) {
  char name[64];
  return xkb_keysym_get_name(keysym, name, sizeof name) > 0 && std::string_view(name).rfind(DEAD_PREFIX, 0) == 0;
}

struct ComposeStateFree {
  void operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }
};

// The one character a dead key and a keysym compose to; 0 when they compose to nothing or more.
char32_t composedCharacter(xkb_compose_table* table, xkb_keysym_t dead, xkb_keysym_t second) {
  if (table == nullptr) return 0;
  std::unique_ptr<xkb_compose_state, ComposeStateFree> state(xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS));
  if (!state) return 0;
  xkb_compose_state_feed(state.get(), dead);
  xkb_compose_state_feed(state.get(), second);
  if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) return 0;
  char utf8[16];
  const int length = xkb_compose_state_get_utf8(state.get(), utf8, sizeof utf8);
  char32_t c = 0;
  if (length <= 0 ||
      decodeUtf8(std::string_view(utf8, static_cast<std::size_t>(length)), c) != static_cast<std::size_t>(length)) {
    return 0;
  }
  return c;
}

}  // namespace

char32_t deadKeyCharacter(LayoutCell dead) {
  const xkb_keysym_t keysym = deadKeySym(dead);
  for (const DeadKeyCharacter& entry : DEAD_KEY_CHARACTERS) {
    if (entry.keysym == keysym) return entry.character;
  }
  return PRIVATE_DEAD_BASE + (keysym & DEAD_KEYSYM_LOW);
}

LayoutCell deadKeyOfCharacter(char32_t c) {
  for (const DeadKeyCharacter& entry : DEAD_KEY_CHARACTERS) {
    if (entry.character == c) return deadKeyCell(entry.keysym);
  }
  const xkb_keysym_t keysym = DEAD_KEYSYM_BASE + (c - PRIVATE_DEAD_BASE);
  const bool privateOne = c >= PRIVATE_DEAD_BASE && c <= PRIVATE_DEAD_BASE + DEAD_KEYSYM_LOW;
  return privateOne && namesDeadKey(keysym) && deadKeyCharacter(deadKeyCell(keysym)) == c ? deadKeyCell(keysym)
                                                                                          : NO_CHARACTER;
}

std::string deadKeyTitle(LayoutCell dead) {
  char name[64];
  if (xkb_keysym_get_name(deadKeySym(dead), name, sizeof name) <= 0) return "DEAD KEY";
  std::string title(std::string_view(name).substr(DEAD_PREFIX.size()));
  for (char& c : title) c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return title;
}

std::vector<DeadKeyComposition> deadKeyCompositions(const UnicodeLayout& layout, LayoutCell dead,
                                                    xkb_compose_table* table) {
  std::set<char32_t> bases;
  for (const UnicodeKey& key : layout.keys) {
    for (LayoutCell cell : key.cells) {
      if (cell != NO_CHARACTER && !isDeadKeyCell(cell)) bases.insert(static_cast<char32_t>(cell));
    }
  }
  std::vector<DeadKeyComposition> compositions;
  for (char32_t base : bases) {
    const char32_t result = composedCharacter(table, deadKeySym(dead), xkb_utf32_to_keysym(base));
    if (result != 0) compositions.push_back({base, result});
  }
  return compositions;
}

char32_t deadKeySpacing(LayoutCell dead, xkb_compose_table* table) {
  const char32_t spacing = composedCharacter(table, deadKeySym(dead), XKB_KEY_space);
  return spacing != 0 ? spacing : deadKeyCharacter(dead);
}

char32_t deadKeysComposed(LayoutCell first, LayoutCell second, xkb_compose_table* table) {
  return composedCharacter(table, deadKeySym(first), deadKeySym(second));
}

std::vector<LayoutCell> layoutDeadKeys(const UnicodeLayout& layout) {
  std::set<LayoutCell> dead;
  for (const UnicodeKey& key : layout.keys) {
    for (LayoutCell cell : key.cells) {
      if (isDeadKeyCell(cell)) dead.insert(cell);
    }
  }
  return {dead.begin(), dead.end()};
}
