#include "shell/translate.h"

#include <array>
#include <cstring>

#include "platform/cp850.h"
#include "platform/key_decoder.h"
#include "resident/typewarp_resident.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char DEL = 0x7F;
constexpr std::string_view PASTE_START = "\x1b[200~";
constexpr std::string_view PASTE_END = "\x1b[201~";
// Longest escape sequence or string held whole; a longer one is cut there and passed on.
constexpr std::size_t MAX_SEQUENCE = 64;
constexpr std::size_t MAX_STRING = 4096;
// An X10 mouse report: ESC [ M and three data bytes taken as they are.
constexpr std::size_t MOUSE_DATA_BYTES = 3;

// US legends in slot order (AE01..AE12, AD01..AD12, AC01..AC11, TLDE, BKSL, AB01..AB10, LSGT).
constexpr std::string_view US_LOWER = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./<";
constexpr std::string_view US_UPPER = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?>";
static_assert(US_LOWER.size() == KEY_SLOTS && US_UPPER.size() == KEY_SLOTS);

// Scan codes of F1..F12 in the key records: plain, with Shift, with Ctrl, with Alt.
constexpr std::array<std::array<BYTE, FUNCTION_KEYS>, 4> FUNCTION_SCANS = {{
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
}};
enum FunctionScanRow { PLAIN_ROW, SHIFT_ROW, CTRL_ROW, ALT_ROW };

// Control codes that Alt+Ctrl+letter sends, less those of Backspace, Tab, Enter and Ctrl+J,
// which stay the keys they name.
bool isAltCtrlLetter(unsigned char b) {
  return b >= 0x01 && b <= 0x1A && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D;
}
constexpr unsigned char CONTROL_TO_LOWER = 0x60;

bool isControl(unsigned char b) { return b < 0x20 || b == DEL; }
bool isParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that lead byte b starts; 0 for a byte that starts none.
std::size_t utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// After ESC: the bytes that begin a string a terminal sends as a reply (OSC with a number,
// DCS replies, kitty graphics replies), rather than Alt with a key.
bool startsString(unsigned char introducer, unsigned char next) {
  switch (introducer) {
    case ']':
      return next >= '0' && next <= '9';
    case 'P':
      return (next >= '0' && next <= '9') || std::strchr(">!+$|", next) != nullptr;
    case '_':
      return next == 'G';
    default:
      return false;
  }
}
bool isStringIntroducer(unsigned char b) { return b == ']' || b == 'P' || b == '_'; }

}  // namespace

KeyTable usBaseTable() {
  KeyTable table{};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = table.keys[slot];
    key.chars[KEYTYPE_LOWER - 1] = static_cast<BYTE>(US_LOWER[slot]);
    key.chars[KEYTYPE_UPPER - 1] = static_cast<BYTE>(US_UPPER[slot]);
    key.capsLock = US_LOWER[slot] >= 'a' && US_LOWER[slot] <= 'z' ? 1 : 0;
  }
  return table;
}

std::string cp850CharToUtf8(BYTE ch) {
  constexpr BYTE SOFT_HYPHEN = 0xF0;
  constexpr BYTE NO_BREAK_SPACE = 0xFF;
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  if (ch == SOFT_HYPHEN) return "\u00AD";
  if (ch == NO_BREAK_SPACE) return "\u00A0";
  return std::string(cp850Glyph(ch));
}

KeyFilter::KeyFilter(const KeyTable& base, std::string terminalType, Recognition mode)
    : base_(base), terminalType_(std::move(terminalType)), mode_(mode) {}

KeyFilter::~KeyFilter() = default;

bool KeyFilter::translating() const {
  constexpr std::uint32_t ACTIVE = STATUS_LOADED | STATUS_REDEFINED;
  return (layout_.status & ACTIVE) == ACTIVE;
}

FilterEvent KeyFilter::translate(std::string& out) { return run(out, false); }
FilterEvent KeyFilter::flush(std::string& out) { return run(out, true); }

FilterEvent KeyFilter::run(std::string& out, bool atEnd) {
  std::size_t pos = 0;
  FilterEvent event = FilterEvent::DONE;
  while (pos < input_.size() && event == FilterEvent::DONE) {
    if (inPaste_) {
      // Pasted text passes as it is, up to and including the end marker.
      const unsigned char b = static_cast<unsigned char>(input_[pos++]);
      out += static_cast<char>(b);
      pasteEndMatched_ = b == static_cast<unsigned char>(PASTE_END[pasteEndMatched_]) ? pasteEndMatched_ + 1
                         : b == ESC                                                   ? 1
                                                                                      : 0;
      if (pasteEndMatched_ == PASTE_END.size()) inPaste_ = false;
      continue;
    }
    const Lexed lexed = lex(std::string_view(input_).substr(pos), atEnd);
    if (lexed.unit == Unit::INCOMPLETE) break;
    event = take(lexed.unit, std::string_view(input_).substr(pos, lexed.length), out);
    pos += lexed.length;
  }
  input_.erase(0, pos);
  return event;
}

KeyFilter::Lexed KeyFilter::lex(std::string_view in, bool atEnd) const {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  // A unit that needs more bytes than there are: wait for them, or pass what came at the end.
  const Lexed incomplete = atEnd ? Lexed{Unit::RAW, in.size()} : Lexed{Unit::INCOMPLETE, 0};
  const unsigned char b = at(0);
  if (b == ESC) {
    if (in.size() < 2) return incomplete;
    const unsigned char next = at(1);
    if (next == '[' || next == 'O') {
      if (in.size() == 2) return atEnd ? Lexed{Unit::ALT_TEXT, 2} : incomplete;
      std::size_t i = 2;
      // The Linux console's F1..F5: ESC [ [ A..E.
      if (next == '[' && at(i) == '[') {
        if (in.size() < 4) return incomplete;
        return isFinalByte(at(3)) ? Lexed{Unit::SEQUENCE, 4} : Lexed{Unit::RAW, 3};
      }
      while (i < in.size() && i < MAX_SEQUENCE && isParameterByte(at(i))) ++i;
      while (i < in.size() && i < MAX_SEQUENCE && isIntermediateByte(at(i))) ++i;
      if (i == MAX_SEQUENCE) return Lexed{Unit::RAW, i};
      if (i == in.size()) return incomplete;
      if (!isFinalByte(at(i))) return Lexed{Unit::RAW, i};
      const std::size_t length = i + 1;
      if (next == '[' && at(i) == 'M' && i == 2) {
        if (in.size() < length + MOUSE_DATA_BYTES) return incomplete;
        return Lexed{Unit::SEQUENCE, length + MOUSE_DATA_BYTES};
      }
      if (in.substr(0, length) == PASTE_START) return Lexed{Unit::PASTE_START, length};
      return Lexed{Unit::SEQUENCE, length};
    }
    if (isStringIntroducer(next)) {
      if (in.size() < 3) return atEnd ? Lexed{Unit::ALT_TEXT, 2} : incomplete;
      if (startsString(next, at(2))) {
        // Up to BEL or ST (ESC \); another control byte ends it too and is read anew.
        for (std::size_t i = 2; i < in.size() && i < MAX_STRING; ++i) {
          if (at(i) == 0x07) return Lexed{Unit::STRING, i + 1};
          if (at(i) == ESC) {
            if (i + 1 == in.size()) return incomplete;
            return Lexed{Unit::STRING, at(i + 1) == '\\' ? i + 2 : i};
          }
          if (isControl(at(i))) return Lexed{Unit::STRING, i};
        }
        return in.size() >= MAX_STRING ? Lexed{Unit::STRING, MAX_STRING} : incomplete;
      }
      return Lexed{Unit::ALT_TEXT, 2};
    }
    if (next == ESC) return Lexed{Unit::RAW, 1};
    if (isControl(next)) return Lexed{Unit::ALT_TEXT, 2};
    const std::size_t length = utf8Length(next);
    if (length == 0) return Lexed{Unit::RAW, 1};
    if (in.size() < 1 + length) {
      for (std::size_t i = 2; i < in.size(); ++i) {
        if (!isContinuation(at(i))) return Lexed{Unit::RAW, 1};
      }
      return incomplete;
    }
    char32_t c;
    return decodeUtf8(in.substr(1, length), c) == length ? Lexed{Unit::ALT_TEXT, 1 + length} : Lexed{Unit::RAW, 1};
  }
  if (isControl(b)) return Lexed{Unit::RAW, 1};
  const std::size_t length = utf8Length(b);
  if (length == 0) return Lexed{Unit::RAW, 1};
  if (in.size() < length) {
    for (std::size_t i = 1; i < in.size(); ++i) {
      if (!isContinuation(at(i))) return Lexed{Unit::RAW, 1};
    }
    return atEnd ? Lexed{Unit::RAW, 1} : incomplete;
  }
  char32_t c;
  return decodeUtf8(in.substr(0, length), c) == length ? Lexed{Unit::TEXT, length} : Lexed{Unit::RAW, 1};
}

FilterEvent KeyFilter::take(Unit kind, std::string_view unit, std::string& out) {
  switch (kind) {
    case Unit::TEXT:
      if (translating() && typeText(unit, false, out)) return FilterEvent::DONE;
      break;
    case Unit::ALT_TEXT:
      if (translating() && typeText(unit.substr(1), true, out)) return FilterEvent::DONE;
      break;
    case Unit::SEQUENCE:
      if ((layout_.status & STATUS_LOADED) != 0 && isSwitchKey(unit)) return FilterEvent::SWITCH_KEY;
      if (mode_ == Recognition::KITTY && translating() && typeKittyKey(unit, out)) return FilterEvent::DONE;
      break;
    case Unit::PASTE_START:
      inPaste_ = true;
      pasteEndMatched_ = 0;
      break;
    default:
      break;
  }
  out.append(unit);
  return FilterEvent::DONE;
}

bool KeyFilter::typeText(std::string_view text, bool alt, std::string& out) const {
  const LayoutHeader& header = layout_.header;
  const bool altUpperByCtrl = header.altUpperMode == ALTUPPER_CTRL;
  int slot = -1;
  int keyType = 0;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (alt && isControl(first)) {
    // Alt+Ctrl+letter: the AltUpper character where the layout says Alt+Ctrl.
    if (!altUpperByCtrl || !isAltCtrlLetter(first)) return false;
    const BYTE letter = static_cast<BYTE>(first | CONTROL_TO_LOWER);
    for (std::size_t s = 0; s < KEY_SLOTS && slot < 0; ++s) {
      if (base_.keys[s].chars[KEYTYPE_LOWER - 1] == letter) slot = static_cast<int>(s);
    }
    keyType = KEYTYPE_ALTUPPER;
  } else {
    char32_t c;
    if (decodeUtf8(text, c) != text.size()) return false;
    const int byte = cp850FromUnicode(c);
    if (byte <= 0 || isControl(static_cast<unsigned char>(byte))) return false;
    // The first KeyType, then the first slot, whose base character the terminal sent.
    const int lastType = alt ? KEYTYPE_UPPER : KEYTYPE_ALTUPPER;
    for (int type = KEYTYPE_LOWER; type <= lastType && slot < 0; ++type) {
      for (std::size_t s = 0; s < KEY_SLOTS; ++s) {
        if (base_.keys[s].chars[type - 1] == byte) {
          slot = static_cast<int>(s);
          keyType = type;
          break;
        }
      }
    }
    if (alt) {
      // Alt arrives as an ESC prefix; Alt+Shift is the AltUpper character unless the layout
      // gives it to Alt+Ctrl.
      if (keyType == KEYTYPE_UPPER && altUpperByCtrl) return false;
      keyType = keyType == KEYTYPE_LOWER ? KEYTYPE_ALT : KEYTYPE_ALTUPPER;
    }
  }
  if (slot < 0) return false;
  const BYTE ch = layout_.table.keys[slot].chars[keyType - 1];
  if (ch == 0) return false;
  out += cp850CharToUtf8(ch);
  return true;
}

bool KeyFilter::isSwitchKey(std::string_view sequence) const {
  const FunctionKeyEntry* entry = findFunctionKeyByScan(layout_.header.switchKeyScan);
  if (entry == nullptr) return false;
  const BYTE shifts = layout_.header.switchKeyShifts & SWITCH_MASK;
  const FunctionScanRow row = (shifts & SWITCH_ALT)    ? ALT_ROW
                              : (shifts & SWITCH_CTRL)  ? CTRL_ROW
                              : (shifts & SWITCH_SHIFT) ? SHIFT_ROW
                                                        : PLAIN_ROW;
  USHORT state = 0;
  if (shifts & SWITCH_SHIFT) state |= KBDSTF_LEFTSHIFT;
  if (shifts & SWITCH_CTRL) state |= KBDSTF_CONTROL;
  if (shifts & SWITCH_ALT) state |= KBDSTF_ALT;
  if (!decoder_) decoder_ = std::make_unique<KeyDecoder>(terminalType_.c_str());
  decoder_->push(sequence);
  KBDKEYINFO key;
  int count = 0;
  for (bool force = false;;) {
    KBDKEYINFO next;
    const KeyDecoder::Result result = decoder_->next(next, force);
    if (result == KeyDecoder::Result::AGAIN && !force) {
      force = true;
      continue;
    }
    if (result != KeyDecoder::Result::KEY) break;
    if (count++ == 0) key = next;
  }
  if (count != 1) return false;
  USHORT keyState = key.fsState & (KBDSTF_LEFTSHIFT | KBDSTF_CONTROL | KBDSTF_ALT);
  if (key.fsState & KBDSTF_RIGHTSHIFT) keyState |= KBDSTF_LEFTSHIFT;
  return key.chChar == 0 && keyState == state &&
         key.chScan == FUNCTION_SCANS[row][static_cast<std::size_t>(entry - functionKeyTable)];
}

bool KeyFilter::typeKittyKey(std::string_view, std::string&) const { return false; }
