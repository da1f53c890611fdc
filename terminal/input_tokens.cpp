#include "terminal/input_tokens.h"

#include <algorithm>
#include <cstring>

#include "text/cp850.h"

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
constexpr unsigned char MOUSE_FINAL = 'M';
// Parameters of CSI ... M that lenient readers take as a mouse report with data bytes: fewer
// than three numbers, no private marker.
constexpr std::size_t MOUSE_REPORT_NUMBERS = 3;
bool isShortMouseReport(std::string_view parameters) {
  return parameters.find_first_of("<=>?") == std::string_view::npos &&
         static_cast<std::size_t>(std::count(parameters.begin(), parameters.end(), ';')) + 1 < MOUSE_REPORT_NUMBERS;
}

bool isControl(unsigned char b) { return b < 0x20 || b == DEL; }
bool isParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr unsigned char CSI_8BIT = 0x9B;
constexpr unsigned char SS3_8BIT = 0x8F;
constexpr unsigned char RXVT_SHIFT_FINAL = '$';
constexpr std::string_view DIGITS = "0123456789";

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

// A sequence with a byte out of place at `from`, read as INVALID up to its final byte; an ESC
// starts anew, and a sequence longer than MAX_SEQUENCE is cut there.
InputToken brokenSequence(std::string_view in, std::size_t from, bool atEnd) {
  std::size_t i = from;
  while (i < in.size() && i < MAX_SEQUENCE && byteAt(in, i) != ESC && !isFinalByte(byteAt(in, i))) ++i;
  if (i < in.size() && i < MAX_SEQUENCE && isFinalByte(byteAt(in, i))) return {TokenKind::INVALID, i + 1};
  if (i == in.size() && !atEnd) return {TokenKind::INCOMPLETE, 0};
  return {TokenKind::INVALID, i};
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
  if (syntax_.eightBitIntroducers && (b == CSI_8BIT || b == SS3_8BIT)) return sequence(in, 1, b == CSI_8BIT, atEnd);
  return character(in, 0, TokenKind::TEXT, atEnd);
}

// The character at `from` (after an ESC: 1) as a token of kind, its length counted from the front.
InputToken InputTokenizer::character(std::string_view in, std::size_t from, TokenKind kind, bool atEnd) const {
  const unsigned char b = byteAt(in, from);
  if (!syntax_.utf8 && b >= 0x80) return {kind, from + 1};
  const std::size_t length = utf8SequenceLength(b);
  if (length == 0) return {TokenKind::INVALID, 1};
  if (in.size() < from + length) {
    if (!mayComplete(in, from + 1)) return {TokenKind::INVALID, 1};
    // Cut off at the end: a lone lead byte, or ESC with what came of its character.
    return atEnd ? InputToken{TokenKind::INVALID, from == 0 ? 1 : in.size()} : InputToken{TokenKind::INCOMPLETE, 0};
  }
  char32_t c;
  return decodeUtf8(in.substr(from, length), c) == length ? InputToken{kind, from + length}
                                                          : InputToken{TokenKind::INVALID, 1};
}

InputToken InputTokenizer::escape(std::string_view in, bool atEnd) {
  if (in.size() < 2) return atEnd ? InputToken{TokenKind::INVALID, 1} : InputToken{TokenKind::INCOMPLETE, 0};
  const unsigned char next = byteAt(in, 1);
  if (next == '[' || next == 'O') {
    if (in.size() == 2) return atEnd ? InputToken{TokenKind::META, 2} : InputToken{TokenKind::INCOMPLETE, 0};
    // Nothing after ESC [ or ESC O that a sequence can hold (another key's ESC or a control
    // byte): Alt+[ or Alt+O, then that key. The lenient syntax reads it as libtermkey does.
    if (!syntax_.lenientSequences && isControl(byteAt(in, 2))) return {TokenKind::META, 2};
    const InputToken found = sequence(in, 2, next == '[', atEnd);
    const bool pasteStart =
        found.kind == TokenKind::SEQUENCE && syntax_.bracketedPaste && in.substr(0, found.length) == PASTE_START_MARKER;
    return pasteStart ? InputToken{TokenKind::PASTE_START, found.length} : found;
  }
  if (isStringIntroducer(next)) {
    if (in.size() < 3) return atEnd ? InputToken{TokenKind::META, 2} : InputToken{TokenKind::INCOMPLETE, 0};
    return startsString(next, byteAt(in, 2)) ? stringPiece(in, 2, atEnd) : InputToken{TokenKind::META, 2};
  }
  if (next == ESC) return {TokenKind::INVALID, 1};
  if (isControl(next)) return {TokenKind::META, 2};
  if (syntax_.eightBitIntroducers && (next == CSI_8BIT || next == SS3_8BIT)) return {TokenKind::INVALID, 1};
  return character(in, 1, TokenKind::META, atEnd);
}

// A control sequence whose parameters start at `from` (after ESC [, ESC O or one 8-bit byte).
InputToken InputTokenizer::sequence(std::string_view in, std::size_t from, bool csi, bool atEnd) const {
  const auto at = [&](std::size_t i) { return byteAt(in, i); };
  // A token that needs more bytes than there are: wait for them, or take what came at the end.
  const InputToken incomplete =
      atEnd ? InputToken{TokenKind::INVALID, in.size()} : InputToken{TokenKind::INCOMPLETE, 0};
  if (in.size() <= from) return incomplete;
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (csi && at(from) == '[') {
    if (in.size() < from + 2) return incomplete;
    return isFinalByte(at(from + 1)) ? InputToken{TokenKind::SEQUENCE, from + 2}
                                     : InputToken{TokenKind::INVALID, from + 1};
  }
  std::size_t i = from;
  while (i < in.size() && i < MAX_SEQUENCE && isParameterByte(at(i))) ++i;
  // rxvt-unicode's Shift+key: ESC [ code $, the intermediate $ as its final byte.
  const bool digitsOnly = i > from && in.substr(from, i - from).find_first_not_of(DIGITS) == std::string_view::npos;
  if (csi && digitsOnly && i < in.size() && at(i) == RXVT_SHIFT_FINAL) return {TokenKind::SEQUENCE, i + 1};
  const std::string_view parameters = in.substr(from, i - from);
  const std::size_t parametersEnd = i;
  while (i < in.size() && i < MAX_SEQUENCE && isIntermediateByte(at(i))) ++i;
  if (i == MAX_SEQUENCE) return {TokenKind::INVALID, i};
  if (i == in.size()) return incomplete;
  if (!isFinalByte(at(i))) {
    return syntax_.lenientSequences ? brokenSequence(in, i, atEnd) : InputToken{TokenKind::INVALID, i};
  }
  const std::size_t length = i + 1;
  if (csi && at(i) == MOUSE_FINAL &&
      (i == from || (syntax_.lenientSequences && i == parametersEnd && isShortMouseReport(parameters)))) {
    if (in.size() < length + MOUSE_DATA_BYTES) return incomplete;
    return {TokenKind::SEQUENCE, length + MOUSE_DATA_BYTES};
  }
  return {TokenKind::SEQUENCE, length};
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

SequenceParts sequenceParts(std::string_view sequence) {
  SequenceParts parts;
  if (sequence.empty()) return parts;
  const bool escape = byteAt(sequence, 0) == ESC;
  parts.csi = escape ? sequence.size() > 1 && sequence[1] == '[' : byteAt(sequence, 0) == CSI_8BIT;
  std::size_t i = std::min<std::size_t>(escape ? 2 : 1, sequence.size());
  const std::size_t parameters = i;
  while (i < sequence.size() && isParameterByte(byteAt(sequence, i))) ++i;
  parts.parameters = sequence.substr(parameters, i - parameters);
  if (i + 1 == sequence.size() && byteAt(sequence, i) == RXVT_SHIFT_FINAL) {
    parts.final = RXVT_SHIFT_FINAL;
    return parts;
  }
  const std::size_t intermediates = i;
  while (i < sequence.size() && isIntermediateByte(byteAt(sequence, i))) ++i;
  parts.intermediates = sequence.substr(intermediates, i - intermediates);
  if (i < sequence.size()) parts.final = sequence[i];
  return parts;
}

SequenceParameters::SequenceParameters(std::string_view parameters) {
  if (!parameters.empty() && std::strchr("<=>?", parameters[0]) != nullptr) {
    marker_ = parameters[0];
    parameters.remove_prefix(1);
  }
  starts_.push_back(0);
  numbers_.push_back(EMPTY);
  for (const char c : parameters) {
    if (c == ';' || c == ':') {
      if (c == ';') starts_.push_back(numbers_.size());
      numbers_.push_back(EMPTY);
    } else if (c >= '0' && c <= '9') {
      long& n = numbers_.back();
      n = std::min(LIMIT, (n == EMPTY ? 0 : n) * 10 + (c - '0'));
      fits_ = fits_ && n < LIMIT;
    } else {
      valid_ = false;
    }
  }
}

std::size_t SequenceParameters::subcount(std::size_t i) const {
  if (i >= starts_.size()) return 0;
  return (i + 1 < starts_.size() ? starts_[i + 1] : numbers_.size()) - starts_[i];
}

long SequenceParameters::sub(std::size_t i, std::size_t sub, long fallback) const {
  if (sub >= subcount(i)) return fallback;
  const long n = numbers_[starts_[i] + sub];
  return n == EMPTY ? fallback : n;
}

namespace {

// A cursor report's row and column have one to five digits each.
constexpr long REPORT_LIMIT = 99999;

// The parameters row ; column of a complete report.
bool reportNumbers(std::string_view parameters, int& row, int& column) {
  const SequenceParameters numbers(parameters);
  if (!numbers.valid() || numbers.marker() != 0 || numbers.count() != 2) return false;
  const long r = numbers.get(0, -1), c = numbers.get(1, -1);
  if (numbers.subcount(0) != 1 || numbers.subcount(1) != 1 || r < 0 || c < 0 || r > REPORT_LIMIT || c > REPORT_LIMIT) {
    return false;
  }
  row = static_cast<int>(r);
  column = static_cast<int>(c);
  return true;
}

// The bytes at the end of input may still become a report: ESC, ESC [ and the start of its
// numbers (digits, at most one ';', not first).
bool mayBecomeReport(std::string_view rest) {
  if (byteAt(rest, 0) != ESC) return false;
  if (rest.size() < 2) return true;
  const std::string_view numbers = rest.substr(2);
  return rest[1] == '[' && numbers.find_first_not_of("0123456789;") == std::string_view::npos &&
         !numbers.starts_with(';') && std::count(numbers.begin(), numbers.end(), ';') <= 1;
}

}  // namespace

CursorReport findCursorReport(std::string_view bytes) {
  InputTokenizer tokens({.bracketedPaste = false});
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view rest = bytes.substr(at);
    const InputToken token = tokens.next(rest, false);
    if (token.kind == TokenKind::INCOMPLETE) {
      return mayBecomeReport(rest) ? CursorReport{CursorReport::PARTIAL, at, 0, 0, 0} : CursorReport{};
    }
    const SequenceParts parts = sequenceParts(rest.substr(0, token.length));
    CursorReport report{CursorReport::COMPLETE, at, token.length, 0, 0};
    if (token.kind == TokenKind::SEQUENCE && parts.csi && rest[0] == ESC && parts.final == 'R' &&
        parts.intermediates.empty() && reportNumbers(parts.parameters, report.row, report.column)) {
      return report;
    }
    at += token.length;
  }
  return CursorReport{};
}
