/// A layout as XKB names it ("de", "de(nodeadkeys)"): the name's form alone, without libxkbcommon,
/// for the programs that only tell such a name from a file's.
#pragma once
#include <string>
#include <string_view>

struct XkbLayoutName {
  std::string layout;
  std::string variant;
};

// Parses "LAYOUT" or "LAYOUT(VARIANT)"; false when the text is not of that form.
bool parseXkbLayoutName(std::string_view text, XkbLayoutName& name);
std::string xkbLayoutLabel(const XkbLayoutName& name);
