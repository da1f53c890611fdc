#include "layout/layout_names.h"

#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "layout/bundled_layouts.h"
#include "platform/private_module.h"

namespace {

constexpr std::string_view EXTENSIONS[] = {".kbd", ".layout"};

// An XKB layout is offered only this near to the name typed (a variant of the layout named, at
// any distance): farther ones would be noise.
constexpr std::size_t XKB_NEAR_ENOUGH = 2;

// The name in lower case without a layout file's extension.
std::string stemOf(const std::string& name) {
  std::string stem = lowerCase(name);
  for (std::string_view extension : EXTENSIONS) {
    if (stem.size() > extension.size() && stem.ends_with(extension)) stem.resize(stem.size() - extension.size());
  }
  return stem;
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

// Whether a bundled layout's name is near enough to the name typed to be offered: fewer changes
// than half the longer name keeps ("usa" for "us", "latin" for "latam"), or the name typed begins
// it ("us-" for "us-intl"). The names are short: two changes in a two-letter name are any name.
bool nearEnough(const std::string& typed, const std::string& name) {
  if (typed.empty()) return false;
  return 2 * editDistance(typed, name) < std::max(typed.size(), name.size()) || name.starts_with(typed);
}

// A name offered, and the words it is known by (its name, a description's first word).
struct Candidate {
  std::string label;
  std::vector<std::string> keys;
  std::size_t distance = 0;
  bool begins = false;  // a key begins a wanted form, or a wanted form begins a key
};

// The candidates nearest to any of the wanted forms first (a name that begins the other before
// the rest at the same distance), at most count of them, none farther than most.
std::vector<std::string> nearestOf(const std::vector<std::string>& wanted, std::vector<Candidate> candidates,
                                   std::size_t count, std::size_t most = SIZE_MAX) {
  for (Candidate& candidate : candidates) {
    candidate.distance = SIZE_MAX;
    for (const std::string& key : candidate.keys) {
      for (const std::string& form : wanted) {
        if (key.empty() || form.empty()) continue;
        candidate.distance = std::min(candidate.distance, editDistance(form, key));
        candidate.begins = candidate.begins || key.starts_with(form) || form.starts_with(key);
      }
    }
  }
  std::erase_if(candidates, [&](const Candidate& candidate) { return candidate.distance > most; });
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.begins > b.begins;
  });
  std::vector<std::string> names;
  for (const Candidate& candidate : candidates) {
    if (names.size() == count) break;
    if (std::find(names.begin(), names.end(), candidate.label) == names.end()) names.push_back(candidate.label);
  }
  return names;
}

// libxkbregistry's functions, opened when a hint first needs them, so that no command that
// succeeds loads it (nor the XML library it links).
struct RegistryFunctions {
  decltype(&rxkb_context_new) newContext = nullptr;
  decltype(&rxkb_context_set_log_level) setLogLevel = nullptr;
  decltype(&rxkb_context_parse_default_ruleset) parse = nullptr;
  decltype(&rxkb_context_unref) unref = nullptr;
  decltype(&rxkb_layout_first) first = nullptr;
  decltype(&rxkb_layout_next) next = nullptr;
  decltype(&rxkb_layout_get_name) name = nullptr;
  decltype(&rxkb_layout_get_variant) variant = nullptr;
  decltype(&rxkb_layout_get_description) description = nullptr;

  bool found() const {
    return newContext && setLogLevel && parse && unref && first && next && name && variant && description;
  }
};

template <typename Function>
void lookUp(void* module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(privateModuleFunction(module, name));
}

const RegistryFunctions& registryFunctions() {
  static const RegistryFunctions functions = [] {
    RegistryFunctions found;
    void* module = openPrivateModule("libxkbregistry.so.0", nullptr);
    lookUp(module, "rxkb_context_new", found.newContext);
    lookUp(module, "rxkb_context_set_log_level", found.setLogLevel);
    lookUp(module, "rxkb_context_parse_default_ruleset", found.parse);
    lookUp(module, "rxkb_context_unref", found.unref);
    lookUp(module, "rxkb_layout_first", found.first);
    lookUp(module, "rxkb_layout_next", found.next);
    lookUp(module, "rxkb_layout_get_name", found.name);
    lookUp(module, "rxkb_layout_get_variant", found.variant);
    lookUp(module, "rxkb_layout_get_description", found.description);
    return found;
  }();
  return functions;
}

// A registry entry: "de" or "de(nodeadkeys)", the layout's name, and its description's first word.
struct ListedLayout {
  std::string label;
  std::string layout;
  std::string firstWord;
};

// The layouts and variants libxkbregistry lists through its default paths; empty when it
// cannot be read.
std::vector<ListedLayout> registryLayouts() {
  const RegistryFunctions& rxkb = registryFunctions();
  std::vector<ListedLayout> layouts;
  if (!rxkb.found()) return layouts;
  rxkb_context* context = rxkb.newContext(RXKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return layouts;
  rxkb.setLogLevel(context, RXKB_LOG_LEVEL_CRITICAL);
  if (rxkb.parse(context)) {
    for (rxkb_layout* layout = rxkb.first(context); layout != nullptr; layout = rxkb.next(layout)) {
      const std::string name = rxkb.name(layout);
      const char* variant = rxkb.variant(layout);
      const char* description = rxkb.description(layout);
      const std::string words = lowerCase(description != nullptr ? description : "");
      layouts.push_back(
          {variant != nullptr ? name + "(" + variant + ")" : name, name, words.substr(0, words.find_first_of(" (,"))});
    }
  }
  rxkb.unref(context);
  return layouts;
}

std::string namesLine(const char* heading, const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) line += (line.empty() ? heading : ", ") + name;
  return line.empty() ? line : line + ".\n";
}

}  // namespace

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> nearestBundledLayouts(const std::string& name, std::size_t count) {
  // An XKB name "de(nodeadkeys)" is near the bundled layouts of its layout "de" too.
  const std::string wanted = stemOf(name);
  const std::vector<std::string> forms = {wanted, wanted.substr(0, wanted.find('('))};
  std::vector<Candidate> stems;
  for (const std::string& file : bundledLayoutNames()) {
    const std::string stem = stemOf(file);
    if (std::any_of(forms.begin(), forms.end(), [&](const std::string& form) { return nearEnough(form, stem); }))
      stems.push_back({stem, {stem}});
  }
  std::sort(stems.begin(), stems.end(), [](const Candidate& a, const Candidate& b) { return a.label < b.label; });
  return nearestOf(forms, stems, count);
}

std::vector<std::string> nearestXkbLayouts(const std::string& name, std::size_t count) {
  const std::string wanted = stemOf(name);
  const std::string layout = wanted.substr(0, wanted.find('('));
  std::vector<ListedLayout> listed = registryLayouts();
  std::sort(listed.begin(), listed.end(),
            [](const ListedLayout& a, const ListedLayout& b) { return a.label < b.label; });
  // A variant of a layout the registry has: that layout's variants, at any distance.
  std::vector<Candidate> variants;
  for (const ListedLayout& entry : listed) {
    if (layout != wanted && entry.layout == layout) variants.push_back({entry.label, {entry.label}});
  }
  if (!variants.empty()) return nearestOf({wanted}, variants, count);
  std::vector<Candidate> layouts;
  for (const ListedLayout& entry : listed) {
    if (entry.label == entry.layout) layouts.push_back({entry.label, {entry.label, entry.firstWord}});
  }
  return nearestOf({layout}, layouts, count, XKB_NEAR_ENOUGH);
}

std::string nearestLayoutsText(const std::string& name, std::size_t count) {
  constexpr const char* ALL_XKB_LAYOUTS = "typewarp-layout list --available\n";
  const std::string xkb = namesLine("Nearest XKB layouts: ", nearestXkbLayouts(name, count));
  return namesLine("Nearest bundled layouts: ", nearestBundledLayouts(name, count)) +
         (xkb.empty() ? "The system's XKB layouts: " : xkb.substr(0, xkb.size() - 2) + "; all of them: ") +
         ALL_XKB_LAYOUTS;
}

std::string nearestLayoutsNote(const std::string& name) {
  constexpr std::size_t NEAREST_SHOWN = 3;
  std::string nearest;
  for (const std::string& layout : nearestXkbLayouts(name, NEAREST_SHOWN))
    nearest += (nearest.empty() ? "nearest: " : ", ") + layout;
  return nearest + (nearest.empty() ? "" : "; ") + "all of them: typewarp-layout list --available";
}
