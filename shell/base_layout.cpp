#include "shell/base_layout.h"

#include "layout/bundled_layouts.h"
#include "layout/layout_file.h"
#include "layout/layout_names.h"
#include "layout/layout_source.h"
#include "layout/unicode_layout.h"
#include "layout/xkb_import.h"
#include "shell/translate.h"
#include "shell/x_server_keymap.h"
#include "text/cp850.h"

namespace {

// The first item of a comma-separated list.
std::string firstItem(std::string_view list) { return std::string(list.substr(0, list.find(','))); }

// The value of NAME=value in a shell-style file of assignments, quotes removed.
std::string assignedValue(std::string_view text, std::string_view name) {
  std::string value;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != '=') continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.size() >= 2 && (line[0] == '"' || line[0] == '\'') && line.back() == line[0]) {
      line = line.substr(1, line.size() - 2);
    }
    value = line;  // the last assignment wins, as in the shell
  }
  return value;
}

constexpr std::size_t LSGT_SLOT = KEY_SLOTS - 1;
// The US layout: its legends, which no XKB keyboard model adds the key beside the left Shift to.
constexpr std::string_view US_LAYOUT = "us";
// The variants of XKB's layouts whose keys type their accents at once.
constexpr std::string_view NO_DEAD_KEYS = "nodeadkeys";
// The plain and Shift levels.
constexpr std::size_t SHIFT_LEVELS = 2;

bool onAnotherKey(const KeyTable& table, std::size_t except, std::uint8_t c) {
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (std::uint8_t other : table.keys[slot].chars) {
      if (slot != except && other == c) return true;
    }
  }
  return false;
}

// The base of an XKB layout: each level's character in code page 850, where it has one, and
// its dead keys. The key beside the left Shift keeps only characters no other key types: a
// keyboard without it types those on their own keys (Shift+, is the comma key's, never that key's).
BaseLayout baseOfUnicodeLayout(const UnicodeLayout& layout, const std::string& name) {
  BaseLayout base;
  base.name = name;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      const LayoutCell cell = layout.keys[slot].cells[level];
      const int byte = isDeadKeyCell(cell) ? -1 : cp850FromUnicode(static_cast<char32_t>(cell));
      base.table.keys[slot].chars[level] = byte > 0 ? static_cast<std::uint8_t>(byte) : 0;
      if (isDeadKeyCell(cell)) base.deadLevels[slot] |= static_cast<std::uint8_t>(1U << level);
    }
    base.table.keys[slot].capsLock = layout.keys[slot].capsLock;
  }
  for (std::uint8_t& c : base.table.keys[LSGT_SLOT].chars) {
    if (onAnotherKey(base.table, LSGT_SLOT, c)) c = 0;
  }
  return base;
}

bool importNamedLayout(const std::string& text, XkbImport& imported, std::string& error) {
  XkbLayoutName name;
  if (!parseXkbLayoutName(text, name)) {
    error = text + " is not an XKB layout name (a layout file is named by its path: ./" + text + ")";
    return false;
  }
  XkbSession session;
  return importXkbLayout(session, name, imported, error);
}

bool readXkbBase(const std::string& text, BaseLayout& base, std::string& error) {
  XkbImport imported;
  if (!importNamedLayout(text, imported, error)) {
    // A name libxkbcommon does not know: what it may have meant.
    XkbLayoutName name;
    if (parseXkbLayoutName(text, name)) error += "; " + nearestLayoutsNote(text);
    return false;
  }
  base = baseOfUnicodeLayout(imported.layout, text);
  return true;
}

// The keys, as their XKB names, where the base has a dead key on a level the layout types. Only
// the plain and Shift levels count: the layout's Alt levels come with Alt, which the desktop
// passes as Meta of the plain key, not with AltGr, whose dead keys hide only AltGr presses.
std::string hiddenKeys(const std::array<std::uint8_t, KEY_SLOTS>& deadLevels, const UnicodeLayout& loaded) {
  std::string keys;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (std::size_t level = 0; level < SHIFT_LEVELS; ++level) {
      if ((deadLevels[slot] & (1U << level)) == 0 || loaded.keys[slot].cells[level] == NO_CHARACTER) continue;
      keys += (keys.empty() ? "" : ", ") + std::string(keySlotName(slot));
      break;
    }
  }
  return keys;
}

// The variant of the base's XKB layout without dead keys, where XKB has one whose keys hide
// none the layout types: de(nodeadkeys), ch(fr_nodeadkeys); empty otherwise.
std::string variantWithoutDeadKeys(const std::string& baseName, const UnicodeLayout& loaded) {
  XkbLayoutName name;
  if (!parseXkbLayoutName(baseName, name) || name.variant.find(NO_DEAD_KEYS) != std::string::npos) return {};
  name.variant = name.variant.empty() ? std::string(NO_DEAD_KEYS) : name.variant + "_" + std::string(NO_DEAD_KEYS);
  const std::string label = xkbLayoutLabel(name);
  XkbImport imported;
  std::string error;
  if (!importNamedLayout(label, imported, error)) return {};
  return hiddenKeys(baseOfUnicodeLayout(imported.layout, label).deadLevels, loaded).empty() ? label : std::string();
}

}  // namespace

std::string keyboardFileLayout(std::string_view text) {
  const std::string layout = firstItem(assignedValue(text, "XKBLAYOUT"));
  if (layout.empty()) return layout;
  const std::string variant = firstItem(assignedValue(text, "XKBVARIANT"));
  return variant.empty() ? layout : layout + "(" + variant + ")";
}

BaseChoice chooseBase(const char* option, const char* variable, const char* sshConnection, const char* display,
                      std::string_view keyboardFile) {
  const auto given = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  if (given(option)) return {option, "--base"};
  if (given(variable)) return {variable, BASE_VARIABLE};
  if (!given(sshConnection)) {
    if (given(display)) return {"", X_SERVER_KEYMAP};
    const std::string system = keyboardFileLayout(keyboardFile);
    if (!system.empty()) return {system, SYSTEM_KEYBOARD_FILE};
  }
  return {"", DEFAULT_BASE};
}

bool readBase(const std::string& name, BaseLayout& base, std::string& error) {
  if (name.empty() || name == US_LAYOUT) {
    base = BaseLayout{usBaseTable(), {}, std::string(US_LAYOUT)};
    return true;
  }
  // A base is an XKB layout. A layout file is one only when named by a path, or a bundled layout
  // by its name; the current folder is never searched, so no file another user left in it can
  // become the keyboard.
  std::string file = name;
  if (name.find('/') == std::string::npos) {
    // A bundled layout's file name has an extension (DE.KBD); an XKB name never has a dot.
    file = name.find('.') != std::string::npos ? bundledLayoutPath(name.c_str()) : std::string();
    if (file.empty()) return readXkbBase(name, base, error);
  }
  LayoutHeader header;
  LayoutRead read;
  base = BaseLayout{{}, {}, name};
  if (readLayoutFile(file.c_str(), LayoutSize::EXACT, header, base.table, read)) return true;
  error = name + " is not a layout file (" + std::to_string(LAYOUT_FILE_SIZE) + " bytes)";
  return false;
}

bool readXServerBase(const char* display, BaseLayout& base, std::string& error) {
  XServerKeymap keymap;
  if (!readXServerKeymap(display, keymap, error)) return false;
  base = baseOfUnicodeLayout(keymap.layout, keymap.name);
  return true;
}

std::string deadKeyAdvice(const BaseLayout& base, const UnicodeLayout& loaded, const std::string& layoutName) {
  const std::string keys = hiddenKeys(base.deadLevels, loaded);
  if (keys.empty()) return {};
  const std::string variant = variantWithoutDeadKeys(base.name, loaded);
  return "typewarp-shell: " + base.name + "'s dead keys hide keys " + layoutName + " types (" + keys +
         ") from the terminal; choose " + (variant.empty() ? "a variant without dead keys" : variant) +
         " as your keyboard's layout.";
}
