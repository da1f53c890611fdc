/*
 * Turns dead keys into single characters and back, and works out through libxkbcommon's Compose
 * tables what a dead key makes with the key after it. deadKeyCharacter and deadKeyOfCharacter
 * mirror each other, by mark or by private-use character, and have to change together. The
 * composing functions all go through composedCharacter, which starts a new compose state on each
 * call, so no call affects the next. Without a table they find no composition.
 */
#include "interchange/dead_key_chars.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "layout/dead_key_forms.h"
#include "text/cp850.h"

namespace {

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

}  // namespace

char32_t composedCharacter(xkb_compose_table* table, xkb_keysym_t dead, xkb_keysym_t second) {
  if (table == nullptr) return 0;
  std::unique_ptr<xkb_compose_state, ComposeStateFree> state(xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS));
  if (!state) return 0;
  xkb_compose_state_feed(state.get(), dead);
  xkb_compose_state_feed(state.get(), second);
  // A sequence that needs a third key is still composing at this point and counts as no result,
  // the same as a cancelled one.
  if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) return 0;
  char utf8[16];
  const int length = xkb_compose_state_get_utf8(state.get(), utf8, sizeof utf8);
  char32_t c = 0;
  // decodeUtf8 has to use up the whole text: when a sequence gives two characters, the length of
  // the first is less than the total and the result is 0.
  if (length <= 0 ||
      decodeUtf8(std::string_view(utf8, static_cast<std::size_t>(length)), c) != static_cast<std::size_t>(length)) {
    return 0;
  }
  return c;
}

char32_t deadKeyCharacter(LayoutCell dead) {
  const char32_t mark = deadKeyMark(dead);
  return mark != 0 ? mark : PRIVATE_DEAD_BASE + (deadKeySym(dead) & DEAD_KEYSYM_LOW);
}

LayoutCell deadKeyOfCharacter(char32_t c) {
  if (const LayoutCell dead = deadKeyOfMark(c); dead != NO_CHARACTER) return dead;
  // Below U+F000 the subtraction wraps around, but privateOne is then false and stops the
  // expression before the keysym is used. U+F080 gives 0xFE80, dead_a. The way back through
  // deadKeyCharacter refuses the private character of a dead key that has a mark.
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
  // The set drops characters that sit on several keys and puts the bases in ascending order.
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
