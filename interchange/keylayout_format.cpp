/*
 * Writes a layout as a macOS .keylayout and reads such a file back. Writing first gathers what the
 * dead keys compose, then puts out the modifier map, the key maps, and the actions and terminators
 * that carry the dead key states. Reading replaces references to control characters, parses with
 * libxml2, indexes actions and terminators, reads six key maps and works out each key's CapsLock
 * value from them. Both directions share KEY_MAPS, MAC_KEY_CODES and mapCell, so a change to one
 * of these changes what is written and what is understood alike.
 */
#include "interchange/keylayout_format.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "interchange/dead_key_chars.h"
#include "layout/key_slots.h"
#include "layout/layout_chars.h"
#include "layout/layout_source.h"
#include "layout/xkb_import.h"

namespace {

// macOS virtual key codes of the 48 keys by slot (ANSI positions; 10 is the ISO key beside the
// left Shift, 50 the key left of 1).
constexpr std::array<int, KEY_SLOTS> MAC_KEY_CODES = {
    18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24,  // AE01..AE12
    12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30,  // AD01..AD12
    0,  1,  2,  3,  5,  4,  38, 40, 37, 41, 39,      // AC01..AC11
    50, 42,                                          // TLDE, BKSL
    6,  7,  8,  9,  11, 45, 46, 43, 47, 44,          // AB01..AB10
    10,                                              // LSGT
};

// Keys outside the layout that every key map must type, or they type nothing on a Mac:
// Return, Tab, space, Delete, Escape, Enter, the cursor and editing keys, the keypad.
struct FixedKey {
  int code;
  char32_t output;
};
// These go into each key map, Command's too, whatever the modifiers. No code here may repeat one
// of MAC_KEY_CODES, or a key map would hold two keys of one code. The reader passes over them, as
// none belongs to a slot.
constexpr FixedKey FIXED_KEYS[] = {
    {36, 0x0D},  {48, 0x09},  {49, 0x20},  {51, 0x08},  {53, 0x1B},  {76, 0x03},  {117, 0x7F}, {115, 0x01}, {119, 0x04},
    {116, 0x0B}, {121, 0x0C}, {123, 0x1C}, {124, 0x1D}, {125, 0x1F}, {126, 0x1E}, {114, 0x05}, {71, 0x1B},  {65, '.'},
    {67, '*'},   {69, '+'},   {75, '/'},   {78, '-'},   {81, '='},   {82, '0'},   {83, '1'},   {84, '2'},   {85, '3'},
    {86, '4'},   {87, '5'},   {88, '6'},   {89, '7'},   {91, '8'},   {92, '9'},   {122, 0x10}, {120, 0x10}, {99, 0x10},
    {118, 0x10}, {96, 0x10},  {97, 0x10},  {98, 0x10},  {100, 0x10}, {101, 0x10}, {109, 0x10}, {103, 0x10}, {111, 0x10},
};

// The key maps: which modifiers select each, and which level (or Caps Lock's level) it types.
enum class MapLevel { LOWER, UPPER, CAPS, ALT, ALTUPPER, CAPS_ALT };
// modifiers is the text written to the file, while the three flags are the presses the reader
// tests a file's selections with; both must describe the same key map.
struct KeyMapKind {
  const char* modifiers;
  bool shift, option, caps;
  MapLevel level;
};
// The position in this table is the mapIndex written to the file, and readKeylayout takes levels 1
// to 4 from positions 0, 1, 3 and 4 and the Caps Lock maps from 2 and 5. Reordering the rows means
// changing that code too.
constexpr KeyMapKind KEY_MAPS[] = {
    {"", false, false, false, MapLevel::LOWER},
    {"anyShift caps?", true, false, false, MapLevel::UPPER},
    {"caps", false, false, true, MapLevel::CAPS},
    {"anyOption", false, true, false, MapLevel::ALT},
    {"anyShift caps? anyOption", true, true, false, MapLevel::ALTUPPER},
    {"caps anyOption", false, true, true, MapLevel::CAPS_ALT},
};
constexpr std::size_t KEY_MAP_COUNT = std::size(KEY_MAPS);
// Command's own map, after the six: the US letters, so that shortcuts (Command+C) stay where
// they are whatever the layout's script. from-keylayout does not read it.
constexpr const char* COMMAND_MODIFIERS = "command anyShift? anyOption? caps?";

constexpr int KEYLAYOUT_GROUP = 126;
// Both ends belong to the range that keylayoutId folds its hash into.
constexpr int ID_FIRST = -32768, ID_LAST = -2;
// The layout element refers to the key map set and the modifier map by these ids, so the writer
// must use the same text in both places. The reader follows whatever ids a file has.
constexpr std::string_view MAP_SET_ID = "ANSI";
constexpr std::string_view MODIFIERS_ID = "Modifiers";
// The state in which no dead key is waiting. The entry for it in an action tells what the key
// types by itself.
constexpr std::string_view NO_STATE = "none";
// Must stay two words with one space between: capsHint reads two words, joins them with a space
// and compares the result with this.
constexpr std::string_view CAPS_HINT = "Typewarp CapsLock:";

// libxml2 reads XML 1.0, which has no references to C0 control characters; macOS' files are XML
// 1.1 and need them (Return, Delete, arrows). While reading, they stand in for them as the
// noncharacters U+FDD0.. (a file that holds those is refused).
constexpr char32_t CONTROL_STAND_IN = 0xFDD0;
constexpr char32_t C0_LAST = 0x1F;
constexpr char32_t BMP_LAST = 0xFFFF;

// The values that mapCell tells apart; any other acts as 0. The reader tries them in this order
// and takes the first that fits when the hint does not decide, so 0 is preferred.
constexpr std::uint8_t CAPS_VALUES[] = {0, 1, CAPSLOCK_LEVELS_1_2};

// The one place that says what Caps Lock does, used for writing and for checking what was read.
// With capsLock 1, Caps types cells[1] and Caps with Option cells[3]; with CAPSLOCK_LEVELS_1_2,
// Caps types cells[1] but Caps with Option stays at cells[2]; otherwise they type cells[0] and
// cells[2].
LayoutCell mapCell(const UnicodeKey& key, MapLevel level) {
  const bool capsOnKey = key.capsLock == 1 || key.capsLock == CAPSLOCK_LEVELS_1_2;
  switch (level) {
    case MapLevel::LOWER: return key.cells[0];
    case MapLevel::UPPER: return key.cells[1];
    case MapLevel::CAPS: return key.cells[capsOnKey ? 1 : 0];
    case MapLevel::ALT: return key.cells[2];
    case MapLevel::ALTUPPER: return key.cells[3];
    case MapLevel::CAPS_ALT: return key.cells[key.capsLock == 1 ? 3 : 2];
  }
  return NO_CHARACTER;
}

// Whether XML can hold a character at all (as itself or as a reference in XML 1.1).
bool xmlHolds(char32_t c) {
  const bool standIn = c >= CONTROL_STAND_IN && c <= CONTROL_STAND_IN + C0_LAST;
  return c != 0 && c != 0xFFFE && c != 0xFFFF && !standIn;
}

// Printable ASCII other than XML's own marks as itself; everything else as a reference, one per
// character (beyond U+FFFF too).
std::string xmlText(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Quotes and apostrophes are excluded as well, since the result is put between quotes in
    // attributes.
    const bool plain = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char reference[16];
      // "é" becomes &#x00E9; and "&" becomes &#x0026;. The longest form, with eight digits, takes
      // 13 bytes with its final zero.
      std::snprintf(reference, sizeof reference, "&#x%04X;", static_cast<unsigned>(c));
      out += reference;
    }
  }
  return out;
}

std::string xmlText(std::string_view utf8) {
  std::u32string text;
  while (!utf8.empty()) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(utf8, c);
    // Bytes that do not decode, and characters XML cannot hold, become "?", so a strange layout
    // name still gives a file that can be parsed.
    text += used == 0 || !xmlHolds(c) ? U'?' : c;
    // At least one byte is dropped each time; without that an undecodable byte would keep the loop
    // going forever.
    utf8.remove_prefix(std::max<std::size_t>(used, 1));
  }
  return xmlText(std::u32string_view(text));
}

// The keysym's name, such as dead_acute, serves as the action's id and as the name of the state.
// deadKeyOfState turns it back into the dead key by the same name, so the two must agree. "dead"
// stands in when xkbcommon has no name for the keysym.
std::string deadName(LayoutCell dead) {
  char name[64];
  return xkb_keysym_get_name(deadKeySym(dead), name, sizeof name) > 0 ? name : "dead";
}

// The action of a character that a dead key composes: "u" and its code.
std::string characterActionId(char32_t c) {
  // "e" gives u0065.
  char id[16];
  std::snprintf(id, sizeof id, "u%04X", static_cast<unsigned>(c));
  return id;
}

// Grouped by base because an action belongs to the key pressed after the dead key. The sorted map
// also makes the same layout give its actions in the same order each time.
struct Compositions {
  std::vector<LayoutCell> deadKeys;
  std::map<char32_t, std::vector<std::pair<LayoutCell, char32_t>>> byBase;  // base -> (dead key, result)
};

Compositions compositionsOf(const UnicodeLayout& layout, xkb_compose_table* compose) {
  Compositions found;
  found.deadKeys = layoutDeadKeys(layout);
  for (LayoutCell dead : found.deadKeys) {
    // With dead_acute composing "e" to "é", the entry for "e" gets the pair (dead_acute, "é").
    // Results XML cannot hold are dropped here, before any text is written.
    for (const DeadKeyComposition& entry : deadKeyCompositions(layout, dead, compose)) {
      if (xmlHolds(entry.result)) found.byBase[entry.base].emplace_back(dead, entry.result);
    }
    // The space bar types the accent itself in the dead key's state, whether the layout types space or not.
    auto& space = found.byBase[U' '];
    // Added only when the compositions gave nothing for space, so that the action of space has a
    // single entry for each state.
    if (std::none_of(space.begin(), space.end(), [&](const auto& entry) { return entry.first == dead; }))
      space.emplace_back(dead, deadKeySpacing(dead, compose));
  }
  return found;
}

// A key with a fixed output cannot react to a waiting dead key, so a character that some dead key
// composes with must go through an action. If a dead key changes "e" but not "1", the keys are
// written with action="u0065" and output="1".
std::string keyElement(int code, LayoutCell cell, const Compositions& compositions) {
  const std::string head = "\t\t\t<key code=\"" + std::to_string(code) + "\" ";
  if (isDeadKeyCell(cell)) return head + "action=\"" + deadName(cell) + "\"/>\n";
  if (compositions.byBase.count(cell) != 0) return head + "action=\"" + characterActionId(cell) + "\"/>\n";
  return head + "output=\"" + xmlText(std::u32string(1, cell)) + "\"/>\n";
}

std::string keyMapSetText(const UnicodeLayout& layout, const Compositions& compositions) {
  std::string text = "\t<keyMapSet id=\"" + std::string(MAP_SET_ID) + "\">\n";
  for (std::size_t index = 0; index < KEY_MAP_COUNT; ++index) {
    text += "\t\t<keyMap index=\"" + std::to_string(index) + "\">\n";
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const LayoutCell cell = mapCell(layout.keys[slot], KEY_MAPS[index].level);
      // A level that is empty, or whose character XML cannot hold, gets no key element at all.
      if (cell != NO_CHARACTER && (isDeadKeyCell(cell) || xmlHolds(cell)))
        text += keyElement(MAC_KEY_CODES[slot], cell, compositions);
    }
    // The compositions are passed for these keys too: in a layout with dead keys the space bar
    // then gets action="u0020" and can type the waiting accent.
    for (const FixedKey& key : FIXED_KEYS) text += keyElement(key.code, key.output, compositions);
    text += "\t\t</keyMap>\n";
  }
  text += "\t\t<keyMap index=\"" + std::to_string(KEY_MAP_COUNT) + "\">\n";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    // Slots without a US character are left out. The empty compositions make each key here a plain
    // output, so no dead key state plays a part under Command.
    const char us = KEY_SLOT_TABLE[slot].usLower;
    if (us != 0) text += keyElement(MAC_KEY_CODES[slot], static_cast<LayoutCell>(us), {});
  }
  for (const FixedKey& key : FIXED_KEYS) text += keyElement(key.code, key.output, {});
  return text + "\t\t</keyMap>\n\t</keyMapSet>\n";
}

// rest is put in as it stands, so the caller must have escaped the values in it. The default
// indent suits the entries of an action; terminators pass a shorter one.
std::string when(std::string_view state, const std::string& rest, std::string_view indent = "\t\t\t") {
  return std::string(indent) + "<when state=\"" + std::string(state) + "\" " + rest + "/>\n";
}

std::string actionsText(const Compositions& compositions, xkb_compose_table* compose) {
  // Without dead keys byBase is empty too, so no key element refers to an action and both sections
  // can be left out.
  if (compositions.deadKeys.empty()) return "";
  std::string text = "\t<actions>\n";
  for (LayoutCell dead : compositions.deadKeys) {
    // Pressed with nothing waiting, a dead key types nothing and only enters its own state.
    text += "\t\t<action id=\"" + deadName(dead) + "\">\n" + when(NO_STATE, "next=\"" + deadName(dead) + "\"");
    // A dead key after another: what the two compose to, else the first's accent and a new state.
    for (LayoutCell before : compositions.deadKeys) {
      const char32_t both = deadKeysComposed(before, dead, compose);
      // xmlHolds also refuses 0, so a result of 0 takes the second form, in which one entry both
      // types the first accent and moves on to the second key's state.
      text += when(deadName(before), xmlHolds(both)
                                         ? "output=\"" + xmlText(std::u32string(1, both)) + "\""
                                         : "output=\"" + xmlText(std::u32string(1, deadKeySpacing(before, compose))) +
                                               "\" next=\"" + deadName(dead) + "\"");
    }
    text += "\t\t</action>\n";
  }
  for (const auto& [base, results] : compositions.byBase) {
    // Keys with an action have no output of their own, so the plain character must be given here
    // for the case that no dead key is waiting.
    text += "\t\t<action id=\"" + characterActionId(base) + "\">\n" +
            when(NO_STATE, "output=\"" + xmlText(std::u32string(1, base)) + "\"");
    for (const auto& [dead, result] : results) {
      text += when(deadName(dead), "output=\"" + xmlText(std::u32string(1, result)) + "\"");
    }
    text += "\t\t</action>\n";
  }
  text += "\t</actions>\n\t<terminators>\n";
  // A terminator is what macOS types when the next key has no entry for the waiting state.
  // deadKeyOfState also uses it to recognise dead keys whose state names say nothing.
  for (LayoutCell dead : compositions.deadKeys) {
    text +=
        when(deadName(dead), "output=\"" + xmlText(std::u32string(1, deadKeySpacing(dead, compose))) + "\"", "\t\t");
  }
  return text + "\t</terminators>\n";
}

}  // namespace

// Depends on the name alone, so writing a layout again under the same title keeps its id. Two
// titles can still share one, as there are only 32767 values.
int keylayoutId(std::string_view name) {
  // FNV-1a over the name's bytes, folded into the range.
  std::uint32_t hash = 2166136261u;
  // The product is meant to wrap at 32 bits. The cast keeps bytes from 0x80 up from being
  // sign-extended, which would change the hash from platform to platform.
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // The remainder runs from 0 to 32766, which gives ids from -32768 to -2.
  return ID_FIRST + static_cast<int>(hash % static_cast<std::uint32_t>(ID_LAST - ID_FIRST + 1));
}

KeylayoutFile writeKeylayout(const UnicodeLayout& layout, xkb_compose_table* compose) {
  KeylayoutFile file;
  const std::string title = layoutTitle(layout);
  bool beyondBmp = false;
  std::string capsHint;
  // This pass comes before any text because the head of the file already needs its results: the
  // CapsLock values for the hint and whether an output goes beyond U+FFFF.
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const UnicodeKey& key = layout.keys[slot];
    // The layout's own value goes into the hint, even one that the key maps treat as 0.
    capsHint += " " + std::to_string(key.capsLock);
    for (std::size_t level = 0; level < KEY_CHARS; ++level) {
      const LayoutCell cell = key.cells[level];
      if (isDeadKeyCell(cell) || cell == NO_CHARACTER) continue;
      // maxout counts UTF-16 units, and a character beyond U+FFFF takes two. The composed results
      // are checked further down for the same reason.
      beyondBmp = beyondBmp || cell > BMP_LAST;
      // Only this level is left out; the note names the key and the level, and the rest of the key
      // is written.
      if (!xmlHolds(cell)) {
        file.notes.push_back(std::string(keySlotName(slot)) + " level " + std::to_string(level + 1) + ": " +
                             describeCell(cell) + " cannot be held in a .keylayout: left out");
      }
    }
    if (std::find(std::begin(CAPS_VALUES), std::end(CAPS_VALUES), key.capsLock) == std::end(CAPS_VALUES)) {
      file.notes.push_back(std::string(keySlotName(slot)) + ": CapsLock " + std::to_string(key.capsLock) +
                           " acts as 0 and is written as 0");
    }
  }
  const Compositions compositions = compositionsOf(layout, compose);
  for (const auto& [base, results] : compositions.byBase) {
    for (const auto& entry : results) beyondBmp = beyondBmp || entry.second > BMP_LAST;
  }
  std::string& text = file.text;
  text =
      "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE keyboard SYSTEM \"file://localhost/System/Library/DTDs/KeyboardLayout.dtd\">\n"
      "<!-- " +
      xmlText(title) +
      ": made by typewarp-layout to-keylayout. -->\n"
      "<keyboard group=\"" +
      std::to_string(KEYLAYOUT_GROUP) + "\" id=\"" + std::to_string(keylayoutId(title)) + "\" name=\"" +
      xmlText(title) + "\" maxout=\"" + (beyondBmp ? "2" : "1") +
      "\">\n"
      "\t<!-- " +
      std::string(CAPS_HINT) + capsHint +
      " -->\n"
      "\t<layouts>\n\t\t<layout first=\"0\" last=\"255\" mapSet=\"" +
      std::string(MAP_SET_ID) + "\" modifiers=\"" + std::string(MODIFIERS_ID) +
      "\"/>\n\t</layouts>\n"
      "\t<modifierMap id=\"" +
      std::string(MODIFIERS_ID) + "\" defaultIndex=\"0\">\n";
  // These indexes must match the ones keyMapSetText gives its key maps; both count through
  // KEY_MAPS and put Command's map last.
  for (std::size_t index = 0; index < KEY_MAP_COUNT; ++index) {
    text += "\t\t<keyMapSelect mapIndex=\"" + std::to_string(index) + "\">\n\t\t\t<modifier keys=\"" +
            KEY_MAPS[index].modifiers + "\"/>\n\t\t</keyMapSelect>\n";
  }
  text += "\t\t<keyMapSelect mapIndex=\"" + std::to_string(KEY_MAP_COUNT) + "\">\n\t\t\t<modifier keys=\"" +
          COMMAND_MODIFIERS + "\"/>\n\t\t</keyMapSelect>\n";
  text +=
      "\t</modifierMap>\n" + keyMapSetText(layout, compositions) + actionsText(compositions, compose) + "</keyboard>\n";
  return file;
}

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// A reference &#...; at the front of text: its value and length; nullopt when text starts with none.
std::optional<std::pair<char32_t, std::size_t>> characterReference(std::string_view text) {
  // "&#x1F;" gives the value 31 and the length 6, the semicolon included.
  if (text.substr(0, 2) != "&#") return std::nullopt;
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  const std::size_t start = hex ? 3 : 2;
  const std::size_t end = text.find(';', start);
  constexpr std::size_t DIGITS_MAX = 8;
  // Eight digits fit 32 bits in hexadecimal as in decimal, so the value cannot overflow. Longer
  // references are left in the text for libxml2 to judge.
  if (end == std::string_view::npos || end == start || end - start > DIGITS_MAX) return std::nullopt;
  char32_t value = 0;
  for (char c : text.substr(start, end - start)) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c));
    if (!digit && !(hex && std::isxdigit(static_cast<unsigned char>(c)))) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return std::make_pair(value, end + 1);
}

bool isStandIn(char32_t c) { return c >= CONTROL_STAND_IN && c <= CONTROL_STAND_IN + C0_LAST; }

// The text with references to C0 controls (other than tab, line feed and return) as references
// to their stand-ins; false when the text holds a stand-in itself.
bool controlsStoodIn(std::string_view text, std::string& out, KeylayoutError& error) {
  // Lines are counted along the way because this runs before the XML parser, which gives the line
  // numbers for later errors.
  int line = 1;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\n') ++line;
    const auto reference = characterReference(text.substr(at));
    char32_t literal = 0;
    const std::size_t used = decodeUtf8(text.substr(at), literal);
    if ((reference && isStandIn(reference->first)) || (!reference && used > 1 && isStandIn(literal))) {
      error = {line, "U+FDD0..U+FDEF are no characters a layout takes"};
      return false;
    }
    // Tab, line feed and return stay as they are, since XML 1.0 allows references to these three.
    const bool control = reference && reference->first <= C0_LAST && reference->first != '\t' &&
                         reference->first != '\n' && reference->first != '\r';
    if (control) {
      char standIn[16];
      // "&#x0008;" becomes "&#xFDD8;", which characterOf later turns back into 8.
      std::snprintf(standIn, sizeof standIn, "&#x%X;", static_cast<unsigned>(CONTROL_STAND_IN + reference->first));
      out += standIn;
      at += reference->second;
    } else {
      // Everything else is copied byte by byte, so characters of several bytes pass through
      // unchanged.
      out += text[at++];
    }
  }
  return true;
}

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::optional<std::string> attribute(xmlNode* node, const char* name) {
  // xmlGetProp returns a copy that the caller must free. A missing attribute gives nullopt, which
  // callers tell apart from one that is present but empty.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

std::vector<xmlNode*> children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> found;
  // A null parent gives an empty list, so a lookup can be made in an element that may be absent.
  for (xmlNode* node = parent == nullptr ? nullptr : parent->children; node != nullptr; node = node->next) {
    if (named(node, name)) found.push_back(node);
  }
  return found;
}

// libxml2 calls this for each problem while it parses. Only the first is kept, since later ones
// are often its consequences.
void keepFirstProblem(void* data, xmlErrorPtr problem) {
  auto* first = static_cast<KeylayoutError*>(data);
  if (!first->message.empty() || problem == nullptr || problem->message == nullptr) return;
  if (problem->level < XML_ERR_ERROR) return;  // XML 1.1 is named in a warning
  // libxml2 ends its messages with a line feed, which would break the one-line error.
  std::string message = problem->message;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  *first = {problem->line, "not well-formed XML: " + message};
}

// Whether a key map selection's modifiers take the modifiers pressed.
enum Modifier { SHIFT, OPTION, CAPS, OTHER, NEVER_PRESSED };
struct ModifierName {
  std::string_view name;
  Modifier modifier;
};
// Shift and Option are tested as the left-hand keys, so names of right-hand keys count as never
// pressed: required, they rule a selection out; with "?", they change nothing. Control and Command
// are known words too, but none of the presses in KEY_MAPS holds them.
constexpr ModifierName MODIFIER_NAMES[] = {
    {"shift", SHIFT},
    {"anyShift", SHIFT},
    {"option", OPTION},
    {"anyOption", OPTION},
    {"caps", CAPS},
    {"rightShift", NEVER_PRESSED},
    {"rightOption", NEVER_PRESSED},
    {"control", OTHER},
    {"anyControl", OTHER},
    {"rightControl", NEVER_PRESSED},
    {"command", OTHER},
};

// Holds references to the caller's layout and error, and pointers to nodes owned by the parsed
// document, so it must not outlive that document. Both maps must be filled before a key map is
// read.
struct KeylayoutReader {
  UnicodeLayout& layout;
  KeylayoutError& error;
  std::map<std::string, xmlNode*> actions;
  std::map<std::string, std::string> terminators;  // state -> output

  // Returns false so that callers can write "return fail(...)". Without a node the line is 0,
  // which stands for the file as a whole.
  bool fail(const xmlNode* node, std::string message) {
    error = {node == nullptr ? 0 : static_cast<int>(xmlGetLineNo(node)), std::move(message)};
    return false;
  }

  bool selects(xmlNode* modifier, const KeyMapKind& kind, bool& match);
  bool mapIndexOf(xmlNode* modifierMap, const KeyMapKind& kind, std::string& index);
  bool characterOf(xmlNode* node, const std::string& text, LayoutCell& cell);
  bool deadKeyOfState(xmlNode* node, const std::string& state, LayoutCell& cell);
  bool cellOf(xmlNode* key, LayoutCell& cell);
  bool readKeyMap(xmlNode* keyMapSet, const std::string& index, std::size_t map,
                  std::array<std::array<LayoutCell, KEY_MAP_COUNT>, KEY_SLOTS>& cells);
};

// The return value only tells whether the words were understood; match holds the answer. "anyShift
// caps?" matches Shift with or without Caps Lock, but not Caps Lock alone, because Shift is then
// required and not pressed. An empty list matches only when nothing is pressed.
bool KeylayoutReader::selects(xmlNode* modifier, const KeyMapKind& kind, bool& match) {
  // Indexed by the Modifier enum, so the order must be the same; the last two, OTHER and
  // NEVER_PRESSED, are false for every key map.
  const bool pressed[] = {kind.shift, kind.option, kind.caps, false, false};
  bool covered[std::size(pressed)] = {};
  std::istringstream words(attribute(modifier, "keys").value_or(""));
  std::string word;
  match = true;
  while (words >> word) {
    const bool optional = word.back() == '?';
    if (optional) word.pop_back();
    const auto found = std::find_if(std::begin(MODIFIER_NAMES), std::end(MODIFIER_NAMES),
                                    [&](const ModifierName& entry) { return entry.name == word; });
    if (found == std::end(MODIFIER_NAMES)) return fail(modifier, "\"" + word + "\" is no modifier key");
    covered[found->modifier] = true;
    if (!optional && !pressed[found->modifier]) match = false;
  }
  // A modifier that is pressed but not mentioned rules the selection out, so "anyShift" does not
  // match Shift with Option.
  for (std::size_t i = 0; i < std::size(pressed); ++i) {
    if (pressed[i] && !covered[i]) match = false;
  }
  return true;
}

// The first match in file order wins, and one matching modifier element is enough for its
// keyMapSelect. Without a match the modifier map's defaultIndex is taken, and a file without that
// is refused.
bool KeylayoutReader::mapIndexOf(xmlNode* modifierMap, const KeyMapKind& kind, std::string& index) {
  for (xmlNode* select : children(modifierMap, "keyMapSelect")) {
    for (xmlNode* modifier : children(select, "modifier")) {
      bool match = false;
      if (!selects(modifier, kind, match)) return false;
      if (!match) continue;
      index = attribute(select, "mapIndex").value_or("");
      return true;
    }
  }
  index = attribute(modifierMap, "defaultIndex").value_or("");
  if (index.empty())
    return fail(modifierMap,
                "no key map is selected for " + std::string(kind.modifiers) + " and there is no defaultIndex");
  return true;
}

// One character of an output (stand-ins back to controls); "" is none.
bool KeylayoutReader::characterOf(xmlNode* node, const std::string& text, LayoutCell& cell) {
  char32_t c = 0;
  if (text.empty()) {
    cell = NO_CHARACTER;
    return true;
  }
  // decodeUtf8 gives the number of bytes used, which equals the whole length only for a single
  // character: "é" uses 2 of 2, while "ab" uses 1 of 2 and is refused.
  if (decodeUtf8(text, c) != text.size()) {
    return fail(node, "output \"" + text + "\" is more than one character; a key's level holds one");
  }
  cell = isStandIn(c) ? c - CONTROL_STAND_IN : c;
  return true;
}

// State names are free text in a .keylayout. The name is tried first as an XKB keysym, as the
// writer makes it; otherwise the state's terminator, the accent it types alone, must lead to a
// dead key.
bool KeylayoutReader::deadKeyOfState(xmlNode* node, const std::string& state, LayoutCell& cell) {
  const xkb_keysym_t keysym = xkb_keysym_from_name(state.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (keysym != XKB_KEY_NoSymbol && isDeadKeysym(keysym)) {
    cell = deadKeyCell(keysym);
    return true;
  }
  const auto terminator = terminators.find(state);
  char32_t c = 0;
  if (terminator != terminators.end() && decodeUtf8(terminator->second, c) == terminator->second.size()) {
    cell = deadKeyOfCharacter(c);
    if (cell != NO_CHARACTER) return true;
  }
  return fail(node, "state \"" + state + "\": no dead key is known for it (by its name or its terminator)");
}

// An output attribute is taken before an action, and an action may be named by id or stand inside
// the key element.
bool KeylayoutReader::cellOf(xmlNode* key, LayoutCell& cell) {
  if (const auto output = attribute(key, "output")) return characterOf(key, *output, cell);
  xmlNode* action = nullptr;
  if (const auto id = attribute(key, "action")) {
    const auto found = actions.find(*id);
    if (found == actions.end()) return fail(key, "no action \"" + *id + "\"");
    action = found->second;
  } else {
    const std::vector<xmlNode*> inline_ = children(key, "action");
    if (inline_.empty()) return fail(key, "a key without output or action");
    action = inline_.front();
  }
  // Only the entry for the state "none" is read: with next the key is a dead key, otherwise its
  // output is the character. What the file composes in other states is not taken into the layout.
  for (xmlNode* when : children(action, "when")) {
    if (attribute(when, "state") != NO_STATE) continue;
    if (const auto next = attribute(when, "next")) return deadKeyOfState(when, *next, cell);
    return characterOf(when, attribute(when, "output").value_or(""), cell);
  }
  // An action without an entry for "none" types nothing by itself, so the level is empty.
  cell = NO_CHARACTER;
  return true;
}

bool KeylayoutReader::readKeyMap(xmlNode* keyMapSet, const std::string& index, std::size_t map,
                                 std::array<std::array<LayoutCell, KEY_MAP_COUNT>, KEY_SLOTS>& cells) {
  for (xmlNode* keyMap : children(keyMapSet, "keyMap")) {
    // The index is compared as text, and the first keyMap that has it is the one read.
    if (attribute(keyMap, "index") != index) continue;
    for (xmlNode* key : children(keyMap, "key")) {
      const std::string code = attribute(key, "code").value_or("");
      // Codes are compared as text too, so only the plain decimal form is recognised. Keys whose
      // code belongs to none of the 48 slots, such as Return, are passed over.
      const auto slot = std::find_if(MAC_KEY_CODES.begin(), MAC_KEY_CODES.end(),
                                     [&](int each) { return std::to_string(each) == code; });
      if (slot != MAC_KEY_CODES.end() &&
          !cellOf(key, cells[static_cast<std::size_t>(slot - MAC_KEY_CODES.begin())][map]))
        return false;
    }
    return true;
  }
  return fail(keyMapSet, "no keyMap index=\"" + index + "\"");
}

// The CapsLock values the writer left as a comment: where the key maps cannot tell (Lower and
// Upper the same), they keep the layout's own.
std::vector<int> capsHint(xmlNode* keyboard) {
  // Only comments directly inside the keyboard element are looked at, which is where
  // writeKeylayout puts the hint.
  std::vector<int> values;
  for (xmlNode* node = keyboard->children; node != nullptr; node = node->next) {
    if (node->type != XML_COMMENT_NODE || node->content == nullptr) continue;
    std::istringstream text(reinterpret_cast<const char*>(node->content));
    std::string first, second;
    text >> first >> second;
    if (first + " " + second != CAPS_HINT) continue;
    int value = 0;
    while (text >> value) values.push_back(value);
  }
  // A hint without exactly one value for each slot is dropped whole, so callers can index it by
  // slot whenever it is not empty.
  return values.size() == KEY_SLOTS ? values : std::vector<int>{};
}

xmlNode* elementWithId(xmlNode* parent, const char* name, const std::string& id) {
  // An element without an id is never found, not even for an empty id, because nullopt equals no
  // string.
  for (xmlNode* node : children(parent, name)) {
    if (attribute(node, "id") == id) return node;
  }
  return nullptr;
}

}  // namespace

bool readKeylayout(std::string_view text, UnicodeLayout& layout, KeylayoutError& error) {
  std::string source;
  if (!controlsStoodIn(text, source, error)) return false;
  // keepFirstProblem writes only into an empty message, so anything the caller left in error must
  // be cleared before parsing.
  error = {};
  xmlSetStructuredErrorFunc(&error, keepFirstProblem);
  // No network, no DTD, no entities loaded: the file is read as it stands.
  DocPtr doc(xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // The handler holds a pointer to this call's error and would stay set in libxml2 after the
  // return, so it is taken out as soon as parsing ends.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (!doc) {
    if (error.message.empty()) error = {0, "not well-formed XML"};
    return false;
  }
  // libxml2 can report a problem and still return a document, for example over namespaces; such a
  // message must not remain after a successful read.
  error = {};
  // Starts from an empty layout, so nothing of the caller's old one remains. AltUpper and the
  // switch key get fixed defaults here, as nothing below reads them from the file.
  layout = UnicodeLayout{};
  layout.altUpperMode = ALTUPPER_SHIFT;
  layout.switchKeyShifts = DEFAULT_SWITCH_SHIFTS;
  layout.switchKeyScan = DEFAULT_SWITCH_SCAN;
  KeylayoutReader reader{layout, error, {}, {}};
  xmlNode* keyboard = xmlDocGetRootElement(doc.get());
  if (keyboard == nullptr || !named(keyboard, "keyboard"))
    return reader.fail(keyboard, "the root element is not keyboard");
  layout.name = attribute(keyboard, "name").value_or("");
  const std::vector<xmlNode*> layouts =
      children(children(keyboard, "layouts").empty() ? nullptr : children(keyboard, "layouts")[0], "layout");
  if (layouts.empty()) return reader.fail(keyboard, "no layouts/layout element");
  // Only the first layout element counts; a file with several is read through the key map set and
  // modifier map of that one.
  xmlNode* modifierMap = elementWithId(keyboard, "modifierMap", attribute(layouts[0], "modifiers").value_or(""));
  xmlNode* keyMapSet = elementWithId(keyboard, "keyMapSet", attribute(layouts[0], "mapSet").value_or(""));
  if (modifierMap == nullptr || keyMapSet == nullptr)
    return reader.fail(layouts[0], "its modifiers or mapSet is not in the file");
  // Actions and terminators are indexed before any key map is read, because they may stand after
  // the key maps that refer to them.
  for (xmlNode* actions : children(keyboard, "actions")) {
    for (xmlNode* action : children(actions, "action")) reader.actions[attribute(action, "id").value_or("")] = action;
  }
  for (xmlNode* terminators : children(keyboard, "terminators")) {
    for (xmlNode* when : children(terminators, "when")) {
      reader.terminators[attribute(when, "state").value_or("")] = attribute(when, "output").value_or("");
    }
  }
  // One row for each slot and one column for each row of KEY_MAPS. All six maps are gathered
  // first, since a key's CapsLock value shows only when its maps are compared.
  std::array<std::array<LayoutCell, KEY_MAP_COUNT>, KEY_SLOTS> cells{};
  for (std::size_t map = 0; map < KEY_MAP_COUNT; ++map) {
    std::string index;
    if (!reader.mapIndexOf(modifierMap, KEY_MAPS[map], index) || !reader.readKeyMap(keyMapSet, index, map, cells))
      return false;
  }
  const std::vector<int> hint = capsHint(keyboard);
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    UnicodeKey& key = layout.keys[slot];
    const std::array<LayoutCell, KEY_MAP_COUNT>& maps = cells[slot];
    // The four levels must be in place before the loop below, because mapCell works from them.
    key.cells[0] = maps[0];
    key.cells[1] = maps[1];
    key.cells[2] = maps[3];
    key.cells[3] = maps[4];
    // The CapsLock values that give the Caps maps read; the hint's where it is one of them.
    std::vector<std::uint8_t> fitting;
    // Each value is tried by asking mapCell what Caps Lock would type with it. Where Lower equals
    // Upper and Alt equals AltUpper, all three values fit and only the hint can tell them apart.
    for (std::uint8_t value : CAPS_VALUES) {
      key.capsLock = value;
      if (mapCell(key, MapLevel::CAPS) == maps[2] && mapCell(key, MapLevel::CAPS_ALT) == maps[5])
        fitting.push_back(value);
    }
    // This refuses, for example, a key that types "a" and "A" but "x" under Caps Lock, since no
    // CapsLock value can express it.
    if (fitting.empty()) {
      return reader.fail(keyMapSet, std::string(keySlotName(slot)) +
                                        ": Caps Lock types neither the key's Lower and Alt nor its Upper and AltUpper");
    }
    // The hint is believed only where it agrees with the key maps, so a file edited by hand after
    // it was written follows its maps, not the old comment.
    const bool hinted = !hint.empty() && std::find(fitting.begin(), fitting.end(), hint[slot]) != fitting.end();
    key.capsLock = hinted ? static_cast<std::uint8_t>(hint[slot]) : fitting.front();
  }
  return true;
}
