/*
 * Builds the SVG page as one string, from the XML head down to the closing tag. writeSvgPicture
 * writes the style sheet and the titles, then walks KEYBOARD_ROWS and has keyText draw the key at
 * each place; legendText adds the explanation below. The class names that keyText and legendText
 * write get their look from that style sheet, so they have to change together. Characters and the
 * title from the layout go through svgText on their way to the page.
 */
#include "interchange/svg_picture.h"

#include <cstdio>
#include <span>

#include "interchange/dead_key_chars.h"
#include "layout/layout_chars.h"
#include "layout/layout_source.h"

namespace {

// The page: A4 landscape, in millimetres.
constexpr double PAGE_WIDTH = 297, PAGE_HEIGHT = 210;
constexpr double KEY_UNIT = 19;  // one key and its gap
constexpr double KEY_GAP = 1.2;
constexpr double KEY_RADIUS = 1.5;
constexpr double KEYBOARD_TOP = 38;
// (297 - 14 * 19) / 2 leaves a margin of 15.5 mm on both sides. The value only centres the rows:
// one whose indent and keys add up to more than 14 would run into the right margin.
constexpr double ROW_UNITS = 14;  // the widest row, in keys
constexpr double KEYBOARD_LEFT = (PAGE_WIDTH - ROW_UNITS * KEY_UNIT) / 2;
constexpr double TITLE_Y = 22, SUBTITLE_Y = 30;
// The rows start at 38, 57, 76 and 95, so the last keys end at 112.8 and the legend starts at 128.
// The 4 is the number of rows and has to follow KEYBOARD_ROW_COUNT.
constexpr double LEGEND_TOP = KEYBOARD_TOP + 4 * KEY_UNIT + 14;
constexpr double LEVEL_FONT = 5.2, MARK_FONT = 3.2, TITLE_FONT = 8, TEXT_FONT = 3.6;
constexpr double LABEL_INSET = 2.2;     // a level's text from the key's side
// The text's y adds half of LEVEL_FONT back, so the drawn baseline ends up 5.2 - 2.6 = 2.6 above
// the bottom.
constexpr double LOWER_BASELINE = 5.2;  // the lower levels' baseline above the key's bottom
constexpr double UPPER_BASELINE = 7.4;  // the upper levels' baseline below the key's top
constexpr double LEGEND_LINE = 6;

// Fonts by how much they cover, scripts' own after them, the renderer's sans-serif last.
constexpr const char* FONTS =
    "'DejaVu Sans', 'Noto Sans', 'Noto Sans Thai', 'Noto Sans Devanagari', 'Noto Sans Hebrew', "
    "'Noto Sans Symbols', 'Noto Sans Symbols 2', 'Noto Sans CJK SC', 'Segoe UI', 'Segoe UI Symbol', "
    "'Arial Unicode MS', sans-serif";

// Where each row of keys starts, in key units from the keyboard's left edge (the keyboard's
// stagger).
constexpr double ROW_INDENTS[KEYBOARD_ROW_COUNT] = {0, 1.5, 1.75, 1.25};

// A level's corner: Lower bottom left, Upper top left, Alt bottom right, AltUpper top right.
struct Corner {
  bool right;
  bool top;
  // Also a selector in writeSvgPicture's style: alt and altupper get text-anchor: end there, which
  // makes x the right end of their text.
  const char* className;
};
// Indexed by the same level as key.cells, so the order here decides which corner a character lands
// in.
constexpr Corner CORNERS[KEY_CHARS] = {
    {false, false, "lower"}, {false, true, "upper"}, {true, false, "alt"}, {true, true, "altupper"}};

constexpr char32_t CONTROL_PICTURES = 0x2400, DELETE_PICTURE = 0x2421, DELETE = 0x7F;
constexpr char32_t REPLACEMENT = 0xFFFD;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A character as SVG text: XML's marks escaped; what XML cannot hold as a sign that shows it.
std::string svgText(char32_t c) {
  // The Control Pictures block follows the order of the control codes, so adding is enough: Esc,
  // 0x1B, becomes U+241B. Delete lies outside that run and needs its own line.
  if (c < 0x20) c = CONTROL_PICTURES + c;
  if (c == DELETE) c = DELETE_PICTURE;
  if (c == 0xFFFE || c == 0xFFFF) c = REPLACEMENT;
  // Quotes are left as they are, so the result fits between tags but not inside an attribute
  // value.
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return encodeUtf8(c);
  }
}

std::string svgText(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(utf8, c);
    out += used == 0 ? svgText(REPLACEMENT) : svgText(c);
    // Steps over at least one byte, or bytes that do not decode would keep the loop going for
    // ever. "A", a stray 0xFF and "B" come out as A, U+FFFD, B.
    utf8.remove_prefix(std::max<std::size_t>(used, 1));
  }
  return out;
}

std::string keyText(const UnicodeKey& key, std::size_t slot, double x, double y) {
  const double size = KEY_UNIT - KEY_GAP;
  // The leading space lets the class be joined straight onto "key". For other capsLock values the
  // string stays empty, which also leaves out the mark below.
  const char* caps = key.capsLock == 1 ? " caps" : key.capsLock == CAPSLOCK_LEVELS_1_2 ? " caps12" : "";
  std::string text = "  <g class=\"key" + std::string(caps) + "\" id=\"" + std::string(keySlotName(slot)) + "\">\n";
  text += "    <rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(size) + "\" height=\"" +
          number(size) + "\" rx=\"" + number(KEY_RADIUS) + "\"/>\n";
  if (*caps != 0) {
    // y is the baseline, not the middle of the sign, so it goes a third of the font size below the
    // key's centre.
    text += "    <text class=\"mark\" x=\"" + number(x + size / 2) + "\" y=\"" + number(y + size / 2 + MARK_FONT / 3) +
            "\">\xE2\x87\xAA</text>\n";  // ⇪
  }
  for (std::size_t level = 0; level < KEY_CHARS; ++level) {
    const LayoutCell cell = key.cells[level];
    if (cell == NO_CHARACTER) continue;
    const Corner& corner = CORNERS[level];
    const bool dead = isDeadKeyCell(cell);
    // For the key at 15.5, 38 with its side of 17.8, the left texts start at 17.7 and the right
    // ones end at 31.1; the upper baselines are at 45.4 and the lower ones at 53.2.
    const double textX = corner.right ? x + size - LABEL_INSET : x + LABEL_INSET;
    const double textY = corner.top ? y + UPPER_BASELINE : y + size - LOWER_BASELINE + LEVEL_FONT / 2;
    text += "    <text class=\"cell " + std::string(corner.className) + (dead ? " dead" : "") + "\" x=\"" +
            number(textX) + "\" y=\"" + number(textY) + "\" data-key=\"" + std::string(keySlotName(slot)) +
            "\" data-level=\"" + std::to_string(level + 1) + "\">" +
            svgText(dead ? deadKeyCharacter(cell) : static_cast<char32_t>(cell)) + "</text>\n";
  }
  return text + "  </g>\n";
}

// The sample key repeats keyText's corner arithmetic, so a change there has to be made here too.
// Its texts carry no data-key or data-level, so a search for those does not find the sample.
std::string legendText() {
  const double x = KEYBOARD_LEFT;
  const double size = KEY_UNIT - KEY_GAP;
  const double y = LEGEND_TOP;
  std::string text = "  <g class=\"legend\">\n";
  text += "    <rect class=\"sample\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(size) +
          "\" height=\"" + number(size) + "\" rx=\"" + number(KEY_RADIUS) + "\"/>\n";
  const char* SAMPLE[KEY_CHARS] = {"1", "2", "3", "4"};
  for (std::size_t level = 0; level < KEY_CHARS; ++level) {
    const Corner& corner = CORNERS[level];
    text += "    <text class=\"sample-level " + std::string(corner.className) + "\" x=\"" +
            number(corner.right ? x + size - LABEL_INSET : x + LABEL_INSET) + "\" y=\"" +
            number(corner.top ? y + UPPER_BASELINE : y + size - LOWER_BASELINE + LEVEL_FONT / 2) + "\">" +
            SAMPLE[level] + "</text>\n";
  }
  // These lines go out as markup, without svgText, because one holds a tspan. A literal & or < in
  // them has to be escaped by hand.
  const char* LINES[] = {
      "1 Lower: the key alone.   2 Upper: with Shift.",
      "3 Alt: with AltGr (right Alt).   4 AltUpper: with AltGr and Shift.",
      "<tspan class=\"dead\">Red</tspan>: a dead key, shown by its accent; it changes the next character typed.",
      "\xE2\x87\xAA on a blue key: Caps Lock acts on all four levels; on a key with a dashed edge, on 1 and 2 only.",
  };
  // Starts one font size down, as y is a baseline: the lines sit at 131.6, 137.6, 143.6 and 149.6.
  double lineY = y + TEXT_FONT;
  for (const char* line : LINES) {
    text += "    <text class=\"note\" x=\"" + number(x + KEY_UNIT + 4) + "\" y=\"" + number(lineY) + "\">" + line +
            "</text>\n";
    lineY += LEGEND_LINE;
  }
  return text + "  </g>\n";
}

}  // namespace

std::string writeSvgPicture(const UnicodeLayout& layout) {
  const std::string title = svgText(layoutTitle(layout));
  // The viewBox has the page's size in millimetres, so one unit, and one px in the style, is 1 mm
  // on paper. The .key, .caps and .caps12 rules weigh the same in CSS, so the Caps Lock fills win
  // only because they come later.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      number(PAGE_WIDTH) + "mm\" height=\"" + number(PAGE_HEIGHT) + "mm\" viewBox=\"0 0 " + number(PAGE_WIDTH) + " " +
      number(PAGE_HEIGHT) + "\">\n" + "  <title>" + title +
      "</title>\n"
      "  <style>\n"
      "    text { font-family: " +
      FONTS +
      "; fill: #000; }\n"
      "    .key rect { fill: #fff; stroke: #333; stroke-width: 0.35; }\n"
      "    .caps rect { fill: #dce9f7; }\n"
      "    .caps12 rect { fill: #dce9f7; stroke-dasharray: 1.2 0.8; }\n"
      "    .cell { font-size: " +
      number(LEVEL_FONT) +
      "px; }\n"
      "    .alt, .altupper { text-anchor: end; }\n"
      "    .dead { fill: #c00000; font-weight: bold; }\n"
      "    .mark { font-size: " +
      number(MARK_FONT) +
      "px; text-anchor: middle; fill: #2060a0; }\n"
      "    .title { font-size: " +
      number(TITLE_FONT) +
      "px; font-weight: bold; }\n"
      "    .note, .subtitle { font-size: " +
      number(TEXT_FONT) +
      "px; }\n"
      "    .sample { fill: #fff; stroke: #333; stroke-width: 0.35; }\n"
      "    .sample-level { font-size: " +
      number(LEVEL_FONT) +
      "px; fill: #666; }\n"
      "  </style>\n"
      "  <rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
      "  <text class=\"title\" x=\"" +
      number(KEYBOARD_LEFT) + "\" y=\"" + number(TITLE_Y) + "\">" + title +
      "</text>\n"
      "  <text class=\"subtitle\" x=\"" +
      number(KEYBOARD_LEFT) + "\" y=\"" + number(SUBTITLE_Y) +
      "\">A Typewarp layout: the 48 typing keys, four levels each.</text>\n";
  for (std::size_t row = 0; row < KEYBOARD_ROW_COUNT; ++row) {
    const std::span<const std::uint16_t> keycodes = KEYBOARD_ROWS[row].keycodes;
    for (std::size_t key = 0; key < keycodes.size(); ++key) {
      const std::size_t slot = slotOfKeycode(keycodes[key]);
      // The second key of the second row: x is 15.5 + (1.5 + 1) * 19 = 63 and y is 38 + 19 = 57.
      text += keyText(layout.keys[slot], slot, KEYBOARD_LEFT + (ROW_INDENTS[row] + static_cast<double>(key)) * KEY_UNIT,
                      KEYBOARD_TOP + static_cast<double>(row) * KEY_UNIT);
    }
  }
  return text + legendText() + "</svg>\n";
}
