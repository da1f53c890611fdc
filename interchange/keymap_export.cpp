#include "interchange/keymap_export.h"

#include <cstdio>

#include "interchange/layout_chars.h"
#include "platform/cp850.h"

namespace {

// Highest character the console can mark as a letter, so that Caps Lock acts on it.
constexpr char32_t CONSOLE_LETTER_MAX = 0xFF;
// The right Alt key, AltGr on the console.
constexpr unsigned RIGHT_ALT_KEYCODE = 100;

std::string entry(BYTE b, bool letter) {
  if (b == 0) return "VoidSymbol";
  const char32_t c = cp850ToUnicode(b);
  char text[16];
  std::snprintf(text, sizeof text, "%sU+%04X", letter && c <= CONSOLE_LETTER_MAX ? "+" : "", static_cast<unsigned>(c));
  return text;
}

}  // namespace

bool consoleCapsLockHolds(const KeyRecord& key) {
  if (key.capsLock != 1) return true;
  for (BYTE b : key.chars) {
    if (b != 0 && cp850ToUnicode(b) > CONSOLE_LETTER_MAX) return false;
  }
  return true;
}

std::string writeConsoleKeymap(const LayoutImage& layout) {
  const std::string title =
      cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(layout.header.name), layoutNameLength(layout.header)));
  std::string text = "# " + title +
                     ", a Typewarp layout, written by typewarp-layout to-keymap.\n"
                     "# Load it with: loadkeys FILE   (planes: plain, shift, altgr, shift+altgr)\n";
  std::string notes;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (!consoleCapsLockHolds(layout.table.keys[slot])) notes += " " + std::string(keySlotName(slot));
  }
  if (!notes.empty()) text += "# Caps Lock cannot act on characters beyond U+00FF here:" + notes + "\n";
  // No "keymaps" line: with one, loadkeys would drop every plane not named there (Ctrl, Alt),
  // so that Ctrl+C would type nothing. Four entries fill the planes 0 to 3; one fills them all.
  text += "keycode " + std::to_string(RIGHT_ALT_KEYCODE) + " = AltGr\n";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const KeyRecord& key = layout.table.keys[slot];
    text += "keycode " + std::to_string(slotLinuxKeycode(slot)) + " =";
    for (BYTE b : key.chars) text += " " + entry(b, key.capsLock == 1);
    text += "\n";
  }
  return text;
}
