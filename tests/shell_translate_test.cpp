// The key filter of typewarp-shell: terminal bytes in, the child's bytes out, one row per case.
#include "shell/terminal_modes.h"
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

void setChars(KeyTable& table, int slot, std::uint8_t lower, std::uint8_t upper, std::uint8_t alt,
              std::uint8_t altUpper) {
  KeyRecord& key = table.keys[slot];
  key.chars[0] = lower;
  key.chars[1] = upper;
  key.chars[2] = alt;
  key.chars[3] = altUpper;
}

// The US keys with y and z swapped, ü/Ü on Alt(+Shift) y, é on Alt+[, no Lower on q ('@' as its
// Upper), a control byte on 2, and the SwitchKey Shift+F9.
LayoutSnapshot testLayout(std::uint8_t altUpperMode = ALTUPPER_SHIFT, std::uint32_t status = ACTIVE) {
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
LayoutSnapshot isoKeyLayout(std::uint8_t commaUpper, std::uint8_t isoLower, std::uint8_t isoUpper) {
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
  filter.setChildBracketedPaste(true);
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
        // An empty Lower or Upper cell types nothing while the layout is in force; an empty Alt
        // or AltUpper cell leaves Alt with the key as it came (Meta); control bytes are sent as defined.
        FilterCase{"EmptyCellTypesNothing", {"qa"}, "a"}, FilterCase{"UpperOfZeroLowerKey", {"Q"}, "@"},
        FilterCase{"EmptyAltCellsAreMeta", {"\x1bz\x1bZ\x1bq"}, "\x1bz\x1bZ\x1bq"},
        FilterCase{
            "EmptyAltUpperByCtrlIsMeta", {"\x1b\x1a\x1b\x19"}, "\x1b\x1a" + U_UMLAUT_UPPER, testLayout(ALTUPPER_CTRL)},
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
        FilterCase{"OtherShiftedFunctionKey", {"\x1b[20;5~\x1b[19;2~"}, "\x1b[20;5~\x1b[19;2~"},
        // xterm's modifyOtherKeys (vim turns it on): both forms are the keys they stand for.
        FilterCase{"OtherKeysShift", {"\x1b[27;2;89~"}, "Z"}, FilterCase{"OtherKeysAlt", {"\x1b[27;3;121~"}, U_UMLAUT},
        FilterCase{"OtherKeysAltShift", {"\x1b[27;4;89~"}, U_UMLAUT_UPPER},
        FilterCase{"OtherKeysCsiU", {"\x1b[89;2u\x1b[121;3u"}, "Z" + U_UMLAUT},
        FilterCase{"OtherKeysAltCtrl", {"\x1b[27;7;121~"}, U_UMLAUT_UPPER, testLayout(ALTUPPER_CTRL)},
        FilterCase{"OtherKeysAltCtrlInShiftMode", {"\x1b[27;7;121~"}, "\x1b[27;7;121~"},
        FilterCase{"OtherKeysCtrlStaysTheProgramsKey", {"\x1b[27;5;121~\x1b[121;5u"}, "\x1b[27;5;121~\x1b[121;5u"},
        FilterCase{"OtherKeysShiftEnter", {"\x1b[27;2;13~"}, "\x1b[27;2;13~"},
        FilterCase{"OtherKeysEmptyAltCellIsMeta", {"\x1b[27;3;113~"}, "\x1b[27;3;113~"},
        FilterCase{
            "OtherKeysStandardLayout", {"\x1b[27;2;89~"}, "\x1b[27;2;89~", testLayout(ALTUPPER_SHIFT, STATUS_LOADED)},
        // xterm's 8-bit input (Alt+q as U+00F1) cannot be told from a typed ñ: the session asks
        // xterm for Meta as ESC instead (relay), and the character passes as it is.
        FilterCase{"EightBitMetaIsACharacter", {"\xc3\xb1"}, "\xc3\xb1"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Kitty keyboard protocol reports (flags 1|4|8|16) as a child without the protocol gets them.
struct KittyCase {
  const char* name;
  std::string report;
  std::string expected;
  std::uint32_t status = ACTIVE;
  int childFlags = 0;  // the child's own flags
  bool applicationCursor = false;
};

void PrintTo(const KittyCase& c, std::ostream* os) { *os << c.name; }

class KittyTableTest : public testing::TestWithParam<KittyCase> {};

TEST_P(KittyTableTest, SendsTheChildTheseBytes) {
  const KittyCase& c = GetParam();
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(testLayout(ALTUPPER_SHIFT, c.status));
  filter.setChildKittyFlags(c.childFlags);
  filter.setApplicationCursorKeys(c.applicationCursor);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {c.report}, switches), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kitty, KittyTableTest,
    testing::Values(
        KittyCase{"Lower", "\x1b[121u", "z"}, KittyCase{"Upper", "\x1b[121:89;2;89u", "Z"},
        KittyCase{"CapsLockActs", "\x1b[121;65u", "Z"}, KittyCase{"CapsAndShift", "\x1b[121:89;66u", "z"},
        KittyCase{"CapsLockFlagZero", "\x1b[50;65u", "\x01"}, KittyCase{"Alt", "\x1b[57449;3u\x1b[121;3u", U_UMLAUT},
        KittyCase{"AltShift", "\x1b[57449;3u\x1b[121:89;4u", U_UMLAUT_UPPER},
        KittyCase{"CapsSwapsAltToAltUpper", "\x1b[57449;3u\x1b[121;67u", U_UMLAUT_UPPER},
        // Right Alt types the Alt levels, AltGr too (the desktop's level 3 as text, no Alt bit);
        // left Alt stays Alt for programs.
        KittyCase{"LeftAltStaysAlt", "\x1b[57443;3u\x1b[121;3u\x1b[121:89;4u", "\x1by\x1bY"},
        KittyCase{"AltGrLevel3", "\x1b[57453u\x1b[121;1;8592u", U_UMLAUT},
        KittyCase{"RightAltReleased", "\x1b[57449;3u\x1b[57449;3:3u\x1b[121;3u", "\x1by"},
        KittyCase{"RightAltRepeats", "\x1b[57449;3u\x1b[121;3:2u\x1b[121;3u", U_UMLAUT + U_UMLAUT},
        // Where the child's flags report no releases, Alt is the layout's (the Alt mode's default).
        KittyCase{"AltWithoutEventTypes", "\x1b[121;3u", U_UMLAUT, ACTIVE, 1 | 8},
        KittyCase{"AltWithoutEventTypesEmptyCellIsMeta", "\x1b[122;3u", "\x1b[122;3u", ACTIVE, 1 | 8},
        // The key in y's place on a German keyboard types z there: found by its base-layout key.
        KittyCase{"BaseLayoutKey", "\x1b[122::121u", "z"},
        // The key beside the left Shift, known by its physical key where the protocol reports it
        // (not passed as < and >).
        KittyCase{"KeyBesideLeftShift", "\x1b[60::60u\x1b[62:62:60;2u", ""},  // its cells are empty here
        // Keys the layout leaves alone become what a legacy terminal sends.
        KittyCase{"EmptyCellTypesNothing", "\x1b[113;1;113u", ""}, KittyCase{"CtrlC", "\x1b[99;5u", "\x03"},
        KittyCase{"Enter", "\x1b[13u", "\r"}, KittyCase{"ShiftTab", "\x1b[9;2u", "\x1b[Z"},
        KittyCase{"Backspace", "\x1b[127u", "\x7f"}, KittyCase{"Escape", "\x1b[27u", "\x1b"},
        KittyCase{"AltDigitWithoutAltChar", "\x1b[57449;3u\x1b[53;3u", ""},
        KittyCase{"LeftAltDigit", "\x1b[53;3u",
                  "\x1b"
                  "5"},
        KittyCase{"ModifierAlone", "\x1b[57441;2u", ""}, KittyCase{"CapsLockKey", "\x1b[57358;65u", ""},
        KittyCase{"KeypadDigit", "\x1b[57400u", "1"}, KittyCase{"Release", "\x1b[121;1:3u", ""},
        KittyCase{"NotLoaded", "\x1b[121u\x1b[121;65u\x1b[97;1;97u", "yYa", 0},
        KittyCase{"ArrowsUnchanged", "\x1b[1;5A\x1b[15~", "\x1b[1;5A\x1b[15~"},
        KittyCase{"FlagsReplyUnchanged", "\x1b[?29u", "\x1b[?29u"},
        // A child that asked for the protocol gets the reports as they are, typing keys translated.
        KittyCase{"ChildKittyOther", "\x1b[113u\x1b[99;5u", "\x1b[99;5u", ACTIVE, KITTY_FLAGS},
        KittyCase{"ChildKittyTyping", "\x1b[121u", "z", ACTIVE, KITTY_FLAGS},
        // Lock modifiers never reach a child without the protocol on keys left alone.
        KittyCase{"CapsUpLeftHome", "\x1b[1;65A\x1b[1;65D\x1b[1;65H", "\x1b[A\x1b[D\x1b[H"},
        KittyCase{"NumLockEndDelete", "\x1b[1;129F\x1b[3;129~", "\x1b[F\x1b[3~"},
        KittyCase{"CapsCtrlRight", "\x1b[1;69C", "\x1b[1;5C"},
        KittyCase{"CapsShiftPageUpF5", "\x1b[5;66~\x1b[15;65~", "\x1b[5;2~\x1b[15~"},
        KittyCase{"CapsInsertF12", "\x1b[2;193~\x1b[24;65~", "\x1b[2~\x1b[24~"},
        KittyCase{"ApplicationCursorKeys", "\x1b[1;65A\x1b[H\x1b[1;5B", "\x1bOA\x1bOH\x1b[1;5B", ACTIVE, 0, true},
        KittyCase{"ChildKittyKeepsItsLocks", "\x1b[1;65A", "\x1b[1;65A", ACTIVE, KITTY_FLAGS},
        KittyCase{"CursorReportUnchanged", "\x1b[12;65R", "\x1b[12;65R"},
        // kitty's older F3 (final R): the press as F3, its release and any other protocol form
        // the child did not ask for dropped.
        KittyCase{"F3AsFinalR", "\x1b[R\x1b[1;1:3R\x1b[1;2R\x1b[1;2:3R", "\x1bOR\x1b[1;2R"},
        KittyCase{"ProtocolFormsDropped", "\x1b[9;1:3Z\x1b[1;1:2R", "\x1bOR"},
        // F1..F4 as the terminal's entry has them (xterm: ESC O P..S), modified in xterm's form.
        KittyCase{"F1ToF4", "\x1b[P\x1b[Q\x1b[13~\x1b[S", "\x1bOP\x1bOQ\x1bOR\x1bOS"},
        KittyCase{"CapsF2", "\x1b[1;65Q", "\x1bOQ"},
        KittyCase{"ShiftF1F3", "\x1b[1;2P\x1b[13;2~", "\x1b[1;2P\x1b[1;2R"},
        // The protocol's private-use keys: legacy bytes or nothing, never their code points.
        KittyCase{"KeypadLeftRightNumLockOff", "\x1b[57417u\x1b[57418;5u", "\x1b[D\x1b[1;5C"},
        KittyCase{"KeypadDeletePageDownBegin", "\x1b[57426u\x1b[57422;3u\x1b[57427u", "\x1b[3~\x1b[6;3~\x1b[E"},
        KittyCase{"KeypadEnterNumLockOn", "\x1b[57414;129u", "\r"},
        KittyCase{"AltGrLevel5F13MediaAlone", "\x1b[57453u\x1b[57454u\x1b[57376u\x1b[57428u\x1b[57363u", ""},
        // A dead key of the desktop's layout comes as key 0 with its base-layout key: the layout's key.
        KittyCase{"DesktopDeadKeyPress", "\x1b[0:176:96;2u\x1b[0::39u", "~'"},
        KittyCase{"KeyZeroWithoutBaseKeyUnchanged", "\x1b[0u", "\x1b[0u"},
        // The desktop's compositions (dead keys, Compose): the text passes.
        KittyCase{"DesktopDeadAcuteE", "\x1b[101;1;233u", E_ACUTE},
        KittyCase{"DesktopComposeOE", "\x1b[101;1;339u", "\xc5\x93"},
        KittyCase{"TextOfTheKeyTranslated", "\x1b[121;1;121u\x1b[121:89;2;89u\x1b[121;65;89u", "zZZ"},
        // With every key reported, plain text can only be pasted.
        KittyCase{"UnbracketedPaste", "yz\x1by\xc3\xbc", "yz\x1by\xc3\xbc"},
        // A child that asked for fewer flags gets typing keys as text: they are translated.
        KittyCase{"ChildFlagsOneText", "y\x1by", "z" + U_UMLAUT, ACTIVE, 1},
        KittyCase{"ChildFlagsOneReport", "\x1b[99;5u", "\x1b[99;5u", ACTIVE, 1}),
    [](const testing::TestParamInfo<KittyCase>& info) { return std::string(info.param.name); });

TEST(TerminalModes, FollowsTheChildsPushesAndPops) {
  TerminalModes watch;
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

// The kitty protocol's flag requests as a terminal keeps them: per screen, set / push / pop,
// the session's own flags told from the child's.
struct ModesCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> writes;  // output, and whether the session wrote it
  int flags;
  int childFlags;
  std::size_t depth;
  bool alternate = false;
};

void PrintTo(const ModesCase& c, std::ostream* os) { *os << c.name; }

class TerminalModesTest : public testing::TestWithParam<ModesCase> {};

TEST_P(TerminalModesTest, FollowsTheRequests) {
  const ModesCase& c = GetParam();
  TerminalModes modes;
  for (const auto& [bytes, session] : c.writes) modes.feed(bytes, session);
  EXPECT_EQ(modes.flags(), c.flags);
  EXPECT_EQ(modes.childFlags(), c.childFlags);
  EXPECT_EQ(modes.depth(), c.depth);
  EXPECT_EQ(modes.alternateScreen(), c.alternate);
}

const std::pair<std::string, bool> SESSION_PUSH{"\x1b[>29u", true};

INSTANTIATE_TEST_SUITE_P(
    Requests, TerminalModesTest,
    testing::Values(
        ModesCase{"SessionPush", {SESSION_PUSH}, 29, 0, 1},
        // vim: CSI = 1 ; 1 u then CSI = 0 ; 1 u change the flags in force without a push.
        ModesCase{"VimSetsFlags", {SESSION_PUSH, {"\x1b[=1;1u", false}}, 1, 1, 1},
        ModesCase{"VimTurnsThemOff", {SESSION_PUSH, {"\x1b[=1;1u", false}, {"\x1b[=0;1u", false}}, 0, 0, 1},
        ModesCase{"SetBitsAndClearBits", {SESSION_PUSH, {"\x1b[=2;2u", false}, {"\x1b[=8;3u", false}}, 23, 23, 1},
        ModesCase{"ChildPushAndPop", {SESSION_PUSH, {"\x1b[>1u", false}, {"\x1b[<u", false}}, 29, 0, 1},
        ModesCase{"PopBeyondTheStackResets", {SESSION_PUSH, {"\x1b[>1u\x1b[<5u", false}}, 0, 0, 0},
        // The alternate screen has its own stack: the main screen's flags are not in force there.
        ModesCase{"AlternateScreen", {SESSION_PUSH, {"\x1b[?1049h", false}}, 0, 0, 0, true},
        ModesCase{"AlternateScreenPush", {SESSION_PUSH, {"\x1b[?1049h\x1b[>1u", false}}, 1, 1, 1, true},
        ModesCase{"BackToMain", {SESSION_PUSH, {"\x1b[?1049h\x1b[>1u\x1b[?1049l", false}}, 29, 0, 1},
        ModesCase{"SplitAcrossWrites", {SESSION_PUSH, {"\x1b[", false}, {"=0", false}, {";1u", false}}, 0, 0, 1},
        ModesCase{"QueryChangesNothing", {SESSION_PUSH, {"\x1b[?u", false}}, 29, 0, 1},
        ModesCase{"ResetClearsAll",
                  {SESSION_PUSH,
                   {"\x1b[?1049h\x1b[>1u\x1b"
                    "c",
                    false}},
                  0,
                  0,
                  0}),
    [](const testing::TestParamInfo<ModesCase>& info) { return std::string(info.param.name); });

// Bracketed paste as the terminal has it, and as the child asked for it (the session's own
// request is not the child's).
TEST(TerminalModes, BracketedPaste) {
  TerminalModes modes;
  modes.feed("\x1b[?2004h", true);
  EXPECT_TRUE(modes.bracketedPaste());
  EXPECT_FALSE(modes.childBracketedPaste());
  modes.feed("\x1b[?1;2004h");
  EXPECT_TRUE(modes.childBracketedPaste());
  modes.feed("\x1b[?2004l");
  EXPECT_FALSE(modes.bracketedPaste());
  EXPECT_FALSE(modes.childBracketedPaste());
  modes.feed(
      "\x1b[?2004h\x1b"
      "c");
  EXPECT_FALSE(modes.childBracketedPaste());
}

TEST(TerminalModes, CursorRequestsCounted) {
  TerminalModes modes;
  modes.feed("\x1b[6n\x1b[?6nx\x1b[5n");
  modes.feed("\x1b[6n", true);
  EXPECT_EQ(modes.takeCursorRequests(), 2);
  EXPECT_EQ(modes.takeCursorRequests(), 0);
}

// DECSCUSR after a block: a block (1, 2) is a program's command mode; a bar, an underline or the
// terminal's default shape is not.
TEST(TerminalModes, BlockCursor) {
  const std::pair<const char*, bool> shapes[] = {{"\x1b[2 q", true}, {"\x1b[6 q", false}, {"\x1b[1 q", true},
                                                 {"\x1b[ q", false}, {"\x1b[4 q", false}, {"\x1b[0 q", false},
                                                 {"\x1b[6q", true}};  // no SP: no shape
  for (const auto& [bytes, block] : shapes) {
    TerminalModes modes;
    modes.feed("\x1b[2 q");
    modes.feed(bytes);
    EXPECT_EQ(modes.blockCursor(), block) << bytes + 1;
  }
}

// Stepped aside, the layout types nothing; the SwitchKey still switches.
TEST(FilterStepAside, KeysPassWhileSteppedAside) {
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setLayout(testLayout());
  filter.setStepAside(true);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"yz\x1by\x1b[20;2~"}, switches), "yz\x1by");
  EXPECT_EQ(switches, 1);
  filter.setStepAside(false);
  EXPECT_EQ(filterBytes(filter, {"y"}, switches), "z");
}

TEST(TerminalModes, CursorKeyMode) {
  TerminalModes modes;
  modes.feed("\x1b[?1h");
  EXPECT_TRUE(modes.applicationCursorKeys());
  modes.feed("\x1b[?25;1l");
  EXPECT_FALSE(modes.applicationCursorKeys());
}

// --alt=meta: Alt stays Alt for programs; the Alt levels come with AltGr, read through the
// base layout's third level (here ß on y's key).
// A cursor position report the child asked for is told from kitty's F3 with modifiers
// (ESC [ 1 ; m R; Caps Lock's bit never reaches a child), one report for each request.
TEST(FilterKitty, CursorReportDueIsNoF3) {
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(testLayout());
  filter.expectCursorReports(1);
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"\x1b[1;65R\x1b[1;65R"}, switches), "\x1b[1;65R\x1bOR");
}

TEST(FilterAltMode, MetaLeavesAltToPrograms) {
  KeyTable base = usBaseTable();
  base.keys[SLOT_Y].chars[KEYTYPE_ALT - 1] = 0xE1;  // ß
  KeyFilter filter(base, "xterm");
  filter.setAltMode(AltMode::META);
  filter.setLayout(testLayout());
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"y\x1by\x1b[27;3;121~\xc3\x9f"}, switches), "z\x1by\x1b[27;3;121~" + U_UMLAUT);
}

// A paste is never typed; it reaches the child between its markers only where the child asked
// for bracketed paste. flushEach: each read is taken as it stands (the relay's wait ran out).
struct PasteCase {
  const char* name;
  std::vector<std::string> reads;
  bool childAsked;
  bool flushEach;
  std::string expected;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class FilterPasteTest : public testing::TestWithParam<PasteCase> {};

TEST_P(FilterPasteTest, SendsTheChildTheseBytes) {
  const PasteCase& c = GetParam();
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setChildBracketedPaste(c.childAsked);
  filter.setLayout(testLayout());
  std::string out;
  for (const std::string& read : c.reads) {
    filter.push(read);
    EXPECT_EQ(filter.translate(out), FilterEvent::DONE);
    if (c.flushEach) {
      EXPECT_EQ(filter.flush(out), FilterEvent::DONE);
    }
  }
  EXPECT_EQ(filter.flush(out), FilterEvent::DONE);
  EXPECT_EQ(out, c.expected);
}

const std::string PASTE = "\x1b[200~yz\x1b[A\x1b\x1b[201~";

INSTANTIATE_TEST_SUITE_P(
    Paste, FilterPasteTest,
    testing::Values(
        PasteCase{"Asked", {PASTE + "y"}, true, false, PASTE + "z"},
        PasteCase{"NotAsked", {PASTE + "y"}, false, false, "yz\x1b[A\x1bz"},
        // The end marker in three reads, each taken as it stood at the relay's deadline.
        PasteCase{"EndInThreeReadsAsked", {"\x1b[200~y\x1b", "[20", "1~", "y"}, true, true, "\x1b[200~y\x1b[201~z"},
        PasteCase{"EndInThreeReadsNotAsked", {"\x1b[200~y\x1b", "[20", "1~", "y"}, false, true, "yz"},
        // What looked like the marker's start was pasted text after all.
        PasteCase{"MarkerStartThatWasText", {"\x1b[200~y\x1b[2", "0x\x1b[201~y"}, false, true, "y\x1b[20xz"},
        PasteCase{"SplitEverywhereNotAsked", {"\x1b[2", "00~y", "\x1b[20", "1", "~", "y"}, false, false, "yz"}),
    [](const testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

TEST(FilterPaste, LongPasteInSmallReadsPassesWhole) {
  std::string paste;
  for (int i = 0; i < (1 << 20) / 8; ++i) paste += "yz\x1b[A\x03\xc3\xbc";  // 1 MiB
  std::vector<std::string> reads;
  const std::string input = "\x1b[200~" + paste + "\x1b[201~y";
  for (std::size_t at = 0; at < input.size(); at += 4093) reads.push_back(input.substr(at, 4093));
  KeyFilter filter(usBaseTable(), "xterm");
  filter.setChildBracketedPaste(true);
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
  const std::vector<KeyStroke> keys = decodeKeyBytes("\x1b[33~", "linux");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, 0x5C);  // Shift+F9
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

LayoutSnapshot unicodeLayout(std::uint8_t qCapsLock = CAPSLOCK_LEVELS_1_2) {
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
  filter.setChildBracketedPaste(true);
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
        UnicodeCase{"KittyCapsLevels12", {"\x1b[113;65u\x1b[57449;67u\x1b[113;67u"}, "Йы", Recognition::KITTY}),
    [](const testing::TestParamInfo<UnicodeCase>& info) { return std::string(info.param.name); });

TEST(UnicodeFilter, CapsLockOnAllLevelsStillSwapsAlt) {
  KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
  filter.setLayout(unicodeLayout(1));
  int switches = 0;
  EXPECT_EQ(filterBytes(filter, {"\x1b[113;65u\x1b[57449;67u\x1b[113;67u"}, switches), "ЙЫ");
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
