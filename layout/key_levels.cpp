/*
 * Folds Caps Lock into Shift, then picks the key type.
 */
#include "layout/key_levels.h"

#include "layout/unicode_layout.h"

int keyTypeOfPress(std::uint8_t capsLock, const LevelPress& press) {
  const bool capsActs = press.capsLock && (capsLock == 1 || (capsLock == CAPSLOCK_LEVELS_1_2 && !press.level3));
  // Exclusive or: Shift with an acting Caps Lock selects the unshifted level.
  const bool shifted = press.shift != capsActs;
  return press.level3 ? (shifted ? KEYTYPE_ALTUPPER : KEYTYPE_ALT) : (shifted ? KEYTYPE_UPPER : KEYTYPE_LOWER);
}
