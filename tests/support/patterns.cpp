/*
 * Each call compiles its pattern anew, so a malformed one throws std::regex_error out of the call.
 * Groups are copied out as strings, so results outlive the match and the text it points into.
 */
#include "support/patterns.h"

#include <regex>

namespace {

PatternGroups groupsOf(const std::smatch& match) {
  PatternGroups groups;
  for (const auto& group : match) groups.push_back(group.str());
  return groups;
}

}  // namespace

bool matchesPattern(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool searchPattern(const std::string& text, const std::string& pattern, PatternGroups* groups) {
  std::smatch match;
  // Without a match, groups keeps whatever the caller had in it.
  if (!std::regex_search(text, match, std::regex(pattern))) return false;
  if (groups != nullptr) *groups = groupsOf(match);
  return true;
}

std::vector<PatternGroups> allMatches(const std::string& text, const std::string& pattern) {
  // The iterator keeps a pointer to the expression, so this must outlive the loop.
  const std::regex expression(pattern);
  std::vector<PatternGroups> matches;
  for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
    matches.push_back(groupsOf(*it));
  }
  return matches;
}

std::string replacePattern(const std::string& text, const std::string& pattern, const std::string& format) {
  return std::regex_replace(text, std::regex(pattern), format);
}
