#include "shell/translate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cp850.h"
#include "resident/typewarp_resident.h"
#include "shell/dead_keys.h"
#include "terminal/key_decoder.h"
#include "terminal/text_encoder.h"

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

void KeyFilter::setLayout(const LayoutSnapshot& layout) {
  layout_ = layout;
  unicode_ = layout.unicode ? *layout.unicode : unicodeFromKbd(layout.header, layout.table);
  cancelDeadKey();
}

void KeyFilter::setSession(const std::string& codeset, const std::string& locale) {
  encoder_ = std::make_unique<TextEncoder>(codeset);
  locale_ = locale;
  deadKeys_.reset();
}

std::string KeyFilter::takeNotice() { return std::exchange(notice_, std::string()); }

void KeyFilter::cancelDeadKey() {
  if (deadKeys_) deadKeys_->cancel();
}

void KeyFilter::typeCell(LayoutCell cell, std::string& out) {
  if (!isDeadKeyCell(cell) && !(deadKeys_ && deadKeys_->waiting())) {
    typeCharacter(static_cast<char32_t>(cell), out);
    return;
  }
  if (!deadKeys_) deadKeys_ = std::make_unique<DeadKeys>(locale_);
  std::u32string typed;
  deadKeys_->take(cell, typed);
  for (char32_t c : typed) typeCharacter(c, out);
}

bool KeyFilter::typeAfterDeadKey(std::string_view text, std::string& out) {
  if (!deadKeys_ || !deadKeys_->waiting()) return false;
  char32_t c = 0;
  if (text.empty() || decodeUtf8(text, c) != text.size() || c < U' ' || c == DEL) return false;
  typeCell(c, out);
  return true;
}

void KeyFilter::typeCharacter(char32_t c, std::string& out) {
  if (!encoder_) {
    out += encodeUtf8(c);
    return;
  }
  if (encoder_->encode(c, out) || noticed_) return;
  noticed_ = true;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  notice_ = std::string("typewarp-shell: ") + code +
            " is not in this terminal's character set; the layout's characters outside it are not typed";
}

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
    const std::size_t length = utf8SequenceLength(next);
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
  const std::size_t length = utf8SequenceLength(b);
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
      if (translating() && (typeText(unit, false, out) || typeAfterDeadKey(unit, out))) return FilterEvent::DONE;
      break;
    case Unit::ALT_TEXT:
      if (translating() && typeText(unit.substr(1), true, out)) return FilterEvent::DONE;
      break;
    case Unit::SEQUENCE:
      if ((layout_.status & STATUS_LOADED) != 0 && isSwitchKey(unit)) {
        cancelDeadKey();
        return FilterEvent::SWITCH_KEY;
      }
      if (mode_ == Recognition::KITTY && typeKittyKey(unit, out)) return FilterEvent::DONE;
      break;
    case Unit::PASTE_START:
      inPaste_ = true;
      pasteEndMatched_ = 0;
      break;
    default: break;
  }
  // Whatever reaches the child as it is drops a waiting dead key.
  cancelDeadKey();
  out.append(unit);
  return FilterEvent::DONE;
}

bool KeyFilter::typeText(std::string_view text, bool alt, std::string& out) {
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
  const LayoutCell cell = unicode_.keys[slot].cells[keyType - 1];
  if (cell == NO_CHARACTER) return false;
  typeCell(cell, out);
  return true;
}

bool KeyFilter::isSwitchKey(std::string_view sequence) const {
  const FunctionKeyEntry* entry = findFunctionKeyByScan(layout_.header.switchKeyScan);
  if (entry == nullptr) return false;
  const BYTE shifts = layout_.header.switchKeyShifts & SWITCH_MASK;
  // Each SwitchKey shift bit as a function key modifier and as a key record's shift state.
  struct ShiftBit {
    BYTE bit;
    int modifier;
    USHORT state;
  };
  static constexpr ShiftBit SHIFT_BITS[] = {{SWITCH_SHIFT, FUNCTION_SHIFT, KBDSTF_LEFTSHIFT},
                                            {SWITCH_CTRL, FUNCTION_CTRL, KBDSTF_CONTROL},
                                            {SWITCH_ALT, FUNCTION_ALT, KBDSTF_ALT}};
  int modifiers = 0;
  USHORT state = 0;
  for (const ShiftBit& shift : SHIFT_BITS) {
    if (shifts & shift.bit) {
      modifiers |= shift.modifier;
      state |= shift.state;
    }
  }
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
         key.chScan == functionKeyScan(static_cast<int>(entry - functionKeyTable) + 1, modifiers);
}

namespace {

// A kitty key report: CSI key[:shifted[:base]] [; modifiers[:event] [; text]] u.
struct KittyKey {
  long key = 0;
  long shifted = 0;
  long base = 0;
  int modifiers = 0;  // bits: the report's value less 1
  int event = 1;      // 1 press, 2 repeat, 3 release
  std::u32string text;
};
constexpr int KITTY_SHIFT = 1;
constexpr int KITTY_ALT = 2;
constexpr int KITTY_CTRL = 4;
constexpr int KITTY_OTHER = 8 | 16 | 32;  // Super, Hyper, Meta: no typing key
constexpr int KITTY_CAPS = 64;
constexpr int KITTY_RELEASE = 3;
constexpr long KITTY_MAX_CODE = 0x10FFFF;
// Keys of the protocol's private range that type nothing in legacy mode: locks and modifiers.
constexpr long LOCK_KEYS_FIRST = 57358, LOCK_KEYS_LAST = 57363;
constexpr long MODIFIER_KEYS_FIRST = 57441, MODIFIER_KEYS_LAST = 57452;
// Keypad keys of the private range, from KP_0, and what they type.
constexpr long KEYPAD_FIRST = 57399;
constexpr std::string_view KEYPAD_TEXT = "0123456789./*-+\r=,";

// The numbers of one field ("1:2:3"); false on anything but digits and ':'.
bool parseSubfields(std::string_view field, std::vector<long>& numbers) {
  numbers.assign(1, -1);
  for (char c : field) {
    if (c == ':') {
      numbers.push_back(-1);
    } else if (c >= '0' && c <= '9') {
      long& n = numbers.back();
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > KITTY_MAX_CODE) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool parseKittyKey(std::string_view parameters, KittyKey& key) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = parameters.find(';', start);
    fields.push_back(parameters.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() > 3) return false;
  std::vector<long> numbers;
  if (!parseSubfields(fields[0], numbers) || numbers[0] <= 0 || numbers.size() > 3) return false;
  key.key = numbers[0];
  key.shifted = numbers.size() > 1 ? numbers[1] : -1;
  key.base = numbers.size() > 2 ? numbers[2] : -1;
  if (fields.size() > 1) {
    if (!parseSubfields(fields[1], numbers) || numbers.size() > 2) return false;
    key.modifiers = numbers[0] > 0 ? static_cast<int>(numbers[0] - 1) : 0;
    key.event = numbers.size() > 1 && numbers[1] > 0 ? static_cast<int>(numbers[1]) : 1;
  }
  if (fields.size() > 2) {
    if (!parseSubfields(fields[2], numbers)) return false;
    for (long c : numbers) {
      if (c > 0) key.text += static_cast<char32_t>(c);
    }
  }
  return true;
}

// The control code Ctrl gives with character c, as legacy terminals send it; -1 for none.
int controlCode(long c) {
  if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_')) return static_cast<int>(c & 0x1F);
  if (c == ' ' || c == '2') return 0;
  if (c >= '3' && c <= '7') return static_cast<int>(c - '3' + 0x1B);
  if (c == '8' || c == '?') return DEL;
  if (c == '/') return 0x1F;
  return -1;
}

// Lock and modifier keys: they type nothing.
bool typesNothing(const KittyKey& key) {
  return (key.key >= LOCK_KEYS_FIRST && key.key <= LOCK_KEYS_LAST) ||
         (key.key >= MODIFIER_KEYS_FIRST && key.key <= MODIFIER_KEYS_LAST);
}

// The bytes a legacy terminal sends for a key report; empty for keys that send nothing.
std::string legacyBytes(const KittyKey& key) {
  constexpr long ENTER = 13, TAB = 9, BACKSPACE = 127, ESCAPE = 27;
  const bool shift = key.modifiers & KITTY_SHIFT;
  const bool ctrl = key.modifiers & KITTY_CTRL;
  std::string body;
  if (typesNothing(key)) return body;
  if (key.key == TAB && shift) return "\x1b[Z";
  if (key.key == ENTER || key.key == TAB || key.key == ESCAPE) {
    body = static_cast<char>(key.key);
  } else if (key.key == BACKSPACE) {
    body = static_cast<char>(ctrl ? 0x08 : DEL);
  } else if (key.key >= KEYPAD_FIRST && key.key < KEYPAD_FIRST + static_cast<long>(KEYPAD_TEXT.size())) {
    body = KEYPAD_TEXT[static_cast<std::size_t>(key.key - KEYPAD_FIRST)];
  } else if (ctrl && controlCode(key.key) >= 0) {
    body = static_cast<char>(controlCode(key.key));
  } else if (!key.text.empty()) {
    for (char32_t c : key.text) body += encodeUtf8(c);
  } else {
    long c = shift && key.shifted > 0 ? key.shifted : key.key;
    if ((key.modifiers & KITTY_CAPS) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    body = encodeUtf8(static_cast<char32_t>(c));
  }
  return key.modifiers & KITTY_ALT ? "\x1b" + body : body;
}

// The KeyType that modifiers select, Caps Lock acting as the key's CapsLock byte says (1: on all
// four levels; CAPSLOCK_LEVELS_1_2: on Lower and Upper only; else not at all); 0 for none.
int kittyKeyType(int modifiers, BYTE capsLock, bool altUpperByCtrl) {
  if (modifiers & KITTY_OTHER) return 0;
  const int held = modifiers & (KITTY_SHIFT | KITTY_ALT | KITTY_CTRL);
  const int altUpper = KITTY_ALT | (altUpperByCtrl ? KITTY_CTRL : KITTY_SHIFT);
  int type = held == 0             ? KEYTYPE_LOWER
             : held == KITTY_SHIFT ? KEYTYPE_UPPER
             : held == KITTY_ALT   ? KEYTYPE_ALT
             : held == altUpper    ? KEYTYPE_ALTUPPER
                                   : 0;
  if (type != 0 && (modifiers & KITTY_CAPS) != 0) {
    static constexpr int CAPS_ALL_LEVELS[] = {0, KEYTYPE_UPPER, KEYTYPE_LOWER, KEYTYPE_ALTUPPER, KEYTYPE_ALT};
    static constexpr int CAPS_LEVELS_1_2_ONLY[] = {0, KEYTYPE_UPPER, KEYTYPE_LOWER, KEYTYPE_ALT, KEYTYPE_ALTUPPER};
    if (capsLock == 1) type = CAPS_ALL_LEVELS[type];
    if (capsLock == CAPSLOCK_LEVELS_1_2) type = CAPS_LEVELS_1_2_ONLY[type];
  }
  return type;
}

}  // namespace

bool KeyFilter::typeKittyKey(std::string_view sequence, std::string& out) {
  // CSI parameters u; a marker (CSI ? flags u is a reply) makes it no key report.
  if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'u') return false;
  KittyKey key;
  if (!parseKittyKey(sequence.substr(2, sequence.size() - 3), key)) return false;
  if (key.event == KITTY_RELEASE) {
    return !childKitty_;  // legacy terminals report no release
  }
  // The physical key: the US key of the report's base-layout key, or of the key itself.
  const long physical = key.base > 0 ? key.base : key.key;
  int slot = -1;
  const KeyTable us = usBaseTable();
  for (std::size_t s = 0; s < KEY_SLOTS && slot < 0; ++s) {
    if (us.keys[s].chars[KEYTYPE_LOWER - 1] == physical) slot = static_cast<int>(s);
  }
  if (translating() && slot >= 0) {
    const UnicodeKey& record = unicode_.keys[slot];
    const int type = kittyKeyType(key.modifiers, record.capsLock, layout_.header.altUpperMode == ALTUPPER_CTRL);
    if (type != 0 && record.cells[type - 1] != NO_CHARACTER) {
      typeCell(record.cells[type - 1], out);
      return true;
    }
  }
  // A key that types nothing (Shift before a dead key's next key) leaves a dead key waiting.
  const std::string bytes = childKitty_ ? std::string(sequence) : legacyBytes(key);
  if (!childKitty_ && typeAfterDeadKey(bytes, out)) return true;
  if (!typesNothing(key)) cancelDeadKey();
  out += bytes;
  return true;
}

void KittyWatch::feed(std::string_view output) {
  // CSI > flags u pushes, CSI < count u pops; text between escapes is skipped whole.
  constexpr long COUNT_LIMIT = 1000;
  std::size_t i = 0;
  while (i < output.size()) {
    if (state_ == State::TEXT) {
      const void* found = std::memchr(output.data() + i, ESC, output.size() - i);
      if (found == nullptr) return;
      i = static_cast<std::size_t>(static_cast<const char*>(found) - output.data()) + 1;
      state_ = State::ESCAPE;
      continue;
    }
    const char b = output[i++];
    const State restart = b == static_cast<char>(ESC) ? State::ESCAPE : State::TEXT;
    switch (state_) {
      case State::ESCAPE: state_ = b == '[' ? State::CSI : restart; break;
      case State::CSI:
        state_ = b == '>' || b == '<' ? State::PARAMETERS : restart;
        marker_ = b;
        count_ = 0;
        break;
      default:
        if (b >= '0' && b <= '9') {
          count_ = std::min(COUNT_LIMIT, count_ * 10 + (b - '0'));
        } else if (b != ';') {
          if (b == 'u') depth_ = marker_ == '>' ? depth_ + 1 : std::max(0L, depth_ - std::max(1L, count_));
          state_ = b == 'u' ? State::TEXT : restart;
        }
        break;
    }
  }
}
