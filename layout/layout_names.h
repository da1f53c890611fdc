/// Bundled layouts by the names users type: the ones nearest to a name that found no layout.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The bundled layouts' names in lower case without extension ("de", "us-intl"), those nearest to
// name first (by edit distance, without regard to case and extension; an XKB name "de(nodeadkeys)"
// by its layout "de" too), at most count of them.
std::vector<std::string> nearestBundledLayouts(const std::string& name, std::size_t count);
