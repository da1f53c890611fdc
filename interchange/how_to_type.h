/// how-to-type: which keys and levels of a layout type a character, dead key sequences too,
/// written as typing tests write presses. Levels are read as typewarp-shell types them.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "interchange/typing_test.h"
#include "layout/unicode_layout.h"

// One way to type a character: its presses, and what each press gives ("level 3", or the dead
// key and the key after it).
struct TypingWay {
  std::vector<TypingPress> presses;
  std::string how;
};

// Every way a layout types each character: single presses before dead key sequences, fewer
// modifiers first.
class TypingWays {
 public:
  // Dead keys compose through locale's Compose table.
  TypingWays(const UnicodeLayout& layout, const std::string& locale);
  const std::vector<TypingWay>& of(char32_t c) const;

 private:
  std::map<char32_t, std::vector<TypingWay>> ways_;
};

// The how-to-type report of text: a line for each way of each character (once), or a line saying
// that the layout does not type it. missing counts those characters.
std::string howToType(const TypingWays& ways, const std::u32string& text, std::size_t& missing);
