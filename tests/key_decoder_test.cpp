// Terminal key bytes to PC key records, and the cursor report found among them.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Short names that let the rows combine modifiers, as in CTRL | ALT. The key bytes do not say
// which Shift was held, and the rows expect the left one.
constexpr std::uint16_t SHIFT = STATE_LEFT_SHIFT;
constexpr std::uint16_t CTRL = STATE_CTRL;
constexpr std::uint16_t ALT = STATE_ALT;

// One byte sequence and the single PC record it has to become. The rows are filled by position, so
// the order of the members matters.
struct KeyCase {
  const char* name;
  std::string bytes;
  // The character in code page 850; 0x00 for function keys and Alt+letter, 0xE0 for cursor keys.
  // Capital O acute is 0xE0 as well, so only the scan code tells it from an arrow: 0x00 for the
  // letter, 0x48 for Up.
  std::uint8_t ch;
  // Modifiers change the scan code of a function key: F1 is 0x3B, with Shift 0x54, with Ctrl 0x5E,
  // with Alt 0x68. Where several are held, Alt goes before Ctrl and Ctrl before Shift:
  // Ctrl+Shift+F5 has the Ctrl code 0x62, Ctrl+Alt+F12 the Alt code 0x8C. The state still names
  // all the modifiers.
  std::uint8_t scan;
  std::uint16_t state;
};

// Prints the name instead of the raw bytes, which hold control codes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTableTest : public testing::TestWithParam<KeyCase> {};

// The count is asserted first, because the checks after it index keys[0]. It also catches a
// sequence that falls apart into several keys, such as an Esc followed by its letters.
TEST_P(KeyTableTest, DecodesToOnePcRecord) {
  const KeyCase& c = GetParam();
  const std::vector<KeyStroke> keys = decodeKeyBytes(c.bytes);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].charByte, c.ch);
  EXPECT_EQ(keys[0].scan, c.scan);
  EXPECT_EQ(keys[0].shiftState, c.state);
}

// Byte sequences as xterm sends them.
INSTANTIATE_TEST_SUITE_P(
    Xterm, KeyTableTest,
    testing::Values(
        KeyCase{"q", "q", 'q', 0x10, 0}, KeyCase{"Q", "Q", 'Q', 0x10, SHIFT}, KeyCase{"one", "1", '1', 0x02, 0},
        KeyCase{"exclamation", "!", '!', 0x02, SHIFT}, KeyCase{"space", " ", 0x20, 0x39, 0},
        KeyCase{"backslash", "\\", '\\', 0x2B, 0}, KeyCase{"e_acute", "\xC3\xA9", 0x82, 0x00, 0},
        KeyCase{"capital_o_acute", "\xC3\x93", 0xE0, 0x00, 0}, KeyCase{"enter", "\r", 0x0D, 0x1C, 0},
        KeyCase{"tab", "\t", 0x09, 0x0F, 0}, KeyCase{"backspace", "\x7F", 0x08, 0x0E, 0},
        KeyCase{"shift_tab", "\x1B[Z", 0x00, 0x0F, SHIFT}, KeyCase{"up", "\x1B[A", 0xE0, 0x48, 0},
        KeyCase{"up_application", "\x1BOA", 0xE0, 0x48, 0}, KeyCase{"down", "\x1B[B", 0xE0, 0x50, 0},
        KeyCase{"left", "\x1B[D", 0xE0, 0x4B, 0}, KeyCase{"right", "\x1B[C", 0xE0, 0x4D, 0},
        KeyCase{"home", "\x1B[H", 0xE0, 0x47, 0}, KeyCase{"home_as_find", "\x1B[1~", 0xE0, 0x47, 0},
        KeyCase{"end", "\x1B[F", 0xE0, 0x4F, 0}, KeyCase{"end_as_select", "\x1B[4~", 0xE0, 0x4F, 0},
        KeyCase{"page_up", "\x1B[5~", 0xE0, 0x49, 0}, KeyCase{"page_down", "\x1B[6~", 0xE0, 0x51, 0},
        KeyCase{"insert", "\x1B[2~", 0xE0, 0x52, 0}, KeyCase{"delete", "\x1B[3~", 0xE0, 0x53, 0},
        KeyCase{"f1", "\x1BOP", 0x00, 0x3B, 0}, KeyCase{"f5", "\x1B[15~", 0x00, 0x3F, 0},
        KeyCase{"f10", "\x1B[21~", 0x00, 0x44, 0}, KeyCase{"f11", "\x1B[23~", 0x00, 0x85, 0},
        KeyCase{"f12", "\x1B[24~", 0x00, 0x86, 0}, KeyCase{"shift_f1", "\x1B[1;2P", 0x00, 0x54, SHIFT},
        KeyCase{"shift_f10", "\x1B[21;2~", 0x00, 0x5D, SHIFT}, KeyCase{"shift_f12", "\x1B[24;2~", 0x00, 0x88, SHIFT},
        KeyCase{"ctrl_f1", "\x1B[1;5P", 0x00, 0x5E, CTRL}, KeyCase{"ctrl_f11", "\x1B[23;5~", 0x00, 0x89, CTRL},
        KeyCase{"ctrl_shift_f5", "\x1B[15;6~", 0x00, 0x62, CTRL | SHIFT},
        KeyCase{"alt_f1", "\x1B[1;3P", 0x00, 0x68, ALT}, KeyCase{"alt_f12", "\x1B[24;3~", 0x00, 0x8C, ALT},
        KeyCase{"alt_shift_f2", "\x1B[1;4Q", 0x00, 0x69, ALT | SHIFT},
        KeyCase{"ctrl_alt_f12", "\x1B[24;7~", 0x00, 0x8C, CTRL | ALT},
        KeyCase{"ctrl_alt_shift_f3", "\x1B[1;8R", 0x00, 0x6A, CTRL | ALT | SHIFT},
        KeyCase{"ctrl_a", "\x01", 0x01, 0x1E, CTRL}, KeyCase{"ctrl_z", "\x1A", 0x1A, 0x2C, CTRL},
        KeyCase{"alt_x", "\x1Bx", 0x00, 0x2D, ALT}, KeyCase{"alt_shift_x", "\x1BX", 0x00, 0x2D, ALT | SHIFT}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Function keys as each terminal sends them. The byte strings are those of the terminal's
// terminfo entry (infocmp -x) and of its documented conventions; where a terminal sends the same
// bytes for two combinations, the row expects the plain key (docs/TERMINALS.md).
struct TerminalKeyCase {
  // Names the key, and after "_and_" the other combinations for which the terminal sends the same
  // bytes. It becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // The terminfo name given to the decoder. It decides what a sequence means: ESC [ 25 ~ is
  // Shift+F3 in the rxvt-unicode and linux rows.
  const char* terminal;
  std::string bytes;
  // There is no member for the character byte: the test works it out from this code.
  std::uint8_t scan;
  std::uint16_t state;
};

void PrintTo(const TerminalKeyCase& c, std::ostream* os) { *os << c.terminal << " " << c.name; }

class TerminalKeyTest : public testing::TestWithParam<TerminalKeyCase> {};

// Differs from the xterm table in that the terminal type is passed to the decoder, so the same
// bytes can be checked under several types.
TEST_P(TerminalKeyTest, DecodesToThePcFunctionKey) {
  const TerminalKeyCase& c = GetParam();
  const std::vector<KeyStroke> keys = decodeKeyBytes(c.bytes, c.terminal);
  ASSERT_EQ(keys.size(), 1u);
  // Home (0x47) and End (0x4F) are the only cursor keys in these tables and carry 0xE0; the
  // function keys carry 0. A row for another cursor key would need its scan code added here.
  EXPECT_EQ(keys[0].charByte, c.scan == 0x47 || c.scan == 0x4F ? 0xE0 : 0x00);
  EXPECT_EQ(keys[0].scan, c.scan);
  EXPECT_EQ(keys[0].shiftState, c.state);
}

// Builds the test name from terminal and key: rxvt-unicode and f1 give rxvt_unicode_f1. The
// terminal has to be in it, since gtest wants unique names within a suite and shift_f5 appears for
// both rxvt-unicode and rxvt-unicode-256color.
std::string terminalKeyName(const testing::TestParamInfo<TerminalKeyCase>& info) {
  std::string name = std::string(info.param.terminal) + "_" + info.param.name;
  // gtest allows no hyphen in the name of a parameterized test.
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

// rxvt-unicode: F1..F12 as ESC [ 11 ~ .. ESC [ 24 ~; Shift+Fn sends F(n+10), the VT220 keys
// F13..F20 (terminfo kf13..kf20), so Shift+F1 and Shift+F2 are F11 and F12; Shift+F11/F12 end in
// $, Ctrl in ^, Ctrl+Shift in @ (F11, F12) or ^ on the Shift code; Alt is an ESC in front.
INSTANTIATE_TEST_SUITE_P(
    RxvtUnicode, TerminalKeyTest,
    testing::Values(TerminalKeyCase{"f1", "rxvt-unicode", "\x1B[11~", 0x3B, 0},
                    TerminalKeyCase{"f2", "rxvt-unicode", "\x1B[12~", 0x3C, 0},
                    TerminalKeyCase{"f4", "rxvt-unicode", "\x1B[14~", 0x3E, 0},
                    TerminalKeyCase{"f5", "rxvt-unicode", "\x1B[15~", 0x3F, 0},
                    TerminalKeyCase{"f6", "rxvt-unicode", "\x1B[17~", 0x40, 0},
                    TerminalKeyCase{"f10", "rxvt-unicode", "\x1B[21~", 0x44, 0},
                    TerminalKeyCase{"f11_and_shift_f1", "rxvt-unicode", "\x1B[23~", 0x85, 0},
                    TerminalKeyCase{"f12_and_shift_f2", "rxvt-unicode", "\x1B[24~", 0x86, 0},
                    TerminalKeyCase{"shift_f3", "rxvt-unicode", "\x1B[25~", 0x56, SHIFT},
                    TerminalKeyCase{"shift_f4", "rxvt-unicode", "\x1B[26~", 0x57, SHIFT},
                    TerminalKeyCase{"shift_f5", "rxvt-unicode", "\x1B[28~", 0x58, SHIFT},
                    TerminalKeyCase{"shift_f6", "rxvt-unicode", "\x1B[29~", 0x59, SHIFT},
                    TerminalKeyCase{"shift_f7", "rxvt-unicode", "\x1B[31~", 0x5A, SHIFT},
                    TerminalKeyCase{"shift_f8", "rxvt-unicode", "\x1B[32~", 0x5B, SHIFT},
                    TerminalKeyCase{"shift_f9", "rxvt-unicode", "\x1B[33~", 0x5C, SHIFT},
                    TerminalKeyCase{"shift_f10", "rxvt-unicode", "\x1B[34~", 0x5D, SHIFT},
                    TerminalKeyCase{"shift_f11", "rxvt-unicode", "\x1B[23$", 0x87, SHIFT},
                    TerminalKeyCase{"shift_f12", "rxvt-unicode", "\x1B[24$", 0x88, SHIFT},
                    TerminalKeyCase{"ctrl_f1", "rxvt-unicode", "\x1B[11^", 0x5E, CTRL},
                    TerminalKeyCase{"ctrl_f5", "rxvt-unicode", "\x1B[15^", 0x62, CTRL},
                    TerminalKeyCase{"ctrl_f10", "rxvt-unicode", "\x1B[21^", 0x67, CTRL},
                    TerminalKeyCase{"ctrl_f12", "rxvt-unicode", "\x1B[24^", 0x8A, CTRL},
                    TerminalKeyCase{"ctrl_f11_and_ctrl_shift_f1", "rxvt-unicode", "\x1B[23^", 0x89, CTRL},
                    TerminalKeyCase{"ctrl_shift_f5", "rxvt-unicode", "\x1B[28^", 0x62, CTRL | SHIFT},
                    TerminalKeyCase{"ctrl_shift_f11", "rxvt-unicode", "\x1B[23@", 0x89, CTRL | SHIFT},
                    TerminalKeyCase{"ctrl_shift_f12", "rxvt-unicode", "\x1B[24@", 0x8A, CTRL | SHIFT},
                    TerminalKeyCase{"alt_f5", "rxvt-unicode", "\x1B\x1B[15~", 0x6C, ALT},
                    TerminalKeyCase{"alt_shift_f9", "rxvt-unicode", "\x1B\x1B[33~", 0x70, ALT | SHIFT},
                    TerminalKeyCase{"alt_ctrl_f5", "rxvt-unicode", "\x1B\x1B[15^", 0x6C, ALT | CTRL},
                    TerminalKeyCase{"alt_shift_f12", "rxvt-unicode", "\x1B\x1B[24$", 0x8C, ALT | SHIFT},
                    TerminalKeyCase{"home", "rxvt-unicode", "\x1B[7~", 0x47, 0},
                    TerminalKeyCase{"end", "rxvt-unicode", "\x1B[8~", 0x4F, 0},
                    TerminalKeyCase{"shift_f5", "rxvt-unicode-256color", "\x1B[28~", 0x58, SHIFT},
                    TerminalKeyCase{"ctrl_f5", "rxvt-unicode-256color", "\x1B[15^", 0x62, CTRL},
                    TerminalKeyCase{"ctrl_shift_f12", "rxvt-unicode-256color", "\x1B[24@", 0x8A, CTRL | SHIFT}),
    terminalKeyName);

// The Linux console with the kernel's default keymap (the strings of F1..F20, Shift+F1..F10 as
// F11..F20, Shift+F11/F12 as F11/F12, Ctrl+Fn as Fn; Alt+Fn switches consoles and sends nothing).
INSTANTIATE_TEST_SUITE_P(
    LinuxConsole, TerminalKeyTest,
    testing::Values(
        TerminalKeyCase{"f1_and_ctrl_f1", "linux", "\x1B[[A", 0x3B, 0},
        TerminalKeyCase{"f2", "linux", "\x1B[[B", 0x3C, 0}, TerminalKeyCase{"f3", "linux", "\x1B[[C", 0x3D, 0},
        TerminalKeyCase{"f4", "linux", "\x1B[[D", 0x3E, 0},
        TerminalKeyCase{"f5_and_ctrl_f5", "linux", "\x1B[[E", 0x3F, 0},
        TerminalKeyCase{"f6", "linux", "\x1B[17~", 0x40, 0}, TerminalKeyCase{"f9", "linux", "\x1B[20~", 0x43, 0},
        TerminalKeyCase{"f10", "linux", "\x1B[21~", 0x44, 0},
        TerminalKeyCase{"f11_and_shift_f1_and_shift_f11", "linux", "\x1B[23~", 0x85, 0},
        TerminalKeyCase{"f12_and_shift_f2_and_shift_f12", "linux", "\x1B[24~", 0x86, 0},
        TerminalKeyCase{"shift_f3", "linux", "\x1B[25~", 0x56, SHIFT},
        TerminalKeyCase{"shift_f4", "linux", "\x1B[26~", 0x57, SHIFT},
        TerminalKeyCase{"shift_f5", "linux", "\x1B[28~", 0x58, SHIFT},
        TerminalKeyCase{"shift_f6", "linux", "\x1B[29~", 0x59, SHIFT},
        TerminalKeyCase{"shift_f7", "linux", "\x1B[31~", 0x5A, SHIFT},
        TerminalKeyCase{"shift_f8", "linux", "\x1B[32~", 0x5B, SHIFT},
        TerminalKeyCase{"shift_f9", "linux", "\x1B[33~", 0x5C, SHIFT},
        TerminalKeyCase{"shift_f10", "linux", "\x1B[34~", 0x5D, SHIFT},
        TerminalKeyCase{"home", "linux", "\x1B[1~", 0x47, 0}, TerminalKeyCase{"end", "linux", "\x1B[4~", 0x4F, 0}),
    terminalKeyName);

// tmux (xterm-keys, on by default) sends xterm's forms whatever the outer terminal; the bytes
// below are what tmux 3.3 wrote into a pane for send-keys F1 S-F1 S-F9 C-F5 M-F12 C-S-F3 C-M-F12.
INSTANTIATE_TEST_SUITE_P(
    Tmux, TerminalKeyTest,
    testing::Values(TerminalKeyCase{"f1", "tmux-256color", "\x1BOP", 0x3B, 0},
                    TerminalKeyCase{"f5", "tmux-256color", "\x1B[15~", 0x3F, 0},
                    TerminalKeyCase{"f12", "tmux-256color", "\x1B[24~", 0x86, 0},
                    TerminalKeyCase{"shift_f1", "tmux-256color", "\x1B[1;2P", 0x54, SHIFT},
                    TerminalKeyCase{"shift_f9", "tmux-256color", "\x1B[20;2~", 0x5C, SHIFT},
                    TerminalKeyCase{"shift_f12", "tmux-256color", "\x1B[24;2~", 0x88, SHIFT},
                    TerminalKeyCase{"ctrl_f5", "tmux-256color", "\x1B[15;5~", 0x62, CTRL},
                    TerminalKeyCase{"alt_f12", "tmux-256color", "\x1B[24;3~", 0x8C, ALT},
                    TerminalKeyCase{"ctrl_shift_f3", "tmux-256color", "\x1B[1;6R", 0x60, CTRL | SHIFT},
                    TerminalKeyCase{"ctrl_alt_f12", "tmux-256color", "\x1B[24;7~", 0x8C, CTRL | ALT},
                    TerminalKeyCase{"alt_shift_f3", "tmux-256color", "\x1B[1;4R", 0x6A, ALT | SHIFT},
                    TerminalKeyCase{"shift_f9", "tmux", "\x1B[20;2~", 0x5C, SHIFT},
                    TerminalKeyCase{"ctrl_f1", "tmux", "\x1B[1;5P", 0x5E, CTRL},
                    TerminalKeyCase{"home", "tmux-256color", "\x1B[1~", 0x47, 0},
                    TerminalKeyCase{"end", "tmux-256color", "\x1B[4~", 0x4F, 0}),
    terminalKeyName);

// screen sends its own terminfo's strings for F1..F12 (kf1..kf12) and passes the keys it does not
// know, the modified ones, as the outer terminal sent them: xterm's, rxvt-unicode's, the console's.
INSTANTIATE_TEST_SUITE_P(Screen, TerminalKeyTest,
                         testing::Values(TerminalKeyCase{"f1", "screen", "\x1BOP", 0x3B, 0},
                                         TerminalKeyCase{"f4", "screen", "\x1BOS", 0x3E, 0},
                                         TerminalKeyCase{"f5", "screen", "\x1B[15~", 0x3F, 0},
                                         TerminalKeyCase{"f11", "screen", "\x1B[23~", 0x85, 0},
                                         TerminalKeyCase{"f12", "screen", "\x1B[24~", 0x86, 0},
                                         TerminalKeyCase{"xterm_shift_f1", "screen", "\x1B[1;2P", 0x54, SHIFT},
                                         TerminalKeyCase{"xterm_shift_f9", "screen", "\x1B[20;2~", 0x5C, SHIFT},
                                         TerminalKeyCase{"xterm_ctrl_alt_f12", "screen", "\x1B[24;7~", 0x8C,
                                                         CTRL | ALT},
                                         TerminalKeyCase{"rxvt_shift_f9", "screen", "\x1B[33~", 0x5C, SHIFT},
                                         TerminalKeyCase{"rxvt_ctrl_f5", "screen", "\x1B[15^", 0x62, CTRL},
                                         TerminalKeyCase{"rxvt_shift_f12", "screen-256color", "\x1B[24$", 0x88, SHIFT},
                                         TerminalKeyCase{"home", "screen", "\x1B[1~", 0x47, 0}),
                         terminalKeyName);

// xterm's terminfo numbers its modified keys F13..F63 (F13 = Shift+F1, F25 = Ctrl+F1, ...):
// each numbered key stands for the key and modifiers that its bytes carry.
TEST(KeyDecoderTest, XtermNumberedKeysAreTheirModifiedKeys) {
  // The table is indexed by the terminfo number of the key and gives the physical key with its
  // modifiers.
  const FunctionKeyTable table = loadFunctionKeyTable("xterm");
  // The order is that of xterm's numbering: twelve numbers for each entry, beginning at F13.
  const int groups[] = {FUNCTION_SHIFT, FUNCTION_CTRL, FUNCTION_CTRL | FUNCTION_SHIFT, FUNCTION_ALT,
                        FUNCTION_ALT | FUNCTION_SHIFT};
  // 51 numbers: four full groups of twelve and the first three keys of the Alt+Shift group.
  for (int number = 13; number <= 63; ++number) {
    SCOPED_TRACE(number);
    // F13 gives 12 % 12 + 1 = 1 in group 0, Shift+F1. F29 gives 28 % 12 + 1 = 5 in group 16 / 12 =
    // 1, Ctrl+F5. F63 gives 62 % 12 + 1 = 3 in group 50 / 12 = 4, Alt+Shift+F3.
    EXPECT_EQ(table[number], (FunctionKey{(number - 1) % 12 + 1, groups[(number - 13) / 12]}));
  }
  // rxvt-unicode's numbered keys are the VT220's: F13..F20 are Shift+F3..F10.
  const FunctionKeyTable rxvt = loadFunctionKeyTable("rxvt-unicode");
  // The same number is Shift+F1 for xterm, so a table loaded for one terminal cannot serve the
  // other.
  EXPECT_EQ(rxvt[13], (FunctionKey{3, FUNCTION_SHIFT}));
  EXPECT_EQ(rxvt[20], (FunctionKey{10, FUNCTION_SHIFT}));
  // A number past the last one in use holds an empty FunctionKey.
  EXPECT_EQ(rxvt[21], FunctionKey{});
}

// A sequence cut anywhere still waits for its end, rxvt's $ and ^ finals included.
TEST(KeyDecoderTest, RxvtKeysSplitAcrossReads) {
  // One sequence for each final byte that rxvt-unicode uses here: $, ^, @ and ~.
  for (const char* sequence : {"\x1B[24$", "\x1B[15^", "\x1B[23@", "\x1B[28~"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
    // The sequence decoded in one piece serves as the reference for the split one.
    const std::vector<KeyStroke> whole = decodeKeyBytes(sequence, "rxvt-unicode");
    ASSERT_EQ(whole.size(), 1u);
    KeyDecoder decoder("rxvt-unicode");
    KeyStroke key;
    // Looking at at[1] stops the loop one byte early, so the final byte is left for the push
    // below. For ESC [ 24 $ the loop pushes four bytes, and after each of them the decoder has to
    // ask for more.
    for (const char* at = sequence; at[1] != '\0'; ++at) {
      decoder.push(std::string_view(at, 1));
      ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::AGAIN);
    }
    // The final byte alone completes the key; the wait is not declared over, so no timeout is
    // needed for it.
    decoder.push(std::string_view(sequence + std::strlen(sequence) - 1, 1));
    ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::KEY);
    EXPECT_EQ(key.scan, whole[0].scan);
    EXPECT_EQ(key.shiftState, whole[0].shiftState);
  }
}

// The sequences of other terminals reach the same records.
TEST(KeyDecoderTest, OtherTerminalTypes) {
  // Only the scan code is compared, since character byte and state are covered by the tables
  // above.
  struct Case {
    const char* terminal;
    std::string bytes;
    std::uint8_t scan;
  };
  // The last row uses a terminal type that terminfo does not know: the decoder still has to start
  // and read the common form of Up.
  const Case cases[] = {
      {"tmux-256color", "\x1B[1~", 0x47}, {"tmux-256color", "\x1B[4~", 0x4F},   {"linux", "\x1B[[A", 0x3B},
      {"linux", "\x1B[[E", 0x3F},         {"no-such-terminal", "\x1B[A", 0x48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal + std::string(" ") + c.bytes.substr(1));
    const std::vector<KeyStroke> keys = decodeKeyBytes(c.bytes, c.terminal);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].scan, c.scan);
  }
}

// A terminal in another character set sends a typed character as its byte there.
TEST(KeyDecoderTest, CharactersInTheTerminalsCharacterSet) {
  // Expects the character bytes of the keys in order. A character that code page 850 lacks leaves
  // no entry, so the list can be shorter than the input.
  struct Case {
    const char* codeset;
    std::string bytes;
    std::vector<std::uint8_t> characters;
  };
  // The same byte means different things by character set: E9 is é in the ISO sets and nothing in
  // ANSI_X3.4-1968, the name glibc gives to ASCII. The last two rows mix in keys, which appear by
  // their character byte: 0x00 for Ctrl+F5 and 0xE0 for Up.
  const Case cases[] = {
      {"ISO-8859-1", "\xE9z\xFC", {0x82, 'z', 0x81}},  // é z ü
      {"ISO-8859-15", "\xA4\xE9", {0x82}},             // € (none in code page 850) é
      {"KOI8-R", "\xC1z", {'z'}},                      // а (Cyrillic, none) z
      {"ANSI_X3.4-1968", "\xE9z", {'z'}},              // no character of the set
      {"ISO-8859-1", "\x1B[15^\xE9", {0x00, 0x82}},    // Ctrl+F5 (rxvt), é
      {"ISO-8859-1",
       "\x9B"
       "A",
       {0xE0}},  // CSI as one byte: Up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset + (" " + testing::PrintToString(c.bytes)));
    std::vector<std::uint8_t> characters;
    // The terminal type stays rxvt-unicode for all rows, so that ESC [ 15 ^ is known as Ctrl+F5
    // and only the character set varies.
    for (const KeyStroke& key : decodeKeyBytes(c.bytes, "rxvt-unicode", c.codeset)) characters.push_back(key.charByte);
    EXPECT_EQ(characters, c.characters);
  }
}

// Feeds ESC [ 15 ; 5 ~ in seven parts. Each beginning could be a key by itself or broken input,
// ESC [ being Alt+[ for example, so the decoder has to hold it back until the ~ arrives.
TEST(KeyDecoderTest, SequenceSplitAcrossReadsWaitsForItsEnd) {
  KeyDecoder decoder("xterm");
  KeyStroke key;
  for (const char* part : {"\x1B", "[", "1", "5", ";", "5"}) {
    decoder.push(part);
    ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::AGAIN) << part;
  }
  decoder.push("~");
  ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::KEY);
  EXPECT_EQ(key.scan, 0x62);  // Ctrl+F5
  // NONE, not AGAIN: the key used up its bytes and the decoder waits for nothing more.
  EXPECT_EQ(decoder.next(key, false), KeyDecoder::Result::NONE);
}

// An ESC may be the Esc key or the start of a sequence, and only time tells which. The second
// argument of next says that the time is up.
TEST(KeyDecoderTest, LoneEscIsEscOnceTheWaitIsOver) {
  KeyDecoder decoder("xterm");
  KeyStroke key;
  decoder.push("\x1B");
  // The caller needs a wait above zero, or it would declare an ESC lone before the rest of a
  // sequence could arrive.
  EXPECT_GT(decoder.waitMilliseconds(), 0);
  ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::AGAIN);
  // Nothing is pushed between the two calls, so this also shows that AGAIN left the ESC in the
  // decoder.
  ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::KEY);
  EXPECT_EQ(key.charByte, 0x1B);
  EXPECT_EQ(key.scan, 0x01);
  EXPECT_EQ(key.shiftState, 0);
}

// C3 BC is ü, 0x81 in code page 850. The first byte alone has to wait; decoded too early it would
// be malformed and the character lost.
TEST(KeyDecoderTest, Utf8CharacterSplitAcrossReads) {
  KeyDecoder decoder("xterm");
  KeyStroke key;
  decoder.push("\xC3");
  ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::AGAIN);
  decoder.push("\xBC");  // ü
  ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::KEY);
  EXPECT_EQ(key.charByte, 0x81);
  // As for é in the xterm table, a character outside ASCII comes with scan code 0.
  EXPECT_EQ(key.scan, 0x00);
}

TEST(KeyDecoderTest, CharactersOutsideCodePage850AreDropped) {
  // Euro sign, check mark, an emoji (four bytes), between two letters.
  const std::vector<KeyStroke> keys = decodeKeyBytes("a\xE2\x82\xAC\xE2\x9C\x93\xF0\x9F\x98\x80z");
  // Exactly two: a dropped character leaves no empty record and no question mark, and its bytes do
  // not spill into the letter that follows.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].charByte, 'a');
  EXPECT_EQ(keys[1].charByte, 'z');
}

TEST(KeyDecoderTest, SeveralKeysInOneReadComeInOrder) {
  // The ESC at the end has nothing behind it and still comes out as a key, so decodeKeyBytes
  // treats the end of its input as the end of the wait.
  const std::vector<KeyStroke> keys = decodeKeyBytes("y\x1B[B\r\x1B");
  ASSERT_EQ(keys.size(), 4u);
  // Y, Down, Enter and Esc.
  const std::uint8_t scans[] = {0x15, 0x50, 0x1C, 0x01};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].scan, scans[i]) << i;
}

// More keys in one read than libtermkey's buffer holds all come through, in order.
TEST(KeyDecoderTest, ManyKeysInOneReadAreAllKept) {
  std::string typed;
  // The letters run through the alphabet, so a key lost or swapped changes the letters after it;
  // the size check catches keys lost at the end.
  for (int i = 0; i < 600; ++i) typed += static_cast<char>('a' + i % 26);
  const std::vector<KeyStroke> keys = decodeKeyBytes(typed);
  ASSERT_EQ(keys.size(), typed.size());
  for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i].charByte, static_cast<std::uint8_t>(typed[i])) << i;
}

// After any bytes at all the decoder has to come to rest and then read the next key normally.
TEST(KeyDecoderTest, MalformedInputNeverStopsDecoding) {
  std::string junk;
  // Every byte value once, NUL included, which a std::string can hold.
  for (int b = 0; b < 256; ++b) junk += static_cast<char>(b);
  // A number too large for an integer, far more parameters than a key has, and then two string
  // introducers, ESC P and ESC ], that are never closed.
  junk += "\x1B[999999999999999999~\x1B[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;P\x1BP\x1B]";
  KeyDecoder decoder("xterm");
  decoder.push(junk);
  KeyStroke key;
  // Takes keys until the decoder reports something other than KEY. What the junk decodes to does
  // not matter here.
  while (decoder.next(key, true) == KeyDecoder::Result::KEY) {
  }
  // The junk ended in ESC ], so the k would disappear if the decoder still counted itself inside a
  // string.
  decoder.push("k");
  ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::KEY);
  EXPECT_EQ(key.charByte, 'k');
}

// A report is ESC [ row ; column R. Xterm's modified F3 has the same shape: the table above reads
// ESC [ 1 ; 8 R as Ctrl+Alt+Shift+F3, so the bytes alone do not tell the two apart.
TEST(CursorReportTest, FoundAmongOtherBytes) {
  struct Case {
    std::string bytes;
    CursorReport::Found found;
    // Offset of the ESC, for a partial report as well: in "x" and ESC it is 1, so the x before it
    // is not part of what may become a report.
    std::size_t start;
    // Runs from the ESC through the R. In ab ESC [ 3 ; 1 R c the report starts at 2 and takes 6
    // bytes, which leaves ab and c as typed input.
    std::size_t length;
    int row;
    int column;
  };
  // A partial row is the beginning of a report that further bytes could complete. A finished
  // sequence with another final, an empty row number or a number of seven digits is NONE, so a
  // caller does not wait for bytes that would not help.
  const Case cases[] = {
      {"\x1B[12;40R", CursorReport::COMPLETE, 0, 8, 12, 40},
      {"ab\x1B[3;1Rc", CursorReport::COMPLETE, 2, 6, 3, 1},
      {"\x1B[A\x1B[25;80R", CursorReport::COMPLETE, 3, 8, 25, 80},
      {"x\x1B", CursorReport::PARTIAL, 1, 0, 0, 0},
      {"\x1B[", CursorReport::PARTIAL, 0, 0, 0, 0},
      {"\x1B[3;", CursorReport::PARTIAL, 0, 0, 0, 0},
      {"\x1B[3;17", CursorReport::PARTIAL, 0, 0, 0, 0},
      {"\x1B[A", CursorReport::NONE, 0, 0, 0, 0},
      {"\x1B[1;5P", CursorReport::NONE, 0, 0, 0, 0},
      {"\x1B[;5R", CursorReport::NONE, 0, 0, 0, 0},
      {"\x1B[1234567;1R", CursorReport::NONE, 0, 0, 0, 0},
      {"plain", CursorReport::NONE, 0, 0, 0, 0},
      {"\x1B[A\xE7", CursorReport::NONE, 0, 0, 0, 0},  // a character cut off is no report
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const CursorReport report = findCursorReport(c.bytes);
    EXPECT_EQ(report.found, c.found);
    // Without a report the other members are not checked, so their zeros in these rows demand
    // nothing.
    if (c.found == CursorReport::NONE) continue;
    EXPECT_EQ(report.start, c.start);
    // A partial report has only a start; length, row and column are checked once the R is there.
    if (c.found != CursorReport::COMPLETE) continue;
    EXPECT_EQ(report.length, c.length);
    EXPECT_EQ(report.row, c.row);
    EXPECT_EQ(report.column, c.column);
  }
}

}  // namespace
