#include "shell/base_layout.h"

#include <filesystem>

#include "layout/bundled_layouts.h"
#include "layout/layout_file.h"
#include "layout/unicode_layout.h"
#include "layout/xkb_import.h"
#include "shell/translate.h"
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

bool onAnotherKey(const KeyTable& table, std::size_t except, std::uint8_t c) {
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (std::uint8_t other : table.keys[slot].chars) {
      if (slot != except && other == c) return true;
    }
  }
  return false;
}

// The base table of an XKB layout: each level's character in code page 850, where it has one.
// The key beside the left Shift keeps only characters no other key types: a keyboard without it
// types those on their own keys (Shift+, is the comma key's, never that key's).
KeyTable baseOfUnicodeLayout(const UnicodeLayout& layout) {
  KeyTable table{};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    for (int level = 0; level < 4; ++level) {
      const LayoutCell cell = layout.keys[slot].cells[level];
      const int byte = isDeadKeyCell(cell) ? -1 : cp850FromUnicode(static_cast<char32_t>(cell));
      table.keys[slot].chars[level] = byte > 0 ? static_cast<std::uint8_t>(byte) : 0;
    }
    table.keys[slot].capsLock = layout.keys[slot].capsLock;
  }
  for (std::uint8_t& c : table.keys[LSGT_SLOT].chars) {
    if (onAnotherKey(table, LSGT_SLOT, c)) c = 0;
  }
  return table;
}

bool readXkbBase(const std::string& text, KeyTable& table, std::string& error) {
  XkbLayoutName name;
  if (!parseXkbLayoutName(text, name)) {
    error = text + " is neither a layout file nor an XKB layout name";
    return false;
  }
  XkbSession session;
  XkbImport imported;
  if (!importXkbLayout(session, name, imported, error)) return false;
  table = baseOfUnicodeLayout(imported.layout);
  return true;
}

}  // namespace

std::string keyboardFileLayout(std::string_view text) {
  const std::string layout = firstItem(assignedValue(text, "XKBLAYOUT"));
  if (layout.empty()) return layout;
  const std::string variant = firstItem(assignedValue(text, "XKBVARIANT"));
  return variant.empty() ? layout : layout + "(" + variant + ")";
}

BaseChoice chooseBase(const char* option, const char* variable, const char* sshConnection,
                      std::string_view keyboardFile) {
  const auto given = [](const char* value) { return value != nullptr && value[0] != '\0'; };
  if (given(option)) return {option, "--base"};
  if (given(variable)) return {variable, BASE_VARIABLE};
  if (!given(sshConnection)) {
    const std::string system = keyboardFileLayout(keyboardFile);
    if (!system.empty()) return {system, SYSTEM_KEYBOARD_FILE};
  }
  return {"", "default"};
}

bool readBase(const std::string& name, KeyTable& table, std::string& error) {
  if (name.empty() || name == US_LAYOUT) {
    table = usBaseTable();
    return true;
  }
  const std::string file = findLayoutFile(name.c_str());
  std::error_code ignored;
  // A name with a "/" or one that names a file is a layout file; any other, an XKB layout.
  if (name.find('/') == std::string::npos && !std::filesystem::exists(file, ignored)) {
    return readXkbBase(name, table, error);
  }
  LayoutHeader header;
  LayoutRead read;
  if (readLayoutFile(file.c_str(), LayoutSize::EXACT, header, table, read)) return true;
  error = name + " is not a layout file (" + std::to_string(LAYOUT_FILE_SIZE) + " bytes)";
  return false;
}
