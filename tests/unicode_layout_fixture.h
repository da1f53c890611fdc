/// The Unicode layout source the /View and editor tests share (Cyrillic, Greek, dead keys, a wide
/// character and an emoji, combining marks), and how a terminal's columns are counted in a capture.
#pragma once
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

// The US source with some keys changed: Cyrillic on Q, Greek on W, a dead acute and a dead
// belowdot (no spacing accent in code page 850) on A, a wide character and an emoji on Z, a
// combining mark on X, Caps Lock on levels 1-2 on E.
inline std::string unicodeSource() {
  std::ifstream in(sourceFile("layouts/us.layout"));
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  const std::pair<const char*, const char*> keys[] = {
      {"AD01", "AD01   й      Й      ж      Ж        1        0"},
      {"AD02", "AD02   ω      Ω      U+03C8 U+03A8   1        0"},
      {"AD03", "AD03   e      E      €      none     2        0"},
      {"AC01", "AC01   dead_acute dead_belowdot a A  1        0"},
      {"AB01", "AB01   中     U+1F600 z     Z        0        0"},
      {"AB02", "AB02   U+0301 U+0308 x      X        0        0"},
  };
  for (const auto& [name, line] : keys) {
    const std::size_t at = source.find(std::string("\n") + name + " ");
    source.replace(at + 1, source.find('\n', at + 1) - at - 1, line);
  }
  const std::string usName = "name      \"US.KBD\"";
  source.replace(source.find(usName), usName.size(), "name      \"Русский\"");
  return source;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

// The columns at which a line's box-drawing characters stand, as a terminal counts them (the C
// library's wcwidth in a UTF-8 locale: a wide character two, a combining mark none).
inline std::vector<int> frameColumns(const std::string& line) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const locale_t previous = uselocale(utf8);
  std::vector<int> columns;
  int column = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < line.size();) {
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, line.data() + at, line.size() - at, &state);
    if (length == 0 || length > line.size() - at) break;
    if (c >= 0x2500 && c <= 0x257F) columns.push_back(column);
    column += std::max(wcwidth(c), 0);
    at += length;
  }
  uselocale(previous);
  freelocale(utf8);
  return columns;
}
