#include "layout/layout_names.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string_view>

#include "layout/bundled_layouts.h"

namespace {

constexpr std::string_view EXTENSIONS[] = {".kbd", ".layout"};

// The name in lower case without a layout file's extension.
std::string stemOf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view extension : EXTENSIONS) {
    if (name.size() > extension.size() && name.ends_with(extension)) name.resize(name.size() - extension.size());
  }
  return name;
}

// Levenshtein distance: the fewest characters added, removed or changed to make one the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> nearestBundledLayouts(const std::string& name, std::size_t count) {
  std::vector<std::string> stems;
  for (const std::string& file : bundledLayoutNames()) stems.push_back(stemOf(file));
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  // An XKB name "de(nodeadkeys)" is near the bundled layouts of its layout "de" too.
  const std::string wanted = stemOf(name);
  const std::string layout = wanted.substr(0, wanted.find('('));
  const auto distance = [&](const std::string& stem) {
    return std::min(editDistance(wanted, stem), editDistance(layout, stem));
  };
  std::stable_sort(stems.begin(), stems.end(),
                   [&](const std::string& a, const std::string& b) { return distance(a) < distance(b); });
  stems.resize(std::min(count, stems.size()));
  return stems;
}
