/// Layouts by the names users type: the bundled layouts and the system's XKB layouts nearest to a
/// name that found no layout.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A name in lower case (its ASCII letters): XKB's layout names and the bundled layouts' stems are.
std::string lowerCase(std::string text);

// The bundled layouts' names in lower case without extension ("de", "us-intl"), those nearest to
// name first (by edit distance, without regard to case and extension; an XKB name "de(nodeadkeys)"
// by its layout "de" too), at most count of them; only those near enough that the name may have
// meant them (fewer changes than half the name, or the name typed begins them), so often none.
std::vector<std::string> nearestBundledLayouts(const std::string& name, std::size_t count);

// The XKB layouts libxkbregistry lists (the user's folders and the system's), those nearest to
// name first, at most count of them: by edit distance to the layout's name or to the first word
// of its description ("russian" finds "ru"), a name that begins the other first; with a variant
// ("de(nodeadkey)"), the variants as "de(nodeadkeys)". Empty when the registry cannot be read.
std::vector<std::string> nearestXkbLayouts(const std::string& name, std::size_t count);

// The hint after a name that is no layout: "Nearest bundled layouts: de, dk.\n", then "Nearest XKB
// layouts: de, dk, ee; all of them: typewarp-layout list --available\n" (without near ones, where
// the system's XKB layouts are listed).
std::string nearestLayoutsText(const std::string& name, std::size_t count);

// What to do after a name that is no layout, in one line: the nearest XKB layouts, and where all
// are listed ("nearest: ru, rs, us; all of them: typewarp-layout list --available").
std::string nearestLayoutsNote(const std::string& name);
