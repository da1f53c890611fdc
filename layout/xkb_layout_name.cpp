/*
 * Splits an XKB layout name into layout and variant, and joins them again for display.
 */
#include "layout/xkb_layout_name.h"

#include <cctype>

bool parseXkbLayoutName(std::string_view text, XkbLayoutName& name) {
  auto valid = [](std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    return true;
  };
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) {
    name = {std::string(text), ""};
    return valid(text);
  }
  // The text holds a '(' here, so it is not empty and back() is allowed.
  if (text.back() != ')') return false;
  // "de(nodeadkeys)" has 14 characters and open is 2, so the variant takes 10.
  name = {std::string(text.substr(0, open)), std::string(text.substr(open + 1, text.size() - open - 2))};
  return valid(name.layout) && valid(name.variant);
}

std::string xkbLayoutLabel(const XkbLayoutName& name) {
  return name.variant.empty() ? name.layout : name.layout + "(" + name.variant + ")";
}
