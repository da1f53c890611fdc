#include "terminal/input_tokens.h"

#include <algorithm>
#include <cstring>

#include "platform/cp850.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char DEL = 0x7F;
constexpr std::string_view PASTE_START_MARKER = "\x1b[200~";
constexpr std::string_view PASTE_END_MARKER = "\x1b[201~";
// Longest control sequence held whole; a longer one is cut there.
constexpr std::size_t MAX_SEQUENCE = 64;
// A string without its terminator is held up to this many bytes, then passed on in pieces.
constexpr std::size_t STRING_PIECE = 4096;
// An X10 mouse report: ESC [ M and three data bytes taken as they are.
constexpr std::size_t MOUSE_DATA_BYTES = 3;

bool isControl(unsigned char b) { return b < 0x20 || b == DEL; }
bool isParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// After ESC: the bytes that begin a string a terminal sends as a reply (OSC with a number,
// DCS replies, kitty graphics replies), rather than Alt with a key.
bool startsString(unsigned char introducer, unsigned char next) {
  switch (introducer) {
    case ']': return next >= '0' && next <= '9';
    case 'P': return (next >= '0' && next <= '9') || std::strchr(">!+$|", next) != nullptr;
    case '_': return next == 'G';
    default: return false;
  }
}
bool isStringIntroducer(unsigned char b) { return b == ']' || b == 'P' || b == '_'; }

unsigned char byteAt(std::string_view in, std::size_t i) { return static_cast<unsigned char>(in[i]); }

// The bytes from `from` on are no complete UTF-8 character yet, but may become one.
bool mayComplete(std::string_view in, std::size_t from) {
  for (std::size_t i = from; i < in.size(); ++i) {
    if (!isContinuation(byteAt(in, i))) return false;
  }
  return true;
}

}  // namespace

InputToken InputTokenizer::next(std::string_view in, bool atEnd) {
  if (in.empty()) return {TokenKind::INCOMPLETE, 0};
  if (inPaste_) return pasted(in, atEnd);
  if (inString_) return stringPiece(in, 0, atEnd);
  const InputToken found = token(in, atEnd);
  if (found.kind == TokenKind::PASTE_START) inPaste_ = true;
  return found;
}

InputToken InputTokenizer::token(std::string_view in, bool atEnd) {
  const unsigned char b = byteAt(in, 0);
  if (b == ESC) return escape(in, atEnd);
  if (isControl(b)) return {TokenKind::CONTROL, 1};
  const std::size_t length = utf8SequenceLength(b);
  if (length == 0) return {TokenKind::INVALID, 1};
  if (in.size() < length) {
    return !atEnd && mayComplete(in, 1) ? InputToken{TokenKind::INCOMPLETE, 0} : InputToken{TokenKind::INVALID, 1};
  }
  char32_t c;
  return decodeUtf8(in.substr(0, length), c) == length ? InputToken{TokenKind::TEXT, length}
                                                       : InputToken{TokenKind::INVALID, 1};
}

InputToken InputTokenizer::escape(std::string_view in, bool atEnd) {
  const auto at = [&](std::size_t i) { return byteAt(in, i); };
  // A token that needs more bytes than there are: wait for them, or take what came at the end.
  const InputToken incomplete =
      atEnd ? InputToken{TokenKind::INVALID, in.size()} : InputToken{TokenKind::INCOMPLETE, 0};
  if (in.size() < 2) return incomplete;
  const unsigned char next = at(1);
  if (next == '[' || next == 'O') {
    if (in.size() == 2) return atEnd ? InputToken{TokenKind::META, 2} : incomplete;
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (next == '[' && at(2) == '[') {
      if (in.size() < 4) return incomplete;
      return isFinalByte(at(3)) ? InputToken{TokenKind::SEQUENCE, 4} : InputToken{TokenKind::INVALID, 3};
    }
    std::size_t i = 2;
    while (i < in.size() && i < MAX_SEQUENCE && isParameterByte(at(i))) ++i;
    while (i < in.size() && i < MAX_SEQUENCE && isIntermediateByte(at(i))) ++i;
    if (i == MAX_SEQUENCE) return {TokenKind::INVALID, i};
    if (i == in.size()) return incomplete;
    // Nothing after ESC [ or ESC O that a sequence can hold (another key's ESC or control
    // byte): Alt+[ or Alt+O, then that key.
    if (!isFinalByte(at(i))) return i == 2 ? InputToken{TokenKind::META, 2} : InputToken{TokenKind::INVALID, i};
    const std::size_t length = i + 1;
    if (next == '[' && at(i) == 'M' && i == 2) {
      if (in.size() < length + MOUSE_DATA_BYTES) return incomplete;
      return {TokenKind::SEQUENCE, length + MOUSE_DATA_BYTES};
    }
    if (in.substr(0, length) == PASTE_START_MARKER) return {TokenKind::PASTE_START, length};
    return {TokenKind::SEQUENCE, length};
  }
  if (isStringIntroducer(next)) {
    if (in.size() < 3) return atEnd ? InputToken{TokenKind::META, 2} : incomplete;
    return startsString(next, at(2)) ? stringPiece(in, 2, atEnd) : InputToken{TokenKind::META, 2};
  }
  if (next == ESC) return {TokenKind::INVALID, 1};
  if (isControl(next)) return {TokenKind::META, 2};
  const std::size_t length = utf8SequenceLength(next);
  if (length == 0) return {TokenKind::INVALID, 1};
  if (in.size() < 1 + length) return mayComplete(in, 2) ? incomplete : InputToken{TokenKind::INVALID, 1};
  char32_t c;
  return decodeUtf8(in.substr(1, length), c) == length ? InputToken{TokenKind::META, 1 + length}
                                                       : InputToken{TokenKind::INVALID, 1};
}

InputToken InputTokenizer::stringPiece(std::string_view in, std::size_t from, bool atEnd) {
  // Up to BEL or ST (ESC \); another control byte ends it too and is read anew.
  for (std::size_t i = from; i < in.size(); ++i) {
    const unsigned char b = byteAt(in, i);
    if (b == ESC && i + 1 == in.size()) {
      if (inString_ && i > 0) return {TokenKind::STRING, i};  // the ESC may start ST
      break;
    }
    if (isControl(b)) {
      const std::size_t end = b == BEL ? i + 1 : b == ESC && byteAt(in, i + 1) == '\\' ? i + 2 : i;
      const bool wasInString = inString_;
      inString_ = false;
      // An end at the very front of a piece (the last piece took every byte): read it anew.
      return end == 0 && wasInString ? token(in, atEnd) : InputToken{TokenKind::STRING, end};
    }
  }
  if (inString_) {
    const bool loneEscape = in.size() == 1 && byteAt(in, 0) == ESC;
    return loneEscape && !atEnd ? InputToken{TokenKind::INCOMPLETE, 0} : InputToken{TokenKind::STRING, in.size()};
  }
  if (in.size() >= STRING_PIECE) {
    inString_ = true;
    return {TokenKind::STRING, in.size() - (byteAt(in, in.size() - 1) == ESC ? 1 : 0)};
  }
  return atEnd ? InputToken{TokenKind::INVALID, in.size()} : InputToken{TokenKind::INCOMPLETE, 0};
}

InputToken InputTokenizer::pasted(std::string_view in, bool atEnd) {
  // The rest of the end marker (all of it unless a piece already ended with its start).
  const std::string_view rest = PASTE_END_MARKER.substr(pasteMatched_);
  if (in.starts_with(rest)) {
    inPaste_ = false;
    pasteMatched_ = 0;
    return {TokenKind::PASTE_END, rest.size()};
  }
  if (rest.starts_with(in)) {
    if (!atEnd) return {TokenKind::INCOMPLETE, 0};
    pasteMatched_ += in.size();
    return {TokenKind::PASTE_TEXT, in.size()};
  }
  pasteMatched_ = 0;
  const std::size_t found = in.find(PASTE_END_MARKER);
  if (found != std::string_view::npos) return {TokenKind::PASTE_TEXT, found};
  // A tail that may begin the end marker is held, or at the end passed on and remembered.
  std::size_t tail = std::min(in.size(), PASTE_END_MARKER.size() - 1);
  while (tail > 0 && !PASTE_END_MARKER.starts_with(in.substr(in.size() - tail))) --tail;
  if (atEnd) {
    pasteMatched_ = tail;
    return {TokenKind::PASTE_TEXT, in.size()};
  }
  return {TokenKind::PASTE_TEXT, in.size() - tail};
}
