/// The layouts libxkbregistry knows: every layout and variant of the system's XKB data (for
/// surveys and benchmarks), and whether a user's folder lists a layout after an install.
#pragma once
#include <string>
#include <vector>

#include "layout/xkb_import.h"

// A layout or variant as the registry lists it.
struct XkbListedLayout {
  XkbLayoutName name;
  std::string description;
};

// Every layout and variant the registry lists (exotic ones included), in the registry's order.
// includeFolder, when given, is searched before the default paths. False when it cannot be read.
bool listXkbLayouts(const std::string& includeFolder, std::vector<XkbListedLayout>& layouts);

// True when the registry read with folder first lists the layout name (without variant).
bool registryListsLayout(const std::string& folder, const std::string& name);

// True when the system's own registry ($XKB_CONFIG_ROOT, else the XKB data's folder) lists the
// layout name, whatever the user's folders hold.
bool systemRegistryListsLayout(const std::string& name);
