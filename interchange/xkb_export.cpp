/*
 * Turns a layout into the text of an XKB symbols file, one key line per slot, then an optional
 * binding for the switch key. Each cell becomes a keysym, and the key's cells and CapsLock value
 * together pick the key type, which fixes how many symbols the line must list. Overloads taking
 * the code page 850 image or record convert to the Unicode form first, so both forms follow the
 * same rules.
 */
#include "interchange/xkb_export.h"

#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <cstdio>

#include "layout/layout_chars.h"
#include "text/cp850.h"

namespace {

constexpr std::size_t XKB_NAME_MAX = 64;

// A keysym as the symbols file spells it: its name when the name reads back as the same keysym,
// else its number.
std::string keysymText(xkb_keysym_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) > 0 && xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS) == keysym) {
    return name;
  }
  std::snprintf(name, sizeof name, "0x%08x", keysym);
  return name;
}

// The layout name for the description: code page 850 as UTF-8, quotes and backslashes as octal.
std::string quotedText(std::string_view utf8) {
  // A bare quote would end the XKB string early: a"b is written as "a\042b".
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"')
      out += "\\042";
    else if (c == '\\')
      out += "\\134";
    else
      out += c;
  }
  return out + "\"";
}

std::string keyLine(std::size_t slot, const UnicodeKey& key) {
  // Compared by address further down, which works because xkbKeyType returns the header's
  // constants themselves.
  const char* type = xkbKeyType(key);
  std::string line =
      "    key <" + std::string(keySlotName(slot)) + "> { type[Group1] = \"" + type + "\", symbols[Group1] = [ ";
  // Character 0 types nothing: VoidSymbol, since NoSymbol would keep what an included file
  // (pc105's third and fourth level on LSGT, for one) puts there.
  auto symbol = [](LayoutCell cell) {
    return cell == NO_CHARACTER ? std::string("VoidSymbol") : keysymText(cellKeysym(cell));
  };
  for (std::size_t level = 0; level < KEY_CHARS; ++level) line += (level ? ", " : "") + symbol(key.cells[level]);
  // Caps Lock alone selects a fifth level in this type: the first one again.
  if (type == XKB_TYPE_NO_CAPS) line += ", " + symbol(key.cells[0]);
  return line + " ] };\n";
}

}  // namespace

// Dead keys are told apart first, as their cells do not stand for a character to convert. NoSymbol
// for an empty cell suits the case test in xkbKeyType; keyLine writes VoidSymbol instead.
xkb_keysym_t cellKeysym(LayoutCell cell) {
  if (isDeadKeyCell(cell)) return deadKeySym(cell);
  return cell == NO_CHARACTER ? XKB_KEY_NoSymbol : xkb_utf32_to_keysym(cell);
}

// The CapsLock value decides first; any value but these two means Caps Lock must do nothing.
// libxkbcommon capitalizes a letter by itself when the type leaves Lock unused, so a key with a
// lowercase letter on any level needs the type that takes Lock up. With CapsLock 0, a key of a and
// A gets XKB_TYPE_NO_CAPS, one of 1 and ! gets XKB_TYPE_PLAIN.
const char* xkbKeyType(const UnicodeKey& key) {
  if (key.capsLock == 1) return XKB_TYPE_CAPS;
  if (key.capsLock == CAPSLOCK_LEVELS_1_2) return XKB_TYPE_CAPS_1_2;
  for (LayoutCell cell : key.cells) {
    const xkb_keysym_t keysym = cellKeysym(cell);
    if (xkb_keysym_to_upper(keysym) != keysym) return XKB_TYPE_NO_CAPS;
  }
  return XKB_TYPE_PLAIN;
}

const char* xkbKeyType(const KeyRecord& key) {
  // Puts the record in slot 0 of a zeroed image, so that the usual conversion can be used for a
  // single key.
  LayoutImage image{};
  image.table.keys[0] = key;
  return xkbKeyType(unicodeFromImage(image).keys[0]);
}

// Bits outside SWITCH_MASK are ignored. writeXkbSymbols relies on this test before using the
// function key entry, which is null for other scan codes.
bool xkbBindsSwitchKey(std::uint8_t switchKeyShifts, std::uint8_t switchKeyScan) {
  return (switchKeyShifts & SWITCH_MASK) == SWITCH_SHIFT && findFunctionKeyByScan(switchKeyScan) != nullptr;
}

bool xkbBindsSwitchKey(const LayoutHeader& header) {
  return xkbBindsSwitchKey(header.switchKeyShifts, header.switchKeyScan);
}

// Slashes and dots are refused, so the name is always a single path component.
bool validXkbName(std::string_view name) {
  if (name.empty() || name.size() > XKB_NAME_MAX || name[0] == '-') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string writeXkbSymbols(const LayoutImage& layout, std::string_view name) {
  return writeXkbSymbols(unicodeFromImage(layout), name);
}

std::string writeXkbSymbols(const UnicodeLayout& layout, std::string_view name) {
  // The title goes into the first line, the one in which xkb_install.cpp looks for its sign before
  // it replaces or removes a symbols file.
  const std::string title = layoutTitle(layout);
  std::string text = "// " + title + ", a Typewarp layout, written by typewarp-layout to-xkb as \"" +
                     std::string(name) +
                     "\".\n"
                     "// Levels: 1 plain, 2 Shift, 3 AltGr, 4 AltGr+Shift.\n"
                     "default partial alphanumeric_keys function_keys\n"
                     "xkb_symbols \"basic\" {\n"
                     "    name[Group1] = " +
                     quotedText(title + " (Typewarp)") +
                     ";\n"
                     "    include \"level3(ralt_switch)\"\n";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) text += keyLine(slot, layout.keys[slot]);
  if (xkbBindsSwitchKey(layout.switchKeyShifts, layout.switchKeyScan)) {
    const FunctionKeyEntry* fkey = findFunctionKeyByScan(layout.switchKeyScan);
    const std::string n = fkey->name + 1;  // "F9" -> "9"
    char keyName[8];
    // XKB pads function key names to two digits: F9 is FK09, F12 is FK12. In the CTRL+ALT type
    // Shift selects the second symbol, hence ISO_First_Group there, and Ctrl+Alt the fifth, which
    // keeps console switching.
    std::snprintf(keyName, sizeof keyName, "FK%02d", std::stoi(n));
    text += "    // SwitchKey Shift+F" + n +
            ": back to the first layout of the desktop's list.\n"
            "    key <" +
            std::string(keyName) + "> { type[Group1] = \"CTRL+ALT\", symbols[Group1] = [ F" + n +
            ", ISO_First_Group, F" + n + ", F" + n + ", XF86_Switch_VT_" + n + " ] };\n";
  }
  return text + "};\n";
}
