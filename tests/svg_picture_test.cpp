// The printable picture: well-formed for xmllint, rendered by rsvg-convert, and its text read
// back with libxml2 holds every cell of the layout in its key's corner.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>

#include "interchange/dead_key_chars.h"
#include "interchange/svg_picture.h"
#include "round_trip_layouts.h"

namespace {

struct ReadText {
  std::string text;
  std::string className;
  double x, y;
};

// An attribute that is absent reads as an empty string, so callers test for both with empty().
// xmlGetProp returns a copy that the caller must free.
std::string property(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value == nullptr ? "" : reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

// Every element of the document, depth first.
void collect(xmlNode* node, std::vector<xmlNode*>& nodes) {
  // The loop walks the siblings and the recursion goes down to the children, so a parent comes
  // before its descendants. Text and comment nodes are skipped.
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    nodes.push_back(node);
    collect(node->children, nodes);
  }
}

// What the tests need of a picture, keyed so that a cell can be looked up by key name and level,
// with levels counted from 1.
struct Picture {
  std::map<std::pair<std::string, int>, ReadText> cells;  // (key, level) -> text
  std::map<std::string, std::string> keyClasses;          // key -> class of its group
  std::string title;
};

// Parses the SVG text and sorts its elements into the maps. A document that does not parse fails
// the test through EXPECT_NE and gives an empty picture, since a function that returns a value
// cannot use ASSERT.
Picture readPicture(const std::string& svg) {
  Picture picture;
  xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  if (doc == nullptr) return picture;
  std::vector<xmlNode*> nodes;
  collect(xmlDocGetRootElement(doc), nodes);
  for (xmlNode* node : nodes) {
    const std::string name = reinterpret_cast<const char*>(node->name);
    // The content is the joined text of the node and its descendants, in a copy to be freed.
    xmlChar* content = xmlNodeGetContent(node);
    const std::string text = reinterpret_cast<const char*>(content);
    xmlFree(content);
    if (name == "g" && !property(node, "id").empty())
      picture.keyClasses[property(node, "id")] = property(node, "class");
    if (name == "title") picture.title = text;
    // Text without data-key is no cell of the layout and stays out of the map, so the count of
    // cells compared later is exact.
    if (name != "text" || property(node, "data-key").empty()) continue;
    picture.cells[{property(node, "data-key"), std::stoi(property(node, "data-level"))}] = {
        text, property(node, "class"), std::stod(property(node, "x")), std::stod(property(node, "y"))};
  }
  xmlFreeDoc(doc);
  return picture;
}

// What a cell shows: itself; a dead key its accent; a control character its Control Pictures sign.
std::string shown(LayoutCell cell) {
  // Dead keys are tested first because their cell values carry a mark and are not characters to
  // encode as they are.
  if (isDeadKeyCell(cell)) return encodeUtf8(deadKeyCharacter(cell));
  // The Control Pictures block follows the order of the control codes: 0x1B is shown as U+241B.
  // Delete, 0x7F, lies outside that run and has its own sign, U+2421.
  if (cell < 0x20) return encodeUtf8(0x2400 + cell);
  if (cell == 0x7F) return "\xE2\x90\xA1";  // ␡
  return encodeUtf8(cell);
}

TEST(SvgPicture, TheTextHoldsEveryCellInItsCorner) {
  for (const NamedUnicodeLayout& named : roundTripLayouts()) {
    SCOPED_TRACE(named.name);
    const Picture picture = readPicture(writeSvgPicture(named.layout));
    EXPECT_EQ(picture.title, layoutTitle(named.layout));
    std::size_t cells = 0;
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const std::string key(keySlotName(slot));
      const UnicodeKey& layoutKey = named.layout.keys[slot];
      // The class tells how CapsLock acts on the key, and it is compared whole, so an additional
      // class on the group would fail the test.
      const char* caps = layoutKey.capsLock == 1                     ? "key caps"
                         : layoutKey.capsLock == CAPSLOCK_LEVELS_1_2 ? "key caps12"
                                                                     : "key";
      EXPECT_EQ(picture.keyClasses.at(key), caps) << key;
      for (int level = 1; level <= static_cast<int>(KEY_CHARS); ++level) {
        // Levels count from 1, the array from 0.
        const LayoutCell cell = layoutKey.cells[level - 1];
        const auto found = picture.cells.find({key, level});
        // A cell without a character must have no text element at all, not an empty one.
        if (cell == NO_CHARACTER) {
          EXPECT_EQ(found, picture.cells.end()) << key << " " << level;
          continue;
        }
        ++cells;
        ASSERT_NE(found, picture.cells.end()) << key << " " << level;
        EXPECT_EQ(found->second.text, shown(cell)) << key << " " << level;
        // Checked in both directions: a dead key must be marked and a plain character must not be.
        EXPECT_EQ(found->second.className.find("dead") != std::string::npos, isDeadKeyCell(cell)) << key;
      }
    }
    // The loop looks up only cells that the layout has; equal totals show that the picture holds
    // no others.
    EXPECT_EQ(picture.cells.size(), cells);
  }
}

// The corners and rows: Upper above Lower, Alt right of Lower; TLDE left of AE01, LSGT left of
// AB01; each row below the one before.
TEST(SvgPicture, LevelsAndKeysStandWhereTheyShould) {
  // In SVG y grows downwards, so a smaller y is higher on the page. Levels 2 and 4 are the upper
  // ones, levels 3 and 4 the right-hand pair.
  const Picture picture = readPicture(writeSvgPicture(unicodeFromImage(lowBytesLayout())));
  auto at = [&](const char* key, int level) { return picture.cells.at({key, level}); };
  EXPECT_LT(at("AD01", 2).y, at("AD01", 1).y);
  EXPECT_LT(at("AD01", 4).y, at("AD01", 3).y);
  EXPECT_GT(at("AD01", 3).x, at("AD01", 1).x);
  EXPECT_EQ(at("AD01", 2).x, at("AD01", 1).x);
  EXPECT_LT(at("TLDE", 1).x, at("AE01", 1).x);
  EXPECT_LT(at("LSGT", 1).x, at("AB01", 1).x);
  EXPECT_GT(at("AB10", 1).x, at("AB09", 1).x);
  const char* rows[] = {"AE01", "AD01", "AC01", "AB01"};
  for (std::size_t row = 1; row < std::size(rows); ++row) EXPECT_GT(at(rows[row], 1).y, at(rows[row - 1], 1).y);
}

// xmllint finds the file well-formed, and rsvg-convert renders it to a PNG of A4 landscape.
TEST(SvgPicture, XmllintAndRsvgTakeIt) {
  TempDir dir;
  const std::filesystem::path tool = builtFile("bin/typewarp-layout");
  const std::string svg = (dir / "scripts.svg").string();
  writeFileBytes(dir / "scripts.layout", writeLayoutSource(scriptsLayout()));
  const ProcessResult made = runProgram(tool, {"picture", (dir / "scripts.layout").string(), svg});
  ASSERT_EQ(made.status, 0) << made.err;
  // A successful run prints nothing on either stream.
  EXPECT_EQ(made.out + made.err, "");
  const ProcessResult lint = runProgram("/usr/bin/xmllint", {"--noout", "--nonet", svg});
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_EQ(lint.err, "");
  const std::string png = (dir / "scripts.png").string();
  const ProcessResult render = runProgram("/usr/bin/rsvg-convert", {"--dpi-x", "96", "--dpi-y", "96", svg, "-o", png});
  ASSERT_EQ(render.status, 0) << render.err;
  const std::string bytes = readFileBytes(png);
  // The image size is read from bytes 16 to 23, so the file must be longer than that.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // Reads a big-endian 32-bit number. In a PNG the 8-byte signature is followed by the header
  // chunk's length and type, 4 bytes each, so the width is at 16 and the height at 20.
  auto big = [&](std::size_t at) {
    return static_cast<unsigned>(
        static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
        static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
  };
  // 297 x 210 mm at 96 dots per inch.
  EXPECT_NEAR(big(16), 1123, 1);
  // 210 / 25.4 * 96 is 793.7 and 297 / 25.4 * 96 is 1122.5; a tolerance of one dot lets the
  // renderer round either way.
  EXPECT_NEAR(big(20), 794, 1);
}

}  // namespace
