// The editor's search by Unicode name: the time of one query over all of ICU's character names,
// as the list narrows while a name is typed, against one plain pass over the same names (the
// floor: what any search of them costs at least).
//
//   name_search_bench [ROUNDS]
//
// Prints tab-separated lines: what, median ms, 90th percentile ms, ratio to the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/char_names.h"

namespace {

using Clock = std::chrono::steady_clock;

// The list the editor shows holds this many at most.
constexpr std::size_t LIST_LIMIT = 1000;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Every prefix of a name as a user types it, each one a query.
std::vector<std::string> typing(const std::string& name) {
  std::vector<std::string> queries;
  for (std::size_t length = 1; length <= name.size(); ++length) queries.push_back(name.substr(0, length));
  return queries;
}

struct Figure {
  const char* label;
  std::vector<std::string> queries;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;

  const Clock::time_point start = Clock::now();
  readCharacterNames();
  std::printf("names read from ICU (as the dialog opens)\t%.2f\t-\t-\n", milliseconds(Clock::now() - start));
  std::size_t found = findCharacters("cyrillic small ya", LIST_LIMIT).size();

  // The floor: one pass that finds nothing (a word no name holds), so every name is read once.
  std::vector<double> floor;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point t = Clock::now();
    found += findCharacters("QQQQ", LIST_LIMIT).size();
    floor.push_back(milliseconds(Clock::now() - t));
  }
  const double floorMedian = percentile(floor, 0.5);

  const Figure figures[] = {
      {"typing \"cyrillic small ya\", each key", typing("cyrillic small ya")},
      {"typing \"greek small omega\", each key", typing("greek small omega")},
      {"one letter (\"e\": most names)", {"e"}},
      {"three words (\"latin letter with\")", {"latin letter with"}},
      {"U+20AC", {"U+20AC"}},
  };
  for (const Figure& figure : figures) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& query : figure.queries) {
        const Clock::time_point t = Clock::now();
        found += findCharacters(query, LIST_LIMIT).size();
        times.push_back(milliseconds(Clock::now() - t));
      }
    }
    const double median = percentile(times, 0.5);
    std::printf("%s\t%.2f\t%.2f\t%.2f\n", figure.label, median, percentile(times, 0.9), median / floorMedian);
  }
  std::printf("floor: one pass over every name\t%.2f\t%.2f\t-\n", floorMedian, percentile(floor, 0.9));
  return found == 0 ? 1 : 0;
}
