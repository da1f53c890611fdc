#include "console/char_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "console/char_names_module.h"
#include "platform/private_module.h"
#include "resident/typewarp_resident.h"
#include "text/code_points.h"

namespace {

constexpr std::size_t NAME_BUFFER = 128;

// The names library, opened on first use (nullptr functions when it cannot be).
struct NamesModule {
  CharNameFunction charName = nullptr;
  EnumNamesFunction enumNames = nullptr;
};

const NamesModule& namesModule() {
  static const NamesModule module = [] {
    // It lies beside the resident library.
    void* handle = openPrivateModule(NAMES_MODULE_FILE, reinterpret_cast<const void*>(&residentStamp));
    return NamesModule{reinterpret_cast<CharNameFunction>(privateModuleFunction(handle, CHAR_NAME_FUNCTION)),
                       reinterpret_cast<EnumNamesFunction>(privateModuleFunction(handle, ENUM_NAMES_FUNCTION))};
  }();
  return module;
}

std::string nameOf(char32_t c, bool label) {
  const CharNameFunction charName = namesModule().charName;
  if (charName == nullptr) return {};
  char buffer[NAME_BUFFER];
  const int length = charName(static_cast<std::uint32_t>(c), label ? 1 : 0, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Every named character once, as "NAME\n" lines in one text, with the character of each line.
struct NameTable {
  std::string text;
  std::vector<std::size_t> starts;  // where each name starts in text
  std::vector<char32_t> characters;
};

void addName(void* context, std::uint32_t code, const char* name, int length) {
  auto& table = *static_cast<NameTable*>(context);
  table.starts.push_back(table.text.size());
  table.characters.push_back(static_cast<char32_t>(code));
  table.text.append(name, static_cast<std::size_t>(length));
  table.text += '\n';
}

const NameTable& nameTable() {
  static const NameTable table = [] {
    NameTable built;
    if (const EnumNamesFunction enumNames = namesModule().enumNames) enumNames(addName, &built);
    return built;
  }();
  return table;
}

// The query's words in upper case, as ICU spells names.
std::vector<std::string> queryWords(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : query) {
    if (ch == ' ' || ch == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// "U+" and 4 to 6 hex digits: that code point (U+0000, surrogates and values past U+10FFFF are
// none).
bool codePointQuery(std::string_view query, char32_t& c) {
  return parseCodePointText(query, c) == CodePointParse::OK && c != 0;
}

// Whether word stands in name as a whole word (between blanks or hyphens, or at an end).
bool holdsWord(std::string_view name, std::string_view word) {
  const auto boundary = [&](std::size_t at) { return at >= name.size() || name[at] == ' ' || name[at] == '-'; };
  for (std::size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
    if ((at == 0 || boundary(at - 1)) && boundary(at + word.size())) return true;
  }
  return false;
}

}  // namespace

std::string characterName(char32_t c) {
  if (c == 0) return {};
  std::string name = nameOf(c, false);
  return name.empty() ? nameOf(c, true) : name;
}

std::string characterTitle(char32_t c) { return codePointText(c) + " " + characterName(c); }

std::vector<char32_t> findCharacters(std::string_view query, std::size_t limit) {
  std::vector<char32_t> found;
  char32_t c = 0;
  if (codePointQuery(query, c)) {
    found.push_back(c);
    return found;
  }
  const std::vector<std::string> words = queryWords(query);
  if (words.empty()) return found;
  const NameTable& table = nameTable();
  // Each line that holds the first word, then the other words within that line; names where
  // every word stands whole come first.
  std::vector<char32_t> partial;
  // Searched as a string_view, not with strstr: a sanitizer's strstr measures the whole rest of the
  // text on every call.
  const std::string_view text(table.text);
  std::size_t line = 0;  // hits come in text order: each one's line is searched from the last one's
  for (std::size_t at = text.find(words[0]); at != std::string_view::npos;) {
    line = static_cast<std::size_t>(
        std::upper_bound(table.starts.begin() + static_cast<std::ptrdiff_t>(line), table.starts.end(), at) -
        table.starts.begin() - 1);
    const std::size_t end = text.find('\n', at);
    const std::string_view name = text.substr(table.starts[line], end - table.starts[line]);
    if (std::all_of(words.begin(), words.end(), [&](const std::string& word) { return holdsWord(name, word); })) {
      if (found.size() < limit) found.push_back(table.characters[line]);
    } else if (partial.size() < limit && std::all_of(words.begin() + 1, words.end(), [&](const std::string& word) {
                 return name.find(word) != std::string_view::npos;
               })) {
      partial.push_back(table.characters[line]);
    }
    at = text.find(words[0], end + 1);
  }
  found.insert(found.end(), partial.begin(), partial.end());
  if (found.size() > limit) found.resize(limit);
  return found;
}

void readCharacterNames() { nameTable(); }
