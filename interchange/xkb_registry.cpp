/*
 * Answers questions about the layouts libxkbregistry lists by opening a registry, walking its
 * layouts and freeing it again on return. Nothing is kept between calls, so each one parses the
 * files anew and sees an install or removal made just before. A registry that cannot be read makes
 * the listing fail, but the two yes-or-no questions answer false, just as for a name that is not
 * listed.
 */
#include "interchange/xkb_registry.h"

#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct RegistryFree {
  void operator()(rxkb_context* context) const { rxkb_context_unref(context); }
};

// A registry over folder (when given) and the default paths (or the system's alone), quiet,
// already parsed; null on failure.
std::unique_ptr<rxkb_context, RegistryFree> openRegistry(const std::string& folder, bool exotic,
                                                         bool systemOnly = false) {
  // Without this flag the context would start with the default paths, and folder could only be
  // appended behind them.
  const auto flags =
      static_cast<rxkb_context_flags>(RXKB_CONTEXT_NO_DEFAULT_INCLUDES | (exotic ? RXKB_CONTEXT_LOAD_EXOTIC_RULES : 0));
  std::unique_ptr<rxkb_context, RegistryFree> context(rxkb_context_new(flags));
  if (!context) return context;
  rxkb_context_set_log_level(context.get(), RXKB_LOG_LEVEL_CRITICAL);
  if (!folder.empty()) rxkb_context_include_path_append(context.get(), folder.c_str());
  if (systemOnly) {
    const char* root = std::getenv("XKB_CONFIG_ROOT");
    // A variable set to an empty string counts as unset.
    rxkb_context_include_path_append(context.get(), root != nullptr && root[0] != '\0' ? root : SYSTEM_XKB_ROOT);
  } else {
    rxkb_context_include_path_append_default(context.get());
  }
  // A failed parse ends as null too, so callers need only one test.
  if (!rxkb_context_parse(context.get(), "evdev")) context.reset();
  return context;
}

bool listsLayout(const std::unique_ptr<rxkb_context, RegistryFree>& context, const std::string& name) {
  if (!context) return false;
  for (rxkb_layout* layout = rxkb_layout_first(context.get()); layout != nullptr; layout = rxkb_layout_next(layout)) {
    // A variant carries its base layout's name: de with variant nodeadkeys is no match for "de",
    // only the entry without a variant is.
    if (rxkb_layout_get_variant(layout) == nullptr && name == rxkb_layout_get_name(layout)) return true;
  }
  return false;
}

}  // namespace

bool listXkbLayouts(const std::string& includeFolder, std::vector<XkbListedLayout>& layouts) {
  auto context = openRegistry(includeFolder, true);
  if (!context) return false;
  // Cleared only once the registry is open, so a failed call leaves the caller's list as it was.
  layouts.clear();
  for (rxkb_layout* layout = rxkb_layout_first(context.get()); layout != nullptr; layout = rxkb_layout_next(layout)) {
    const char* variant = rxkb_layout_get_variant(layout);
    const char* description = rxkb_layout_get_description(layout);
    XkbListedLayout listed{{rxkb_layout_get_name(layout), variant ? variant : ""}, description ? description : ""};
    // The registry may list a layout in more than one file (evdev.xml and evdev.extras.xml).
    if (std::find_if(layouts.begin(), layouts.end(), [&](const XkbListedLayout& other) {
          return other.name.layout == listed.name.layout && other.name.variant == listed.name.variant;
        }) == layouts.end()) {
      layouts.push_back(listed);
    }
  }
  return true;
}

bool registryListsLayout(const std::string& folder, const std::string& name) {
  return listsLayout(openRegistry(folder, false), name);
}

// Exotic rules are loaded here, so a name found only in evdev.extras.xml counts as listed too.
bool systemRegistryListsLayout(const std::string& name) { return listsLayout(openRegistry("", true, true), name); }
