/// Terminal input cut into tokens: a character, a control byte, Alt with a key (ESC and a
/// character), a control sequence (CSI, SS3), a string (OSC, DCS, APC) of any length up to its
/// terminator, and bracketed paste. The one reader of escape sequences in terminal input.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

enum class TokenKind {
  INCOMPLETE,   // the bytes so far may start a longer token: wait for more
  TEXT,         // one character that is no control byte
  CONTROL,      // one C0 control byte or DEL
  INVALID,      // bytes that form no token: malformed UTF-8, a lone ESC, a cut-off sequence
  META,         // ESC and one character or control byte: Alt with a key
  SEQUENCE,     // CSI or SS3 up to its final byte (an X10 mouse report with its three data bytes;
                // rxvt-unicode's ESC [ code $)
  STRING,       // OSC, DCS or APC up to its terminator; a long one comes in several pieces
  PASTE_START,  // CSI 200 ~: what follows is pasted text
  PASTE_TEXT,   // pasted text, in pieces, up to the end marker
  PASTE_END,    // CSI 201 ~
};

struct InputToken {
  TokenKind kind;
  std::size_t length;  // bytes from the front of the input; 0 for INCOMPLETE
};

// How the input is read. The defaults read a UTF-8 terminal for a program that asked for
// bracketed paste; a key reader that never asks for paste reads the markers as sequences.
struct InputSyntax {
  bool utf8 = true;                  // else each byte from 0x80 is one character of an 8-bit set
  bool eightBitIntroducers = false;  // the bytes 0x9B and 0x8F are CSI and SS3
  bool bracketedPaste = true;        // CSI 200 ~ starts a paste
  // Sequences read as a lenient terminal library reads them: a byte out of place does not end
  // one (it is INVALID up to its final byte, or up to an ESC), and a CSI ... M with fewer than
  // three parameters is a mouse report with three data bytes, as CSI M is.
  bool lenientSequences = false;
};

// The parts of a SEQUENCE token.
struct SequenceParts {
  bool csi = false;                // CSI, else SS3
  std::string_view parameters;     // 0x30..0x3F
  std::string_view intermediates;  // 0x20..0x2F
  char final = 0;                  // the byte after them ('[' in ESC [ [ A; '$' in ESC [ 24 $)
};
SequenceParts sequenceParts(std::string_view sequence);

// A sequence's parameters read by position, as terminals read them: a leading private marker
// (< = > ?), then numbers separated by ';', each with subparameters after ':' ("1;5:3": parameter
// 1 is 5, its subparameter 1 is 3). An empty or missing number takes the reader's default.
class SequenceParameters {
 public:
  // Numbers above this are kept as LIMIT (no key, mode or report has one as large).
  static constexpr long LIMIT = 0x10FFFF + 1;

  explicit SequenceParameters(std::string_view parameters);
  // Only digits, ';' and ':' after the marker.
  bool valid() const { return valid_; }
  char marker() const { return marker_; }
  // Parameters (an empty text has one, empty), and subparameters of parameter i, itself included.
  std::size_t count() const { return starts_.size(); }
  std::size_t subcount(std::size_t i) const;
  // Parameter i (subparameter 0) or its subparameter sub; fallback where it is empty or missing.
  long get(std::size_t i, long fallback) const { return sub(i, 0, fallback); }
  long sub(std::size_t i, std::size_t sub, long fallback) const;
  // Every number given is below LIMIT.
  bool fits() const { return fits_; }

 private:
  static constexpr long EMPTY = -1;
  std::vector<long> numbers_;        // every number in order, EMPTY where none was given
  std::vector<std::size_t> starts_;  // where each parameter's numbers begin
  char marker_ = 0;
  bool valid_ = true;
  bool fits_ = true;
};

// Follows terminal input token by token; it remembers whether it is inside a paste or a long
// string across calls.
class InputTokenizer {
 public:
  explicit InputTokenizer(InputSyntax syntax = {}) : syntax_(syntax) {}

  // The token at the front of in. atEnd: no more bytes come for now, so a token cut off by the
  // end is taken as it stands (never INCOMPLETE, unless in is empty).
  InputToken next(std::string_view in, bool atEnd);
  // Inside a paste: how many bytes at the end of the pieces taken so far may begin its end
  // marker (a piece taken at the end of the input passes them on as text).
  std::size_t pasteEndMatched() const { return pasteMatched_; }

 private:
  InputToken token(std::string_view in, bool atEnd);
  InputToken character(std::string_view in, std::size_t from, TokenKind kind, bool atEnd) const;
  InputToken escape(std::string_view in, bool atEnd);
  InputToken sequence(std::string_view in, std::size_t from, bool csi, bool atEnd) const;
  InputToken pasted(std::string_view in, bool atEnd);
  InputToken stringPiece(std::string_view in, std::size_t from, bool atEnd);

  InputSyntax syntax_;
  bool inPaste_ = false;
  std::size_t pasteMatched_ = 0;  // bytes of the paste end marker passed on at the end of a piece
  bool inString_ = false;
};

// Where a cursor position report (ESC [ row ; column R) lies in terminal input.
struct CursorReport {
  enum Found { NONE, PARTIAL, COMPLETE } found = NONE;
  std::size_t start = 0;   // offset of its ESC
  std::size_t length = 0;  // bytes, when COMPLETE
  int row = 0;             // 1-based, as the terminal reports it
  int column = 0;
};
// Finds the first report, complete or cut off at the end of bytes.
CursorReport findCursorReport(std::string_view bytes);
