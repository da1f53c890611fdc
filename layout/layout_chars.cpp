/*
 * Moves layouts and their names towards the 306-byte code page 850 form, and puts into words the
 * cells that form cannot hold. Titles and images share one projection, kbdFromUnicode, so a short
 * title shows the name as the projected header holds it.
 */
#include "layout/layout_chars.h"

#include <algorithm>
#include <cstring>

#include "layout/keysym_names.h"
#include "text/cp850.h"

std::string layoutTitle(const UnicodeLayout& layout) {
  if (nameFitsKbd(layout.name)) {
    LayoutHeader header;
    KeyTable table;
    kbdFromUnicode(layout, header, table);
    return cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header)));
  }
  std::string title;
  std::string_view name(layout.name);
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(name, c);
    // A malformed byte (length 0) can leave c at 0 too; only a decoded U+0000 ends the title.
    if (length != 0 && c == 0) break;
    const bool control = length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0);
    title += control ? std::string("?") : std::string(name.substr(0, length));
    // Steps over one malformed byte, since removing 0 would loop forever.
    name.remove_prefix(length == 0 ? 1 : length);
  }
  return title;
}

LayoutImage fittedImage(const UnicodeLayout& layout, std::vector<ProjectionLoss>& lost) {
  UnicodeLayout fitted = layout;
  for (UnicodeKey& key : fitted.keys) {
    if (key.capsLock == CAPSLOCK_LEVELS_1_2) key.capsLock = 1;
  }
  LayoutImage image;
  lost = kbdFromUnicode(fitted, image.header, image.table);
  return image;
}

std::string describeProjectionLoss(const ProjectionLoss& loss) {
  std::string text =
      std::string(keySlotName(loss.slot)) + " level " + std::to_string(loss.keyType) + ": " + describeCell(loss.cell);
  // A dead key's cell is no plain character to look up.
  if (!isDeadKeyCell(loss.cell)) {
    char name[64];
    const xkb_keysym_t keysym = keysymOfCharacter(loss.cell);
    if (keysymName(keysym, name, sizeof name) > 0) text += std::string(" (") + name + ")";
  }
  return text + " is not in code page 850";
}

void setLayoutName(LayoutHeader& header, std::string_view name) {
  // Cleared first, so a shorter name leaves no tail of the old one.
  std::memset(header.name, 0, sizeof header.name);
  std::memcpy(header.name, name.data(), std::min(name.size(), LAYOUT_NAME_CHARS));
}
