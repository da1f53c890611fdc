/// Terminal input cut into tokens: a character, a control byte, Alt with a key (ESC and a
/// character), a control sequence (CSI, SS3), a string (OSC, DCS, APC) of any length up to its
/// terminator, and bracketed paste. The one reader of escape sequences in terminal input.
#pragma once
#include <cstddef>
#include <string_view>

enum class TokenKind {
  INCOMPLETE,   // the bytes so far may start a longer token: wait for more
  TEXT,         // one UTF-8 character that is no control byte
  CONTROL,      // one C0 control byte or DEL
  INVALID,      // bytes that form no token: malformed UTF-8, a lone ESC, a cut-off sequence
  META,         // ESC and one character or control byte: Alt with a key
  SEQUENCE,     // CSI or SS3 up to its final byte (an X10 mouse report with its three data bytes)
  STRING,       // OSC, DCS or APC up to its terminator; a long one comes in several pieces
  PASTE_START,  // CSI 200 ~: what follows is pasted text
  PASTE_TEXT,   // pasted text, in pieces, up to the end marker
  PASTE_END,    // CSI 201 ~
};

struct InputToken {
  TokenKind kind;
  std::size_t length;  // bytes from the front of the input; 0 for INCOMPLETE
};

// Follows terminal input token by token; it remembers whether it is inside a paste or a long
// string across calls.
class InputTokenizer {
 public:
  // The token at the front of in. atEnd: no more bytes come for now, so a token cut off by the
  // end is taken as it stands (never INCOMPLETE, unless in is empty).
  InputToken next(std::string_view in, bool atEnd);

 private:
  InputToken token(std::string_view in, bool atEnd);
  InputToken escape(std::string_view in, bool atEnd);
  InputToken pasted(std::string_view in, bool atEnd);
  InputToken stringPiece(std::string_view in, std::size_t from, bool atEnd);

  bool inPaste_ = false;
  std::size_t pasteMatched_ = 0;  // bytes of the paste end marker passed on at the end of a piece
  bool inString_ = false;
};
