// The key filter of typewarp-shell: terminal bytes in, the child's bytes out, one row per case.
#include "shell/translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/unicode_layout.h"
#include "resident/typewarp_resident.h"
#include "terminal/key_decoder.h"

namespace {

constexpr std::uint32_t ACTIVE = STATUS_LOADED | STATUS_REDEFINED;

// Slots of the keys the cases use.
constexpr int SLOT_2 = 1;
constexpr int SLOT_Q = 12;
constexpr int SLOT_Y = 17;
constexpr int SLOT_BRACKET = 22;
constexpr int SLOT_Z = 37;
constexpr int SLOT_COMMA = 44;
constexpr int SLOT_LSGT = 47;

void setChars(KeyTable& table, int slot, BYTE lower, BYTE upper, BYTE alt, BYTE altUpper) {
  KeyRecord& key = table.keys[slot];
  key.chars[0] = lower;
  key.chars[1] = upper;
  key.chars[2] = alt;
  key.chars[3] = altUpper;
}

// The US keys with y and z swapped, ü/Ü on Alt(+Shift) y, é on Alt+[, no Lower on q ('@' as its
// Upper), a control byte on 2, and the SwitchKey Shift+F9.
LayoutSnapshot testLayout(BYTE altUpperMode = ALTUPPER_SHIFT, std::uint32_t status = ACTIVE) {
  LayoutSnapshot layout;
  layout.table = usBaseTable();
  setChars(layout.table, SLOT_Y, 'z', 'Z', 0x81, 0x9A);
  setChars(layout.table, SLOT_Z, 'y', 'Y', 0, 0);
  setChars(layout.table, SLOT_Q, 0, '@', 0, 0);
  setChars(layout.table, SLOT_2, 0x01, '@', 0, 0);
  setChars(layout.table, SLOT_BRACKET, '[', '{', 0x82, 0);
  layout.header.altUpperMode = altUpperMode;
  layout.header.switchKeyShifts = SWITCH_SHIFT;
  layout.header.switchKeyScan = 0x43;  // F9
  layout.status = status;
  return layout;
}

// testLayout() with the comma key's Upper and the key beside the left Shift (which a US keyboard
// lacks) as given: DE.KBD has ';' and '<', TYPEWARP.KBD '<' and '\\'.
LayoutSnapshot isoKeyLayout(BYTE commaUpper, BYTE isoLower, BYTE isoUpper) {
  LayoutSnapshot layout = testLayout();
  setChars(layout.table, SLOT_COMMA, ',', commaUpper, 0, 0);
  setChars(layout.table, SLOT_LSGT, isoLower, isoUpper, 0, 0);
  return layout;
}

struct FilterCase {
  const char* name;
  std::vector<std::string> reads;  // terminal input as it arrives, read by read
  std::string expected;            // bytes for the child, the held rest flushed at the end
  LayoutSnapshot layout = testLayout();
  int switches = 0;  // SwitchKeys seen
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Runs the reads through a filter; a SwitchKey counts and leaves the layout as it is.
std::string filterBytes(KeyFilter& filter, const std::vector<std::string>& reads, int& switches) {
  std::string out;
  for (const std::string& read : reads) {
    filter.push(read);
    while (filter.translate(out) == FilterEvent::SWITCH_KEY) ++switches;
  }
  while (filter.flush(out) == FilterEvent::SWITCH_KEY) ++switches;
  return out;
}

class FilterTableTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTableTest, SendsTheChildTheseBytes) {
  const FilterCase& c = GetParam();
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(c.layout);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, c.reads, switches), c.expected);
  EXPECT_EQ(switches, c.switches);
  EXPECT_FALSE(filter.holding());
}

const std::string U_UMLAUT = "\xc3\xbc";        // ü
const std::string U_UMLAUT_UPPER = "\xc3\x9c";  // Ü
const std::string E_ACUTE = "\xc3\xa9";         // é

INSTANTIATE_TEST_SUITE_P(
    Legacy, FilterTableTest,
    testing::Values(
        // Each KeyType, and a key left as the US one.
        FilterCase{"Lower", {"y"}, "z"}, FilterCase{"Upper", {"Y"}, "Z"},
        FilterCase{"AltAsEscPrefix", {"\x1by"}, U_UMLAUT}, FilterCase{"AltUpperByAltShift", {"\x1bY"}, U_UMLAUT_UPPER},
        FilterCase{"AltUpperByAltCtrl", {"\x1b\x19"}, U_UMLAUT_UPPER, testLayout(ALTUPPER_CTRL)},
        FilterCase{"AltShiftInCtrlModeUnchanged", {"\x1bY"}, "\x1bY", testLayout(ALTUPPER_CTRL)},
        FilterCase{"AltCtrlInShiftModeUnchanged", {"\x1b\x19"}, "\x1b\x19"},
        FilterCase{"AltEnterTabBackspaceStayKeys",
                   {"\x1b\r\x1b\t\x1b\x08"},
                   "\x1b\r\x1b\t\x1b\x08",
                   testLayout(ALTUPPER_CTRL)},
        FilterCase{"Swapped", {"zZ"}, "yY"}, FilterCase{"UsKey", {"a1!"}, "a1!"},
        // Shift+, on a US keyboard is the comma key's Upper, never the key beside the left Shift.
        FilterCase{"ShiftCommaIsTheCommaKey", {"<"}, ";", isoKeyLayout(';', '<', '>')},
        FilterCase{
            "LessThanKeepsItsKey", {"wc -l </etc/hostname"}, "wc -l </etc/hostname", isoKeyLayout('<', '\\', '|')},
        // A character 0 lets the key's own input through; control bytes are sent as defined.
        FilterCase{"CharZeroPasses", {"q\x1bz\x1bZ"}, "q\x1bz\x1bZ"}, FilterCase{"UpperOfZeroLowerKey", {"Q"}, "@"},
        FilterCase{"ControlByteCharacter", {"2"}, "\x01"}, FilterCase{"AltOfBracketAtTheEnd", {"\x1b["}, E_ACUTE},
        // Caps Lock cannot be seen in legacy mode: an uppercase letter is the Upper KeyType.
        FilterCase{"CapsLetterIsUpper", {"YZ"}, "ZY"},
        // Everything else passes unchanged.
        FilterCase{"ControlKeys", {"\x03\x04\r\t\x7f\x1b"}, "\x03\x04\r\t\x7f\x1b"},
        FilterCase{"ArrowsAndFunctionKeys",
                   {"\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[20;5~"},
                   "\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[20;5~"},
        FilterCase{"X10Mouse", {"\x1b[M yz"}, "\x1b[M yz"},
        FilterCase{"SgrMouse", {"\x1b[<0;12;5My"}, "\x1b[<0;12;5Mz"},
        FilterCase{"TerminalReplies",
                   {"\x1b[12;40R\x1b[?62;22c\x1b]11;rgb:0000/0000/0000\x1b\\y"},
                   "\x1b[12;40R\x1b[?62;22c\x1b]11;rgb:0000/0000/0000\x1b\\z"},
        FilterCase{"BracketedPaste", {"\x1b[200~yz\x1b[A\x1b[201~y"}, "\x1b[200~yz\x1b[A\x1b[201~z"},
        FilterCase{"PasteSplitEverywhere", {"\x1b[2", "00~y", "\x1b[20", "1", "~", "y"}, "\x1b[200~y\x1b[201~z"},
        FilterCase{"NonUsCharacterUnchanged", {"\xe2\x82\xac"}, "\xe2\x82\xac"},
        FilterCase{"MalformedUtf8Unchanged", {"\xff\xc3y"}, "\xff\xc3z"},
        // Split reads: held until complete, or passed as they stand at the end.
        FilterCase{"SplitAlt", {"\x1b", "y"}, U_UMLAUT}, FilterCase{"SplitUtf8", {"\xe2\x82", "\xac"}, "\xe2\x82\xac"},
        FilterCase{"LoneEscAtTheEnd", {"y\x1b"}, "z\x1b"}, FilterCase{"CutSequenceAtTheEnd", {"\x1b[1;"}, "\x1b[1;"},
        // Nothing loaded, or the standard layout switched on: every byte as it came.
        FilterCase{"NotLoaded", {"yz\x1byQ"}, "yz\x1byQ", testLayout(ALTUPPER_SHIFT, 0)},
        FilterCase{"Standard", {"yz\x1byQ"}, "yz\x1byQ", testLayout(ALTUPPER_SHIFT, STATUS_LOADED)},
        // The SwitchKey: reported and not passed on, while a layout is loaded.
        FilterCase{"SwitchKey", {"a\x1b[20;2~y"}, "az", testLayout(), 1},
        FilterCase{"SwitchKeySplit", {"\x1b[20", ";2~"}, "", testLayout(), 1},
        FilterCase{"SwitchKeyWhileStandard", {"\x1b[20;2~"}, "", testLayout(ALTUPPER_SHIFT, STATUS_LOADED), 1},
        FilterCase{"SwitchKeyNotLoaded", {"\x1b[20;2~"}, "\x1b[20;2~", testLayout(ALTUPPER_SHIFT, 0)},
        FilterCase{"OtherShiftedFunctionKey", {"\x1b[20;5~\x1b[19;2~"}, "\x1b[20;5~\x1b[19;2~"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Kitty keyboard protocol reports (flags 1|4|8|16) as a child without the protocol gets them.
struct KittyCase {
  const char* name;
  std::string report;
  std::string expected;
  std::uint32_t status = ACTIVE;
  bool childKitty = false;
};

void PrintTo(const KittyCase& c, std::ostream* os) { *os << c.name; }

class KittyTableTest : public testing::TestWithParam<KittyCase> {};

TEST_P(KittyTableTest, SendsTheChildTheseBytes) {
  const KittyCase& c = GetParam();
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(testLayout(ALTUPPER_SHIFT, c.status));
  filter.setChildSpeaksKitty(c.childKitty);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {c.report}, switches), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kitty, KittyTableTest,
    testing::Values(KittyCase{"Lower", "\x1b[121u", "z"}, KittyCase{"Upper", "\x1b[121:89;2;89u", "Z"},
                    KittyCase{"CapsLockActs", "\x1b[121;65u", "Z"}, KittyCase{"CapsAndShift", "\x1b[121:89;66u", "z"},
                    KittyCase{"CapsLockFlagZero", "\x1b[50;65u", "\x01"}, KittyCase{"Alt", "\x1b[121;3u", U_UMLAUT},
                    KittyCase{"AltShift", "\x1b[121:89;4u", U_UMLAUT_UPPER},
                    KittyCase{"CapsSwapsAltToAltUpper", "\x1b[121;67u", U_UMLAUT_UPPER},
                    // The key in y's place on a German keyboard types z there: found by its base-layout key.
                    KittyCase{"BaseLayoutKey", "\x1b[122::121u", "z"},
                    // Keys the layout leaves alone become what a legacy terminal sends.
                    KittyCase{"CharZeroAsLegacy", "\x1b[113;1;113u", "q"}, KittyCase{"CtrlC", "\x1b[99;5u", "\x03"},
                    KittyCase{"Enter", "\x1b[13u", "\r"}, KittyCase{"ShiftTab", "\x1b[9;2u", "\x1b[Z"},
                    KittyCase{"Backspace", "\x1b[127u", "\x7f"}, KittyCase{"Escape", "\x1b[27u", "\x1b"},
                    KittyCase{"AltDigitWithoutAltChar", "\x1b[53;3u",
                              "\x1b"
                              "5"},
                    KittyCase{"ModifierAlone", "\x1b[57441;2u", ""}, KittyCase{"CapsLockKey", "\x1b[57358;65u", ""},
                    KittyCase{"KeypadDigit", "\x1b[57400u", "1"}, KittyCase{"Release", "\x1b[121;1:3u", ""},
                    KittyCase{"NotLoaded", "\x1b[121u\x1b[121;65u\x1b[97;1;97u", "yYa", 0},
                    KittyCase{"ArrowsUnchanged", "\x1b[1;5A\x1b[15~", "\x1b[1;5A\x1b[15~"},
                    KittyCase{"FlagsReplyUnchanged", "\x1b[?29u", "\x1b[?29u"},
                    // A child that asked for the protocol gets the reports as they are, typing keys translated.
                    KittyCase{"ChildKittyOther", "\x1b[113u\x1b[99;5u", "\x1b[113u\x1b[99;5u", ACTIVE, true},
                    KittyCase{"ChildKittyTyping", "\x1b[121u", "z", ACTIVE, true}),
    [](const testing::TestParamInfo<KittyCase>& info) { return std::string(info.param.name); });

TEST(KittyWatch, FollowsTheChildsPushesAndPops) {
  KittyWatch watch;
  watch.feed("text\x1b[>1u more");
  EXPECT_EQ(watch.depth(), 1);
  watch.feed("\x1b[");
  watch.feed(">3");
  watch.feed("u\x1b[?u");
  EXPECT_EQ(watch.depth(), 2);
  watch.feed("\x1b[<u");
  EXPECT_EQ(watch.depth(), 1);
  watch.feed("\x1b[<5u\x1b[<u");
  EXPECT_EQ(watch.depth(), 0);
}

TEST(FilterPaste, LongPasteInSmallReadsPassesWhole) {
  std::string paste;
  for (int i = 0; i < (1 << 20) / 8; ++i) paste += "yz\x1b[A\x03\xc3\xbc";  // 1 MiB
  std::vector<std::string> reads;
  const std::string input = "\x1b[200~" + paste + "\x1b[201~y";
  for (std::size_t at = 0; at < input.size(); at += 4093) reads.push_back(input.substr(at, 4093));
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(testLayout());
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, reads, switches), "\x1b[200~" + paste + "\x1b[201~z");
}

// A terminal's reply string longer than any buffer (a clipboard reply) stays one string: its
// tail is never typed as keys.
TEST(FilterString, LongReplyInSmallReadsPassesWhole) {
  const std::string reply = "\x1b]52;c;" + std::string(10000, 'y') + "\x1b\\";
  std::vector<std::string> reads;
  const std::string input = reply + "y";
  for (std::size_t at = 0; at < input.size(); at += 1000) reads.push_back(input.substr(at, 1000));
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(testLayout());
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, reads, switches), reply + "z");
  EXPECT_EQ(filterBytes(filter, {input}, switches), reply + "z");
}

TEST(FilterSwitchKey, NextKeysUseTheLayoutTheCallerSets) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(testLayout());
  filter.push("y\x1b[20;2~y");
  std::string out;
  ASSERT_EQ(filter.translate(out), FilterEvent::SWITCH_KEY);
  EXPECT_EQ(out, "z");
  filter.setLayout(testLayout(ALTUPPER_SHIFT, STATUS_LOADED));  // what F4 returned
  EXPECT_EQ(filter.translate(out), FilterEvent::DONE);
  EXPECT_EQ(out, "zy");
}

TEST(FilterSwitchKey, LinuxConsoleSendsShiftF9AsF19) {
  // The Linux console's default keymap sends F19's string, ESC [ 33 ~, for Shift+F9.
  const std::vector<KBDKEYINFO> keys = decodeKeyBytes("\x1b[33~", "linux");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].chScan, 0x5C);  // Shift+F9
  KeyFilter filter(usBaseTable(), "linux");
  filter.setLayout(testLayout());
  filter.push("\x1b[33~");
  std::string out;
  EXPECT_EQ(filter.translate(out), FilterEvent::SWITCH_KEY);
  EXPECT_EQ(out, "");
}

// rxvt-unicode sends Shift+F9 as ESC [ 20 $, with no final byte after the $: the key typed next
// is a key of its own, not the end of the sequence.
TEST(FilterSwitchKey, RxvtShiftKeyEndsAtItsDollar) {
  KeyFilter filter(usBaseTable(), "rxvt-unicode");
  filter.setLayout(testLayout());
  filter.push("\x1b[20$y");
  std::string out;
  ASSERT_EQ(filter.translate(out), FilterEvent::SWITCH_KEY);
  EXPECT_EQ(filter.translate(out), FilterEvent::DONE);
  EXPECT_EQ(out, "z");
}

TEST(FilterBase, KeysAreFoundThroughTheBaseLayout) {
  // A German system layout: the terminal sends z for the key in y's place, and ö for ;'s.
  KeyTable base = usBaseTable();
  setChars(base, SLOT_Y, 'z', 'Z', 0, 0);
  setChars(base, SLOT_Z, 'y', 'Y', 0, 0);
  setChars(base, 33, 0x94, 0x99, 0, 0);  // ö Ö on AC10
  KeyFilter filter(base, "xterm");
  LayoutSnapshot layout = testLayout();
  setChars(layout.table, 33, ':', ';', 0, 0);
  filter.setLayout(layout);
  int switches = 0;
  // z from the terminal is the key in slot Y, whose layout character is z; y is slot Z's y.
  EXPECT_EQ(filterBytes(filter, {"zy\xc3\xb6\xc3\x96;"}, switches), "zy:;;");
}

TEST(FilterOutput, Cp850CharactersAsUtf8) {
  EXPECT_EQ(cp850CharToUtf8('a'), "a");
  EXPECT_EQ(cp850CharToUtf8(0x1B), "\x1b");
  EXPECT_EQ(cp850CharToUtf8(0x7F), "\x7f");
  EXPECT_EQ(cp850CharToUtf8(0x81), "\xc3\xbc");      // ü
  EXPECT_EQ(cp850CharToUtf8(0xF0), "\xc2\xad");      // soft hyphen
  EXPECT_EQ(cp850CharToUtf8(0xFF), "\xc2\xa0");      // no-break space
  EXPECT_EQ(cp850CharToUtf8(0xDB), "\xe2\x96\x88");  // full block
}

// A Unicode layout on the US keys: й/Й on q (Caps Lock on Lower/Upper only, ы on Alt, Ы on
// AltUpper), U+1F600 on Alt+1, dead circumflex and dead diaeresis on [ and {, dead acute on ',
// and the SwitchKey Shift+F9.
constexpr LayoutCell DEAD_CIRCUMFLEX = deadKeyCell(0xfe52);
constexpr LayoutCell DEAD_DIAERESIS = deadKeyCell(0xfe57);
constexpr LayoutCell DEAD_ACUTE = deadKeyCell(0xfe51);
constexpr int SLOT_1 = 0;
constexpr int SLOT_APOSTROPHE = 34;

LayoutSnapshot unicodeLayout(BYTE qCapsLock = CAPSLOCK_LEVELS_1_2) {
  LayoutSnapshot layout = testLayout();
  UnicodeLayout unicode = unicodeFromKbd(layout.header, usBaseTable());
  unicode.keys[SLOT_Q] = UnicodeKey{0, qCapsLock, {U'й', U'Й', U'ы', U'Ы'}};
  unicode.keys[SLOT_1].cells[KEYTYPE_ALT - 1] = U'\U0001F600';
  unicode.keys[SLOT_BRACKET].cells[KEYTYPE_LOWER - 1] = DEAD_CIRCUMFLEX;
  unicode.keys[SLOT_BRACKET].cells[KEYTYPE_UPPER - 1] = DEAD_DIAERESIS;
  unicode.keys[SLOT_APOSTROPHE].cells[KEYTYPE_LOWER - 1] = DEAD_ACUTE;
  layout.unicode = unicode;
  return layout;
}

struct UnicodeCase {
  const char* name;
  std::vector<std::string> reads;
  std::string expected;
  Recognition mode = Recognition::LEGACY;
  int switches = 0;
};

void PrintTo(const UnicodeCase& c, std::ostream* os) { *os << c.name; }

class UnicodeFilterTest : public testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodeFilterTest, SendsTheChildTheseBytes) {
  const UnicodeCase& c = GetParam();
  KeyFilter filter(usBaseTable(), "xterm", c.mode);
  filter.setSession("UTF-8", "en_US.UTF-8");
  filter.setLayout(unicodeLayout());
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, c.reads, switches), c.expected);
  EXPECT_EQ(switches, c.switches);
  EXPECT_EQ(filter.takeNotice(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, UnicodeFilterTest,
    testing::Values(
        UnicodeCase{"Cyrillic", {"qQ\x1bq\x1bQ"}, "йЙыЫ"},
        UnicodeCase{"BeyondTheBmp",
                    {"\x1b"
                     "1"},
                    "\U0001F600"},
        UnicodeCase{"UsKeysStay", {"az1"}, "az1"},
        // Dead keys: composed, the spacing accent, or both keys typed; nothing shown while one waits.
        UnicodeCase{"CircumflexE", {"[e"}, "ê"}, UnicodeCase{"CircumflexSpace", {"[ "}, "^"},
        UnicodeCase{"CircumflexX", {"[x"}, "^x"}, UnicodeCase{"CircumflexTwice", {"[["}, "^"},
        UnicodeCase{"CircumflexCyrillic", {"[q"}, "^й"}, UnicodeCase{"DiaeresisUpperE", {"{E"}, "Ë"},
        UnicodeCase{"AcuteCircumflexE", {"'[e"}, "ế"},
        // No sequence: the diaeresis is typed, and ^ waits for e.
        UnicodeCase{"DiaeresisThenCircumflexE", {"{", "[e"}, "¨ê"}, UnicodeCase{"WaitingShowsNothing", {"a["}, "a"},
        UnicodeCase{"SplitReads", {"[", "", "e"}, "ê"},
        // Whatever else comes between drops the dead key: the SwitchKey, a paste, an escape sequence, Enter.
        UnicodeCase{"SwitchKeyCancels", {"[", "\x1b[20;2~", "e"}, "e", Recognition::LEGACY, 1},
        UnicodeCase{"PasteCancels", {"[\x1b[200~e\x1b[201~e"}, "\x1b[200~e\x1b[201~e"},
        UnicodeCase{"ArrowCancels", {"[\x1b[De"}, "\x1b[De"}, UnicodeCase{"EnterCancels", {"[\re"}, "\re"},
        // Kitty reports: a modifier or a release between the keys leaves the dead key waiting.
        UnicodeCase{"KittyShiftBetween", {"\x1b[91u\x1b[91;1:3u\x1b[57441;2u\x1b[101:69;2u"}, "Ê", Recognition::KITTY},
        UnicodeCase{"KittyCtrlCCancels",
                    {"\x1b[91u\x1b[99;5u\x1b[101u"},
                    "\x03"
                    "e",
                    Recognition::KITTY},
        // Caps Lock on Lower/Upper only: Alt stays Alt.
        UnicodeCase{"KittyCapsLevels12", {"\x1b[113;65u\x1b[113;67u"}, "Йы", Recognition::KITTY}),
    [](const testing::TestParamInfo<UnicodeCase>& info) { return std::string(info.param.name); });

TEST(UnicodeFilter, CapsLockOnAllLevelsStillSwapsAlt) {
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(unicodeLayout(1));
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"\x1b[113;65u\x1b[113;67u"}, switches), "ЙЫ");
}

TEST(UnicodeFilter, CapsLockByteTwoOfA306ByteLayoutCountsAsZero) {
  LayoutSnapshot layout = testLayout();
  layout.table.keys[SLOT_Y].capsLock = CAPSLOCK_LEVELS_1_2;
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(layout);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"\x1b[121;65u"}, switches), "z");  // Caps Lock leaves the key alone
}

TEST(UnicodeFilter, LatinOneSessionTypesWhatItsSetHolds) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setSession("ISO-8859-1", "en_US.ISO-8859-1");
  filter.setLayout(unicodeLayout());
  int switches = 0;
  // ê and ^ in Latin-1; й is not typed, and the session is told once.
  EXPECT_EQ(filterBytes(filter, {"[ea[ q"}, switches),
            "\xEA"
            "a^");
  const std::string notice = filter.takeNotice();
  EXPECT_NE(notice.find("U+0439"), std::string::npos) << notice;
  EXPECT_EQ(filterBytes(filter,
                        {"q\x1b"
                         "1z"},
                        switches),
            "z");
  EXPECT_EQ(filter.takeNotice(), "");
}

TEST(UnicodeFilter, NewLayoutDropsAWaitingDeadKey) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(unicodeLayout());
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"["}, switches), "");
  filter.setLayout(unicodeLayout());
  EXPECT_EQ(filterBytes(filter, {"e"}, switches), "e");
}

}  // namespace
