/*
 * Reads typing tests from text, one to a line, and writes presses and typed text back for
 * messages. readTypingTests splits the lines and readTest takes one apart: the name, the presses
 * through readPress, then the engine list and the expected text. The first error in a line ends
 * that line's reading and drops its test, while the following lines are still read.
 */
#include "interchange/typing_test.h"

#include <algorithm>
#include <cstdio>

#include "layout/layout_source.h"
#include "text/cp850.h"

namespace {

constexpr std::string_view ARROW = "=>";
constexpr std::string_view SPACE_BAR_NAME = "SPCE";
constexpr std::string_view CAPS_LOCK_NAME = "Caps";
constexpr std::string_view SHIFT_NAME = "Shift";
constexpr std::string_view ALTGR_NAME = "AltGr";
constexpr char32_t LAST_SCALAR = 0x10FFFF;
constexpr char32_t SURROGATES_FIRST = 0xD800, SURROGATES_LAST = 0xDFFF;
constexpr std::size_t ESCAPE_HEX_MAX = 6;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Drops a carriage return at the end as well, so files with CRLF line ends read the same. The
// result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  for (std::size_t at = 0; at < text.size();) {
    if (isBlank(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !isBlank(text[end])) ++end;
    result.push_back(text.substr(at, end - at));
    at = end;
  }
  return result;
}

// The space bar has no slot in the layout, so its name is matched before the slots are searched.
// key is left alone when nothing matches.
bool readKey(std::string_view name, std::size_t& key) {
  if (name == SPACE_BAR_NAME) {
    key = SPACE_BAR;
    return true;
  }
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (keySlotName(slot) == name) {
      key = slot;
      return true;
    }
  }
  return false;
}

// Expects a fresh press, since flags already set would count as given twice.
bool readPress(std::string_view word, TypingPress& press, std::string& error) {
  if (word == CAPS_LOCK_NAME) {
    press.capsLockToggle = true;
    return true;
  }
  // Each round takes one modifier and its plus sign off the front: Shift+AltGr+AE01 becomes
  // AltGr+AE01, then AE01, which is left for readKey.
  for (std::size_t plus; (plus = word.find('+')) != std::string_view::npos; word.remove_prefix(plus + 1)) {
    const std::string_view modifier = word.substr(0, plus);
    // Falls to altGr for an unknown name too, so the name has to be checked before held is used.
    bool& held = modifier == SHIFT_NAME ? press.shift : press.altGr;
    if (modifier != SHIFT_NAME && modifier != ALTGR_NAME) {
      error = "unknown modifier '" + std::string(modifier) + "' (Shift and AltGr are held; Caps stands alone)";
      return false;
    }
    if (held) {
      error = std::string(modifier) + " given twice";
      return false;
    }
    held = true;
  }
  if (readKey(word, press.key)) return true;
  // Caps alone has returned above, so it gets here only behind a modifier, as in Shift+Caps.
  error = word == CAPS_LOCK_NAME ? "Caps toggles Caps Lock alone: no modifier with it"
                                 : "unknown key '" + std::string(word) + "' (AE01..LSGT as in sources, or SPCE)";
  return false;
}

bool hexDigit(char c, unsigned& value) {
  if (c >= '0' && c <= '9')
    value = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = static_cast<unsigned>(c - 'A' + 10);
  else
    return false;
  return true;
}

// The expected text with its escapes read: \u{XXXX} and \\.
bool readExpected(std::string_view text, std::u32string& expected, std::string& error) {
  // An empty text is accepted: the test then expects that nothing is typed.
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\\') {
      if (text.substr(at, 2) == "\\\\") {
        expected += U'\\';
        at += 2;
        continue;
      }
      const std::size_t close = text.find('}', at);
      char32_t c = 0;
      // The order matters: close is compared with npos before it is used in arithmetic. At most
      // six digits also keeps c within 24 bits, so it cannot overflow.
      bool ok = text.substr(at, 3) == "\\u{" && close != std::string_view::npos && close > at + 3 &&
                close - at - 3 <= ESCAPE_HEX_MAX;
      for (std::size_t i = at + 3; ok && i < close; ++i) {
        unsigned digit = 0;
        ok = hexDigit(text[i], digit);
        c = c * 16 + digit;
      }
      if (!ok || c == 0 || c > LAST_SCALAR || (c >= SURROGATES_FIRST && c <= SURROGATES_LAST)) {
        error = "bad escape in the expected text: use \\u{XXXX} (a character, 1 to 6 hex digits) or \\\\";
        return false;
      }
      expected += c;
      at = close + 1;
      continue;
    }
    char32_t c = 0;
    const std::size_t used = decodeUtf8(text.substr(at), c);
    if (used == 0) {
      error = "the expected text is not UTF-8";
      return false;
    }
    expected += c;
    at += used;
  }
  return true;
}

// Takes a trailing "[engine ...]" off the text; false (with error) for an unknown engine.
bool takeEngines(std::string_view& text, const std::vector<std::string>& engineNames, std::vector<std::string>& engines,
                 std::string& error) {
  // Brackets count as an engine list only at the very end and after a blank or at the start. "a
  // [xkb]" gives the text a for xkb, while "a[xkb]" stays text as a whole.
  if (text.empty() || text.back() != ']') return true;
  const std::size_t open = text.rfind('[');
  if (open == std::string_view::npos || (open > 0 && !isBlank(text[open - 1]))) return true;
  const std::vector<std::string_view> names = words(text.substr(open + 1, text.size() - open - 2));
  if (names.empty()) {
    error = "no engine named in [ ]";
    return false;
  }
  for (std::string_view name : names) {
    if (std::find(engineNames.begin(), engineNames.end(), name) == engineNames.end()) {
      std::string known;
      for (const std::string& engine : engineNames) known += (known.empty() ? "" : " ") + engine;
      error = "unknown engine '" + std::string(name) + "' in [ ] (engines: " + known + ")";
      return false;
    }
    engines.emplace_back(name);
  }
  text = trimmed(text.substr(0, open));
  return true;
}

bool readTest(std::string_view line, const std::vector<std::string>& engineNames, TypingTest& test,
              std::string& error) {
  const std::size_t colon = line.find(':');
  const std::size_t arrow = line.find(ARROW);
  // The first colon and the first arrow divide the line, so later ones belong to the expected
  // text. An arrow before the colon means there is no name.
  if (colon == std::string_view::npos || (arrow != std::string_view::npos && arrow < colon)) {
    error = "a test is NAME: PRESSES => TEXT";
    return false;
  }
  test.name = std::string(trimmed(line.substr(0, colon)));
  if (test.name.empty() || words(test.name).size() != 1) {
    error = "the test's name must be one word before the ':'";
    return false;
  }
  if (arrow == std::string_view::npos) {
    error = "no '=>' before the expected text";
    return false;
  }
  for (std::string_view word : words(line.substr(colon + 1, arrow - colon - 1))) {
    TypingPress press;
    if (!readPress(word, press, error)) return false;
    test.presses.push_back(press);
  }
  if (test.presses.empty()) {
    error = "no key pressed before '=>'";
    return false;
  }
  std::string_view expected = trimmed(line.substr(arrow + ARROW.size()));
  return takeEngines(expected, engineNames, test.engines, error) && readExpected(expected, test.expected, error);
}

}  // namespace

// Adds to tests and errors without clearing them.
void readTypingTests(std::string_view text, const std::vector<std::string>& engineNames, std::vector<TypingTest>& tests,
                     std::vector<TypingTestError>& errors) {
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    // Blank and comment lines are counted too, so the number matches the line in the file.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    TypingTest test;
    test.line = number;
    std::string error;
    if (readTest(line, engineNames, test, error)) {
      tests.push_back(std::move(test));
    } else {
      errors.push_back({number, error});
    }
  }
}

// Writes a press in the form readPress takes, with Shift first whatever the order in the source:
// AltGr+Shift+AE01 comes back as Shift+AltGr+AE01.
std::string pressText(const TypingPress& press) {
  if (press.capsLockToggle) return std::string(CAPS_LOCK_NAME);
  std::string text;
  if (press.shift) text += std::string(SHIFT_NAME) + "+";
  if (press.altGr) text += std::string(ALTGR_NAME) + "+";
  return text + std::string(press.key == SPACE_BAR ? SPACE_BAR_NAME : keySlotName(press.key));
}

std::string quotedTypingText(const std::u32string& text) {
  constexpr char32_t FIRST_PRINTABLE = 0x20, DEL = 0x7F, C1_LAST = 0x9F;
  std::string quoted;
  for (char32_t c : text) {
    if (c == U'\\') {
      quoted += "\\\\";
    } else if (c < FIRST_PRINTABLE || c == U'"' || (c >= DEL && c <= C1_LAST)) {
      // Holds the longest result: four marks, eight hex digits and the closing zero make 13.
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += encodeUtf8(c);
    }
  }
  return "\"" + quoted + "\"";
}
