/*
 * Edits the text of a settings file in memory so that the edit can be undone. The text is split
 * into lines, changed as lines and joined again, with the presence of a final line feed carried
 * along. A mark comment directly above the setting records what the edit did; setting again,
 * undoing and reading the value back all start by finding that pair.
 */
#include "desktop/console_setup.h"

#include <string_view>
#include <vector>

namespace {

// These words follow the mark in files already edited and are compared when undoing, so changing
// REPLACED would make an older edit lose the line it kept.
constexpr std::string_view REPLACED = "replaced: ";
constexpr std::string_view ADDED = "added the next line";
constexpr std::string_view ADDED_AFTER_LINE_FEED = "added the next line and the line feed before it";
constexpr std::string_view SETTING = "KMAP=";

struct Lines {
  std::vector<std::string> lines;
  bool finalLineFeed = true;
};

Lines splitLines(const std::string& text) {
  Lines split;
  std::size_t start = 0;
  // A text ending in a line feed gives no extra empty line: "a\n" is one line, "a\nb" is two with
  // finalLineFeed false.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      split.lines.push_back(text.substr(start));
      split.finalLineFeed = false;
      break;
    }
    split.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

std::string joinLines(const Lines& split) {
  std::string text;
  for (std::size_t i = 0; i < split.lines.size(); ++i) {
    text += split.lines[i];
    if (i + 1 < split.lines.size() || split.finalLineFeed) text += '\n';
  }
  return text;
}

bool isSetting(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line.substr(first).starts_with(SETTING);
}

// The line of the edit's comment; -1 when there is none (or no setting follows it).
long markLine(const Lines& split) {
  for (std::size_t i = 0; i + 1 < split.lines.size(); ++i) {
    if (split.lines[i].starts_with(CONSOLE_SETUP_MARK) && isSetting(split.lines[i + 1])) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

std::string withConsoleKeymap(const std::string& text, const std::string& path) {
  Lines split = splitLines(text);
  const std::string setting = std::string(SETTING) + path;
  const long mark = markLine(split);
  if (mark >= 0) {
    split.lines[static_cast<std::size_t>(mark) + 1] = setting;
    return joinLines(split);
  }
  for (std::size_t i = 0; i < split.lines.size(); ++i) {
    if (!isSetting(split.lines[i])) continue;
    // The whole old line is kept, indentation included, so undoing can put it back unchanged.
    const std::string comment = CONSOLE_SETUP_MARK + std::string(REPLACED) + split.lines[i];
    split.lines[i] = setting;
    split.lines.insert(split.lines.begin() + static_cast<long>(i), comment);
    return joinLines(split);
  }
  // Chosen before finalLineFeed is set below, since undoing must know whether the text ended
  // without one.
  const std::string_view how = split.finalLineFeed ? ADDED : ADDED_AFTER_LINE_FEED;
  split.lines.push_back(CONSOLE_SETUP_MARK + std::string(how));
  split.lines.push_back(setting);
  split.finalLineFeed = true;
  return joinLines(split);
}

bool withoutConsoleKeymap(const std::string& text, std::string& restored) {
  Lines split = splitLines(text);
  const long mark = markLine(split);
  if (mark < 0) return false;
  const auto at = static_cast<std::size_t>(mark);
  const std::string how = split.lines[at].substr(std::string_view(CONSOLE_SETUP_MARK).size());
  if (how.starts_with(REPLACED)) {
    // Restored before the comment is erased, which shifts the indexes.
    split.lines[at + 1] = how.substr(REPLACED.size());
    split.lines.erase(split.lines.begin() + mark);
  } else {
    split.lines.erase(split.lines.begin() + mark, split.lines.begin() + mark + 2);
    // After the erase, at equals the size only if the pair was last; with lines added below it,
    // the line feed stays.
    if (how == ADDED_AFTER_LINE_FEED && at == split.lines.size()) split.finalLineFeed = false;
  }
  restored = joinLines(split);
  return true;
}

std::string editedConsoleKeymap(const std::string& text) {
  const Lines split = splitLines(text);
  const long mark = markLine(split);
  if (mark < 0) return {};
  const std::string& line = split.lines[static_cast<std::size_t>(mark) + 1];
  return line.substr(line.find(SETTING) + SETTING.size());
}
