// Terminal input cut into tokens, one row per case: the tokens of the input given in one read,
// and then the same input given byte by byte must come out as the same tokens (the pieces of one
// long string or one paste's text joined).
#include "terminal/input_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A token as the tests compare it: its kind and its own copy of the bytes. The tokenizer returns
// only a kind and a length, so tokensOf copies the bytes out before it erases them from its
// buffer. Equality takes in both members: the right cut with the wrong kind still fails.
struct Piece {
  TokenKind kind;
  std::string bytes;
  bool operator==(const Piece&) const = default;
};

// gtest finds this overload by the type of its argument and uses it in failure messages. The
// number after \x is decimal, since std::to_string writes it: ESC shows as \x27 and 0x9B as \x155.
void PrintTo(const Piece& p, std::ostream* os) {
  *os << static_cast<int>(p.kind) << ":";
  // Unsigned, so that bytes from 0x80 up stay positive: where char is signed, 0x9B would print as
  // -101.
  for (unsigned char c : p.bytes)
    *os << (c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c));
}

// A string piece that ends with its terminator (BEL or ST) is the string's last.
bool terminated(const std::string& piece) { return piece.ends_with('\x07') || piece.ends_with("\x1b\\"); }

// The tokens of reads as they come; atEnd after the last read. Pieces of one string or of one
// paste's text are joined, as a reader that passes them on sees no difference.
std::vector<Piece> tokensOf(const std::vector<std::string>& reads, bool atEnd, InputSyntax syntax = {}) {
  // One tokenizer serves the whole list of reads, because it carries state from call to call, such
  // as being inside a paste.
  InputTokenizer tokenizer(syntax);
  std::vector<Piece> pieces;
  // Bytes read but not yet cut into a token. An INCOMPLETE result leaves them here, and the next
  // read is appended behind them.
  std::string held;
  for (std::size_t r = 0; r < reads.size(); ++r) {
    held += reads[r];
    // Only the last read can be the end. Before it, a lone ESC or half a UTF-8 character has to
    // wait, as more bytes may follow.
    const bool end = atEnd && r + 1 == reads.size();
    for (;;) {
      // INCOMPLETE is the one way out of this loop, so the tokenizer has to return it for an empty
      // buffer too.
      const InputToken token = tokenizer.next(held, end);
      if (token.kind == TokenKind::INCOMPLETE) break;
      // Held shrinks by the token's length alone, so a token has to take at least one byte for the
      // loop to move on.
      EXPECT_GT(token.length, 0u);
      const std::string bytes = held.substr(0, token.length);
      held.erase(0, token.length);
      // The terminator is looked for in the bytes joined so far, so an ST whose ESC and backslash
      // came in different pieces still closes its string. Without that check two strings in a row
      // would merge: in OscByBelAndSt the BEL ends the first, and the second ESC ] starts a new
      // piece.
      const bool joins = (token.kind == TokenKind::STRING || token.kind == TokenKind::PASTE_TEXT) && !pieces.empty() &&
                         pieces.back().kind == token.kind && !terminated(pieces.back().bytes);
      if (joins) {
        pieces.back().bytes += bytes;
      } else {
        pieces.push_back({token.kind, bytes});
      }
    }
  }
  // What is left over becomes a last piece, so a row can demand that bytes wait: CutUtf8Waits
  // expects E2 82 here. Where a row expects no INCOMPLETE piece, bytes left behind make it fail.
  if (!held.empty()) pieces.push_back({TokenKind::INCOMPLETE, held});
  return pieces;
}

// One row of the table. It is filled by position, so a row that sets syntax has to give atEnd as
// well; rows with three values take the end of input as reached and the default syntax.
struct TokenCase {
  const char* name;
  std::string input;
  std::vector<Piece> expected;
  bool atEnd = true;
  InputSyntax syntax = {};
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenTableTest : public testing::TestWithParam<TokenCase> {};

// Runs each row twice against the same expected pieces. In the second run every byte is a read of
// its own and only the last may count as the end, so a cut that depends on where a read happened
// to stop shows up as a difference.
TEST_P(TokenTableTest, CutsInputIntoTheseTokens) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(tokensOf({c.input}, c.atEnd, c.syntax), c.expected);
  std::vector<std::string> bytes;
  for (char b : c.input) bytes.emplace_back(1, b);
  EXPECT_EQ(tokensOf(bytes, c.atEnd, c.syntax), c.expected) << "byte by byte";
}

using K = TokenKind;
// As the editor's key decoder reads input.
constexpr InputSyntax KEYS = {.eightBitIntroducers = true, .bracketedPaste = false, .lenientSequences = true};
// Without UTF-8 a high byte is a character by itself: E9 is one TEXT token instead of the start of
// a longer character. 0x9B still opens a sequence. Members not named keep the defaults of
// InputSyntax.
constexpr InputSyntax KEYS_8BIT = {.utf8 = false, .eightBitIntroducers = true};
// 9008 bytes: 7 of introducer, 9000 of payload and the BEL. The tokenizer may hand it out in
// several pieces, because tokensOf joins them before the comparison.
const std::string LONG_STRING = "\x1b]52;c;" + std::string(9000, 'A') + "\x07";

// Some rows fix limits that the expected values alone do not explain. OverlongSequenceIsCut: ESC [
// and 62 digits make 64 bytes, which go out as INVALID; the other 8 digits and the ~ follow as
// text. LenientMouseReportTakesItsData: a report with two parameters takes the three bytes after
// its M, one with three parameters takes none. The dollar rows: $ ends a sequence after a number,
// but without a number it is an intermediate byte and Z is the final.
INSTANTIATE_TEST_SUITE_P(
    Input, TokenTableTest,
    testing::Values(
        TokenCase{"TextAndControls",
                  "a\xc3\xa9\r\x7f",
                  {{K::TEXT, "a"}, {K::TEXT, "\xc3\xa9"}, {K::CONTROL, "\r"}, {K::CONTROL, "\x7f"}}},
        TokenCase{"MalformedUtf8",
                  "\xff\xc3y\x80",
                  {{K::INVALID, "\xff"}, {K::INVALID, "\xc3"}, {K::TEXT, "y"}, {K::INVALID, "\x80"}}},
        TokenCase{"CutUtf8AtTheEnd", "\xe2\x82", {{K::INVALID, "\xe2"}, {K::INVALID, "\x82"}}},
        TokenCase{"CutUtf8Waits", "\xe2\x82", {{K::INCOMPLETE, "\xe2\x82"}}, false},
        TokenCase{"AltKeys",
                  "\x1by\x1b\xc3\xbc\x1b\x19",
                  {{K::META, "\x1by"}, {K::META, "\x1b\xc3\xbc"}, {K::META, "\x1b\x19"}}},
        TokenCase{"EscEsc", "\x1b\x1b[A", {{K::INVALID, "\x1b"}, {K::SEQUENCE, "\x1b[A"}}},
        TokenCase{"LoneEscAtTheEnd", "\x1b", {{K::INVALID, "\x1b"}}},
        TokenCase{"LoneEscWaits", "\x1b", {{K::INCOMPLETE, "\x1b"}}, false},
        TokenCase{"AltBracketAtTheEnd", "\x1b[", {{K::META, "\x1b["}}},
        TokenCase{"CsiAndSs3",
                  "\x1b[1;5C\x1bOP\x1b[15~\x1b[?62;22c",
                  {{K::SEQUENCE, "\x1b[1;5C"},
                   {K::SEQUENCE, "\x1bOP"},
                   {K::SEQUENCE, "\x1b[15~"},
                   {K::SEQUENCE, "\x1b[?62;22c"}}},
        TokenCase{"LinuxConsoleF1", "\x1b[[A", {{K::SEQUENCE, "\x1b[[A"}}},
        TokenCase{"X10MouseTakesThreeBytes", "\x1b[M \x1b\x1by", {{K::SEQUENCE, "\x1b[M \x1b\x1b"}, {K::TEXT, "y"}}},
        TokenCase{"SequenceBrokenByAControl", "\x1b[1;\r", {{K::INVALID, "\x1b[1;"}, {K::CONTROL, "\r"}}},
        // Alt+[ and Alt+O with the next key in the same read.
        TokenCase{"AltBracketThenAKey", "\x1b[\x1b[15~", {{K::META, "\x1b["}, {K::SEQUENCE, "\x1b[15~"}}},
        TokenCase{"AltOThenEnter", "\x1bO\r", {{K::META, "\x1bO"}, {K::CONTROL, "\r"}}},
        TokenCase{"CutSequenceAtTheEnd", "\x1b[1;", {{K::INVALID, "\x1b[1;"}}},
        TokenCase{"OverlongSequenceIsCut",
                  "\x1b[" + std::string(70, '1') + "~",
                  {{K::INVALID, "\x1b[" + std::string(62, '1')},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "1"},
                   {K::TEXT, "~"}}},
        TokenCase{"OscByBelAndSt",
                  "\x1b]11;rgb:0/0/0\x07\x1b]10;x\x1b\\y",
                  {{K::STRING, "\x1b]11;rgb:0/0/0\x07"}, {K::STRING, "\x1b]10;x\x1b\\"}, {K::TEXT, "y"}}},
        TokenCase{"DcsAndApc",
                  "\x1bP>|xterm\x1b\\\x1b_Gi=1;OK\x1b\\",
                  {{K::STRING, "\x1bP>|xterm\x1b\\"}, {K::STRING, "\x1b_Gi=1;OK\x1b\\"}}},
        TokenCase{
            "StringEndedByAControl", "\x1b]1;a\rb", {{K::STRING, "\x1b]1;a"}, {K::CONTROL, "\r"}, {K::TEXT, "b"}}},
        TokenCase{"AltBracketIsNoString",
                  "\x1b]a\x1bPq",
                  {{K::META, "\x1b]"}, {K::TEXT, "a"}, {K::META, "\x1bP"}, {K::TEXT, "q"}}},
        TokenCase{"LongStringStaysOne", LONG_STRING + "y", {{K::STRING, LONG_STRING}, {K::TEXT, "y"}}},
        TokenCase{"BracketedPaste",
                  "\x1b[200~a\x1b[A\x03\x1b[201~y",
                  {{K::PASTE_START, "\x1b[200~"},
                   {K::PASTE_TEXT, "a\x1b[A\x03"},
                   {K::PASTE_END, "\x1b[201~"},
                   {K::TEXT, "y"}}},
        TokenCase{"PasteWaitsForItsEnd",
                  "\x1b[200~ab\x1b[20",
                  {{K::PASTE_START, "\x1b[200~"}, {K::PASTE_TEXT, "ab"}, {K::INCOMPLETE, "\x1b[20"}},
                  false},
        TokenCase{"RxvtShiftKeyEndsInDollar", "\x1b[24$q", {{K::SEQUENCE, "\x1b[24$"}, {K::TEXT, "q"}}},
        TokenCase{"DollarAfterNoNumberIsIntermediate", "\x1b[$Zq", {{K::SEQUENCE, "\x1b[$Z"}, {K::TEXT, "q"}}},
        TokenCase{"EightBitIntroducers",
                  "\x9b"
                  "A\x8fP\xc3\x9b",
                  {{K::SEQUENCE,
                    "\x9b"
                    "A"},
                   {K::SEQUENCE, "\x8fP"},
                   {K::TEXT, "\xc3\x9b"}},
                  true,
                  KEYS},
        TokenCase{"EightBitCharacters",
                  "\xe9\x1b\xfc\x9b"
                  "B",
                  {{K::TEXT, "\xe9"},
                   {K::META, "\x1b\xfc"},
                   {K::SEQUENCE,
                    "\x9b"
                    "B"}},
                  true,
                  KEYS_8BIT},
        TokenCase{"LenientSequenceRunsToItsFinal",
                  "\x1b[1\x00;5~q\x1b[2\x1b[A"s,
                  {{K::INVALID, "\x1b[1\x00;5~"s}, {K::TEXT, "q"}, {K::INVALID, "\x1b[2"}, {K::SEQUENCE, "\x1b[A"}},
                  true,
                  KEYS},
        TokenCase{"LenientMouseReportTakesItsData",
                  "\x1b[1;5Mabcd\x1b[1;2;3Me",
                  {{K::SEQUENCE, "\x1b[1;5Mabc"}, {K::TEXT, "d"}, {K::SEQUENCE, "\x1b[1;2;3M"}, {K::TEXT, "e"}},
                  true,
                  KEYS},
        TokenCase{"PasteMarkersAsSequences",
                  "\x1b[200~a\x1b[201~",
                  {{K::SEQUENCE, "\x1b[200~"}, {K::TEXT, "a"}, {K::SEQUENCE, "\x1b[201~"}},
                  true,
                  KEYS}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// A paste whose end marker is cut by a pause (the reader took the bytes as they stood) still ends
// where the marker completes.
TEST(InputTokens, PasteEndCutByAPause) {
  InputTokenizer tokenizer;
  EXPECT_EQ(tokenizer.next("\x1b[200~", false).kind, K::PASTE_START);
  // With the end flag set nothing may be held back, so the a and the three bytes of the cut marker
  // go out together as 4 bytes of paste text.
  const InputToken cut = tokenizer.next("a\x1b[2", true);
  EXPECT_EQ(cut.kind, K::PASTE_TEXT);
  EXPECT_EQ(cut.length, 4u);
  // The tokenizer has to remember the ESC [ 2 it already passed on. The length counts only bytes
  // of this call, 01~, so the caller can erase that many from its own buffer.
  const InputToken end = tokenizer.next("01~y", false);
  EXPECT_EQ(end.kind, K::PASTE_END);
  EXPECT_EQ(end.length, 3u);
  EXPECT_EQ(tokenizer.next("y", false).kind, K::TEXT);
}

// An end marker that arrives in three reads, the first two passed on at the deadline, ends the
// paste where it completes, wherever the two cuts fall.
TEST(InputTokens, PasteEndInThreeReads) {
  const std::string marker = "\x1b[201~";
  // The marker has 6 bytes, so first runs from 1 to 4 and second from first + 1 to 5. That gives
  // 10 pairs, and none of the three parts is empty.
  for (std::size_t first = 1; first + 1 < marker.size(); ++first) {
    for (std::size_t second = first + 1; second < marker.size(); ++second) {
      SCOPED_TRACE(testing::Message() << "cut after " << first << " and " << second);
      // A fresh tokenizer for each pair, so no half-matched marker is carried over from the pair
      // before.
      InputTokenizer tokenizer;
      ASSERT_EQ(tokenizer.next("\x1b[200~", false).kind, K::PASTE_START);
      // With cuts after 2 and 4 the reads are a ESC [, then 20, then 1~y, and the end token has
      // length 2.
      const std::string head = "a" + marker.substr(0, first);
      const std::string middle = marker.substr(first, second - first);
      const std::string tail = marker.substr(second) + "y";
      const InputToken one = tokenizer.next(head, true);
      EXPECT_EQ(one.kind, K::PASTE_TEXT);
      EXPECT_EQ(one.length, head.size());
      // Taken alone these bytes can be plain digits. They count towards the marker only because
      // the tokenizer kept its place from the read before, and passing them on as text must not
      // lose that place.
      const InputToken two = tokenizer.next(middle, true);
      EXPECT_EQ(two.kind, K::PASTE_TEXT);
      EXPECT_EQ(two.length, middle.size());
      const InputToken end = tokenizer.next(tail, false);
      EXPECT_EQ(end.kind, K::PASTE_END);
      EXPECT_EQ(end.length, marker.size() - second);
      EXPECT_EQ(tokenizer.next("y", false).kind, K::TEXT);
    }
  }
}

}  // namespace

namespace {

// Parameters read by position with a default for each, subparameters after ':'.
TEST(SequenceParameters, ReadByPositionWithDefaults) {
  // Subparameter 0 is the parameter's own value, so 97:65:97 counts as three and index 1 is 65.
  // The last argument of get and sub is the default.
  const SequenceParameters kitty("97:65:97;6:3;97");
  EXPECT_TRUE(kitty.valid());
  EXPECT_EQ(kitty.count(), 3u);
  EXPECT_EQ(kitty.subcount(0), 3u);
  EXPECT_EQ(kitty.sub(0, 1, -1), 65);
  EXPECT_EQ(kitty.get(1, 1), 6);
  EXPECT_EQ(kitty.sub(1, 1, 1), 3);
  EXPECT_EQ(kitty.get(5, 7), 7);  // missing: the default

  // An empty field keeps its position: 5 is still parameter 1, and the 2 after the double colon is
  // still subparameter 2, with the empty one before it giving the default.
  const SequenceParameters empty(";5::2");
  EXPECT_EQ(empty.get(0, 1), 1);  // empty: the default
  EXPECT_EQ(empty.get(1, 1), 5);
  EXPECT_EQ(empty.sub(1, 1, -1), -1);
  EXPECT_EQ(empty.sub(1, 2, -1), 2);

  // The marker is taken off before the numbers are read, and it is accepted only at the front: a ?
  // inside a later parameter makes the whole text invalid.
  const SequenceParameters marked("?1049;2004");
  EXPECT_EQ(marked.marker(), '?');
  EXPECT_EQ(marked.get(1, 0), 2004);
  EXPECT_FALSE(SequenceParameters("1;?2").valid());

  // 1114111 is 0x10FFFF, the highest Unicode code point, so a character sent as a parameter has to
  // fit.
  EXPECT_TRUE(SequenceParameters("1114111").fits());
  // A number that is too large stops at LIMIT instead of wrapping round, and fits() reports that
  // this happened.
  const SequenceParameters huge("99999999999999999999999;1");
  EXPECT_FALSE(huge.fits());
  EXPECT_EQ(huge.get(0, 0), SequenceParameters::LIMIT);
}

}  // namespace
