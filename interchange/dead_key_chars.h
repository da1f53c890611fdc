/// Dead keys for the formats that name a dead key by a character (Windows .klc, macOS
/// .keylayout): each dead key's own character, and what it composes with the characters a
/// layout types, through the system's Compose tables (as the console keymap's compose lines).
#pragma once
#include <xkbcommon/xkbcommon-compose.h>

#include <string>
#include <vector>

#include "layout/unicode_layout.h"

// The character that stands for a dead key: its spacing accent where it has one of its own
// (´ for dead_acute), else its combining mark, else a private-use character (U+F000 and the
// keysym's low byte). No two dead keys share one.
char32_t deadKeyCharacter(LayoutCell dead);
// The dead key a character stands for; NO_CHARACTER when it stands for none.
LayoutCell deadKeyOfCharacter(char32_t c);
// The dead key's name for people: "ACUTE" for dead_acute.
std::string deadKeyTitle(LayoutCell dead);

struct DeadKeyComposition {
  char32_t base;
  char32_t result;
};

// What the dead key composes to before each character the layout types (one character
// results only), in the order of the bases; empty without a table.
std::vector<DeadKeyComposition> deadKeyCompositions(const UnicodeLayout& layout, LayoutCell dead,
                                                    xkb_compose_table* table);
// What the dead key types before space: the Compose table's one character, else its own
// character.
char32_t deadKeySpacing(LayoutCell dead, xkb_compose_table* table);
// What one dead key after another composes to: one character, else 0.
char32_t deadKeysComposed(LayoutCell first, LayoutCell second, xkb_compose_table* table);
// The one character a dead key and a keysym compose to through the table; 0 when they compose
// to nothing or to more than one character.
char32_t composedCharacter(xkb_compose_table* table, xkb_keysym_t dead, xkb_keysym_t second);
// Every dead key the layout holds, in keysym order.
std::vector<LayoutCell> layoutDeadKeys(const UnicodeLayout& layout);
