/// Regular expressions (ECMAScript, as std::regex reads them) for the tests' checks of texts,
/// compiled in one file: <regex> costs seconds of compile time in every file that uses it.
#pragma once

#include <string>
#include <vector>

// A match's groups: [0] the whole match, [n] the n-th group ("" where it took no part).
using PatternGroups = std::vector<std::string>;

// Whether pattern matches the whole of text.
bool matchesPattern(const std::string& text, const std::string& pattern);
// Whether pattern matches somewhere in text; the first match's groups into groups when given.
bool searchPattern(const std::string& text, const std::string& pattern, PatternGroups* groups = nullptr);
// Every match of pattern in text, in order, each with its groups.
std::vector<PatternGroups> allMatches(const std::string& text, const std::string& pattern);
// text with every match of pattern replaced by format ($1 names a group).
std::string replacePattern(const std::string& text, const std::string& pattern, const std::string& format);
