/*
 * Translates between dead keys and the characters that stand for them, with one table searched
 * from either side. Each keysym and each character occurs in it once, so a mark got from a dead
 * key leads back to the same dead key. A new entry must keep both unique, since the first match
 * wins.
 */
#include "layout/dead_key_forms.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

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

}  // namespace

// For example, the cell of dead_breve gives U+02D8. The 0 for no mark cannot be mistaken for one,
// as no entry holds it.
char32_t deadKeyMark(LayoutCell cell) {
  if (!isDeadKeyCell(cell)) return 0;
  for (const DeadKeyCharacter& entry : DEAD_KEY_CHARACTERS) {
    if (entry.keysym == deadKeySym(cell)) return entry.character;
  }
  return 0;
}

// Only the exact character in the table matches: U+02D8 gives dead_breve, but the combining breve
// U+0306 gives NO_CHARACTER.
LayoutCell deadKeyOfMark(char32_t c) {
  for (const DeadKeyCharacter& entry : DEAD_KEY_CHARACTERS) {
    if (entry.character == c) return deadKeyCell(entry.keysym);
  }
  return NO_CHARACTER;
}
