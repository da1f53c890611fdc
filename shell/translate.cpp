#include "shell/translate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "layout/dead_keys.h"
#include "layout/key_levels.h"
#include "layout/key_slots.h"
#include "layout/unicode_resident.h"
#include "resident/typewarp_resident.h"
#include "terminal/charset.h"
#include "terminal/function_keys.h"
#include "terminal/key_decoder.h"
#include "text/cp850.h"

namespace {

constexpr unsigned char DEL = 0x7F;
// Control codes that Alt+Ctrl+letter sends, less those of Backspace, Tab, Enter and Ctrl+J,
// which stay the keys they name.
bool isAltCtrlLetter(unsigned char b) {
  return b >= 0x01 && b <= 0x1A && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D;
}
constexpr unsigned char CONTROL_TO_LOWER = 0x60;

bool isControl(unsigned char b) { return b < 0x20 || b == DEL; }

// ESC [ row ; column R: the reply to a cursor position request.
bool isCursorReport(std::string_view sequence) {
  const SequenceParts parts = sequenceParts(sequence);
  const SequenceParameters numbers(parts.parameters);
  return parts.csi && parts.final == 'R' && parts.intermediates.empty() && numbers.valid() && numbers.marker() == 0 &&
         numbers.count() == 2 && numbers.subcount(0) == 1 && numbers.subcount(1) == 1 && numbers.get(0, -1) >= 0 &&
         numbers.get(1, -1) >= 0;
}

// A CSI sequence without a private marker whose parameters hold subparameters: only the kitty
// keyboard protocol sends such a key.
bool isProtocolForm(std::string_view sequence) {
  const SequenceParts parts = sequenceParts(sequence);
  const SequenceParameters numbers(parts.parameters);
  if (!parts.csi || !numbers.valid() || numbers.marker() != 0) return false;
  for (std::size_t i = 0; i < numbers.count(); ++i) {
    if (numbers.subcount(i) > 1) return true;
  }
  return false;
}
}  // namespace

KeyTable usBaseTable() {
  KeyTable table{};
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    KeyRecord& key = table.keys[slot];
    const KeySlot& us = KEY_SLOT_TABLE[slot];
    key.chars[KEYTYPE_LOWER - 1] = static_cast<std::uint8_t>(us.usLower);
    key.chars[KEYTYPE_UPPER - 1] = static_cast<std::uint8_t>(us.usUpper);
    key.capsLock = us.usLower >= 'a' && us.usLower <= 'z' ? 1 : 0;
  }
  return table;
}

std::string cp850CharToUtf8(std::uint8_t ch) { return encodeUtf8(cp850ToUnicode(ch)); }

KeyFilter::KeyFilter(const KeyTable& base, std::string terminalType, Recognition mode)
    : base_(base), terminalType_(std::move(terminalType)), mode_(mode) {}

KeyFilter::~KeyFilter() = default;

void KeyFilter::setLayout(const LayoutSnapshot& layout) {
  layout_ = layout;
  unicode_ = layout.unicode ? *layout.unicode : typedLayoutOfKbd(layout.header, layout.table);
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
  std::u32string typed;
  typeLayoutCell(deadKeys_, locale_, cell, typed);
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
  return (layout_.status & ACTIVE) == ACTIVE && !stepAside_;
}

bool KeyFilter::textIsPasted() const {
  if (mode_ != Recognition::KITTY) return false;
  return ((childFlags_ != 0 ? childFlags_ : KITTY_FLAGS) & KITTY_ALL_KEYS) != 0;
}

FilterEvent KeyFilter::translate(std::string& out) { return run(out, false); }
FilterEvent KeyFilter::flush(std::string& out) { return run(out, true); }

FilterEvent KeyFilter::run(std::string& out, bool atEnd) {
  std::size_t pos = 0;
  FilterEvent event = FilterEvent::DONE;
  while (pos < input_.size() && event == FilterEvent::DONE) {
    const std::string_view rest = std::string_view(input_).substr(pos);
    const InputToken token = tokens_.next(rest, atEnd);
    if (token.kind == TokenKind::INCOMPLETE) {
      keep(Decision::HELD, rest, {});
      break;
    }
    const std::size_t outStart = out.size();
    event = take(token.kind, rest.substr(0, token.length), out);
    // In TokenKind's order.
    static constexpr Decision TOKEN_DECISIONS[] = {Decision::HELD,  Decision::KEY,  Decision::KEY,    Decision::BYTE,
                                                   Decision::KEY,   Decision::KEY,  Decision::STRING, Decision::PASTE,
                                                   Decision::PASTE, Decision::PASTE};
    keep(event == FilterEvent::SWITCH_KEY ? Decision::SWITCH_KEY : TOKEN_DECISIONS[static_cast<int>(token.kind)],
         rest.substr(0, token.length), std::string_view(out).substr(outStart));
    pos += token.length;
  }
  input_.erase(0, pos);
  return event;
}

void KeyFilter::keep(Decision kind, std::string_view in, std::string_view out) {
  if (!keepDecisions_) return;
  // Pasted text is one decision however many bytes it has.
  if (kind == Decision::PASTE && !decisions_.empty() && decisions_.back().kind == Decision::PASTE) {
    decisions_.back().in.append(in);
    decisions_.back().out.append(out);
    return;
  }
  decisions_.push_back({kind, std::string(in), std::string(out)});
}

const char* decisionName(Decision kind) {
  static constexpr const char* NAMES[] = {"held", "key", "byte", "string", "paste", "switchkey"};
  return NAMES[static_cast<int>(kind)];
}

FilterEvent KeyFilter::take(TokenKind kind, std::string_view unit, std::string& out) {
  switch (kind) {
    case TokenKind::TEXT:
      if (textIsPasted()) break;
      if (translating() && (typeText(unit, false, out) || typeAfterDeadKey(unit, out))) return FilterEvent::DONE;
      break;
    case TokenKind::META:
      if (textIsPasted() || altMode_ == AltMode::META) break;
      if (translating() && typeText(unit.substr(1), true, out)) return FilterEvent::DONE;
      break;
    case TokenKind::SEQUENCE:
      if (isCursorReport(unit) && cursorReportsDue_ > 0) {
        --cursorReportsDue_;
        break;
      }
      if ((layout_.status & STATUS_LOADED) != 0 && isSwitchKey(unit)) {
        cancelDeadKey();
        return FilterEvent::SWITCH_KEY;
      }
      if (mode_ == Recognition::KITTY) {
        if (typeKittyKey(unit, out) || (childFlags_ == 0 && passKittyKeyAsLegacy(unit, out))) return FilterEvent::DONE;
        // A form of the protocol left (an event, a subparameter) is no key a child without it asked for.
        if (childFlags_ == 0 && isProtocolForm(unit)) return FilterEvent::DONE;
      } else if (translating() && typeModifiedKey(unit, out)) {
        return FilterEvent::DONE;
      }
      break;
    case TokenKind::PASTE_START:
    case TokenKind::PASTE_TEXT:
    case TokenKind::PASTE_END:
      cancelDeadKey();
      passPaste(kind, unit, out);
      return FilterEvent::DONE;
    default: break;
  }
  // Whatever reaches the child as it is drops a waiting dead key.
  cancelDeadKey();
  out.append(unit);
  return FilterEvent::DONE;
}

void KeyFilter::passPaste(TokenKind kind, std::string_view unit, std::string& out) {
  if (kind == TokenKind::PASTE_START) {
    pasteWrapped_ = childPaste_;
    if (pasteWrapped_) out.append(unit);
    return;
  }
  if (kind == TokenKind::PASTE_END) {
    // The end marker, with its first bytes if a pause cut it.
    if (pasteWrapped_) out.append(pasteTail_).append(unit);
    pasteTail_.clear();
    return;
  }
  pasteTail_.append(unit);
  const std::size_t sent = pasteTail_.size() - std::min(pasteTail_.size(), tokens_.pasteEndMatched());
  out.append(pasteTail_, 0, sent);
  pasteTail_.erase(0, sent);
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
    const std::uint8_t letter = static_cast<std::uint8_t>(first | CONTROL_TO_LOWER);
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
  // An empty Alt or AltUpper cell leaves the combination Meta of the key the terminal sent.
  if (alt && cell == NO_CHARACTER) return false;
  typeLevel(cell, out);
  return true;
}

void KeyFilter::typeLevel(LayoutCell cell, std::string& out) {
  // An empty cell types nothing while the layout is in force.
  typeCell(cell, out);
}

bool KeyFilter::isSwitchKey(std::string_view sequence) const {
  const FunctionKeyEntry* entry = findFunctionKeyByScan(layout_.header.switchKeyScan);
  if (entry == nullptr) return false;
  const std::uint8_t shifts = layout_.header.switchKeyShifts & SWITCH_MASK;
  if (!decoder_) decoder_ = std::make_unique<KeyDecoder>(terminalType_.c_str());
  decoder_->push(sequence);
  KeyStroke key;
  int count = 0;
  for (bool force = false;;) {
    KeyStroke next;
    const KeyDecoder::Result result = decoder_->next(next, force);
    if (result == KeyDecoder::Result::AGAIN && !force) {
      force = true;
      continue;
    }
    if (result != KeyDecoder::Result::KEY) break;
    if (count++ == 0) key = next;
  }
  if (count != 1) return false;
  return key.charByte == 0 && switchShiftsOfState(key.shiftState) == shifts &&
         key.scan == functionKeyCode(static_cast<std::size_t>(entry - functionKeyTable), shiftStateOfSwitch(shifts));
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
// Keys of the protocol's private range that type nothing in legacy mode: locks and modifiers.
constexpr long LOCK_KEYS_FIRST = 57358, LOCK_KEYS_LAST = 57363;
constexpr long MODIFIER_KEYS_FIRST = 57441, MODIFIER_KEYS_LAST = 57454;  // to ISO_Level5_Shift
// The key beside the left Shift as the protocol reports its base-layout key (the US layout's <,
// which no other key of that layout has unshifted): the one key a US keyboard lacks.
constexpr long KITTY_LSGT_BASE_KEY = '<';
// Right Alt, and ISO_Level3_Shift (AltGr) where the desktop's layout has it there.
constexpr long RIGHT_ALT = 57449, LEVEL3_SHIFT = 57453;
// Keypad keys of the private range, from KP_0, and what they type.
constexpr long KEYPAD_FIRST = 57399;
constexpr std::string_view KEYPAD_TEXT = "0123456789./*-+\r=,";
// The protocol's own key numbers (keypad, F13 and beyond, media keys, modifiers) lie in Unicode's
// private use area: never characters to type.
constexpr long PRIVATE_KEYS_FIRST = 0xE000, PRIVATE_KEYS_LAST = 0xF8FF;
// The keypad's keys with Num Lock off, from KP_LEFT: the cursor and editing keys they are, as a
// final byte (number 1) or ~ with the key's number.
constexpr long KEYPAD_NAVIGATION_FIRST = 57417;
struct LegacyKey {
  char final;
  long number;
};
constexpr LegacyKey KEYPAD_NAVIGATION[] = {
    {'D', 1}, {'C', 1}, {'A', 1}, {'B', 1}, {'~', 5}, {'~', 6}, {'H', 1}, {'F', 1}, {'~', 2}, {'~', 3}, {'E', 1},
};
// Modifier bits that a legacy key carries (xterm's parameter less 1): Shift, Alt, Ctrl.
constexpr int LEGACY_MODIFIERS = 1 | 2 | 4;
// VT220 numbers that kitty gives F1..F4 in its ~ form (F3 as 13, since CSI R is a cursor report).
constexpr long TILDE_F1 = 11, TILDE_F4 = 14;

// CSI key[:shifted[:base]] [; modifiers[:event] [; text[:text...]]] u, parameters only.
bool parseKittyKey(std::string_view parameters, KittyKey& key) {
  const SequenceParameters numbers(parameters);
  if (!numbers.valid() || numbers.marker() != 0 || !numbers.fits() || numbers.count() > 3 || numbers.subcount(0) > 3 ||
      numbers.subcount(1) > 2) {
    return false;
  }
  key.key = numbers.get(0, -1);
  key.shifted = numbers.sub(0, 1, -1);
  key.base = numbers.sub(0, 2, -1);
  // Key 0: a key of the desktop's layout with no code of its own (a dead key), known by its
  // base-layout key.
  if (key.key < 0 || (key.key == 0 && key.base <= 0)) return false;
  const long modifiers = numbers.get(1, 0);
  key.modifiers = modifiers > 0 ? static_cast<int>(modifiers - 1) : 0;
  key.event = static_cast<int>(std::max(1L, numbers.sub(1, 1, 1)));
  for (std::size_t i = 0; i < numbers.subcount(2); ++i) {
    const long c = numbers.sub(2, i, 0);
    if (c > 0) key.text += static_cast<char32_t>(c);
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
  if (typesNothing(key) || key.key == 0) return body;
  if (key.key == TAB && shift) return "\x1b[Z";
  if (key.key == ENTER || key.key == TAB || key.key == ESCAPE) {
    body = static_cast<char>(key.key);
  } else if (key.key == BACKSPACE) {
    body = static_cast<char>(ctrl ? 0x08 : DEL);
  } else if (key.key >= KEYPAD_FIRST && key.key < KEYPAD_FIRST + static_cast<long>(KEYPAD_TEXT.size())) {
    body = KEYPAD_TEXT[static_cast<std::size_t>(key.key - KEYPAD_FIRST)];
  } else if (key.key >= PRIVATE_KEYS_FIRST && key.key <= PRIVATE_KEYS_LAST) {
    return body;  // no legacy bytes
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
int kittyKeyType(int modifiers, std::uint8_t capsLock, bool altUpperByCtrl) {
  if (modifiers & KITTY_OTHER) return 0;
  const int held = modifiers & (KITTY_SHIFT | KITTY_ALT | KITTY_CTRL);
  const int altUpper = KITTY_ALT | (altUpperByCtrl ? KITTY_CTRL : KITTY_SHIFT);
  if (held != 0 && held != KITTY_SHIFT && held != KITTY_ALT && held != altUpper) return 0;
  const LevelPress press{held == KITTY_SHIFT || held == altUpper, (held & KITTY_ALT) != 0,
                         (modifiers & KITTY_CAPS) != 0};
  return keyTypeOfPress(capsLock, press);
}

// The key-number parameters of a cursor, editing or function key in CSI form:
// ESC [ [number] [; modifiers[:event]] final, final one of A..D E F H P Q R S ~. F3 as final R
// (kitty's older form) is told from a cursor position report: it has no numbers, or an event,
// or comes while no report is due.
bool parseCsiKey(std::string_view sequence, bool reportDue, long& number, int& mods, int& event) {
  if (sequence.size() < 3 || sequence[1] != '[') return false;
  const char final = sequence.back();
  if (std::string_view("ABCDEFHPQRS~").find(final) == std::string_view::npos) return false;
  KittyKey key;
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  if (parameters.empty()) {
    number = 1;
    mods = 0;
    event = 1;
    return final != '~';
  }
  if (!parseKittyKey(parameters, key) || !key.text.empty() || key.shifted >= 0) return false;
  number = key.key;
  mods = key.modifiers;
  event = key.event;
  if (final == 'R' && reportDue && event == 1) return false;
  return final == '~' || number == 1;
}

// Whether a key's reported text is what the key itself gives (its key, its shifted key, its
// capital): else the desktop composed it (a dead key, Compose).
bool textOfTheKey(const KittyKey& key) {
  if (key.text.size() != 1) return key.text.empty();
  const long c = key.text[0];
  return c == key.key || c == key.shifted || (key.key >= 'a' && key.key <= 'z' && c == key.key - ('a' - 'A'));
}

}  // namespace

std::string KeyFilter::legacyKeyBytes(char final, long number, int mods) {
  mods &= LEGACY_MODIFIERS;
  if (final == '~' && number >= TILDE_F1 && number <= TILDE_F4) {
    final = static_cast<char>('P' + (number - TILDE_F1));
    number = 1;
  }
  const std::string parameter = std::to_string(mods + 1);
  if (final == '~') return "\x1b[" + std::to_string(number) + (mods != 0 ? ";" + parameter : "") + "~";
  if (mods != 0) return "\x1b[1;" + parameter + final;
  if (final >= 'P' && final <= 'S') {
    // Unmodified F1..F4 as the terminal's entry says.
    if (!firstFunctionKeys_) firstFunctionKeys_ = loadFirstFunctionKeys(terminalType_.c_str());
    const std::string& entry = (*firstFunctionKeys_)[static_cast<std::size_t>(final - 'P')];
    return entry.empty() ? std::string("\x1bO") + final : entry;
  }
  const bool cursorKey = final != 'E';
  return std::string(applicationCursor_ && cursorKey ? "\x1bO" : "\x1b[") + final;
}

bool KeyFilter::passKittyKeyAsLegacy(std::string_view sequence, std::string& out) {
  long number = 0;
  int mods = 0, event = 0;
  if (!parseCsiKey(sequence, cursorReportsDue_ > 0, number, mods, event)) return false;
  cancelDeadKey();
  if (event != KITTY_RELEASE) out += legacyKeyBytes(sequence.back(), number, mods);
  return true;
}

bool KeyFilter::typeModifiedKey(std::string_view sequence, std::string& out) {
  // CSI 27 ; m ; c ~ or CSI c ; m u.
  constexpr long OTHER_KEYS = 27;
  if (sequence.size() < 3 || sequence[1] != '[') return false;
  const char final = sequence.back();
  const SequenceParameters numbers(sequence.substr(2, sequence.size() - 3));
  if (!numbers.valid() || numbers.marker() != 0 || !numbers.fits()) return false;
  std::vector<long> fields;
  for (std::size_t i = 0; i < numbers.count(); ++i) {
    if (numbers.subcount(i) != 1 || numbers.get(i, -1) < 0) return false;
    fields.push_back(numbers.get(i, -1));
  }
  const bool tilde = final == '~' && fields.size() == 3 && fields[0] == OTHER_KEYS;
  if (!tilde && !(final == 'u' && fields.size() == 2)) return false;
  const long c = tilde ? fields[2] : fields[0];
  const int mods = static_cast<int>(fields[1]) - 1;
  if (mods < 0 || (mods & ~LEGACY_MODIFIERS) != 0 || c < ' ' || c == DEL) return false;
  const bool alt = mods & KITTY_ALT;
  if (alt && altMode_ == AltMode::META) return false;
  if (mods & KITTY_CTRL) {
    // Ctrl alone stays the program's; Alt+Ctrl+letter is the AltUpper character where the
    // layout gives AltUpper to Alt+Ctrl.
    if (!alt || controlCode(c) < 0 || !std::isalpha(static_cast<int>(c))) return false;
    return typeText(std::string(1, static_cast<char>(controlCode(c))), true, out);
  }
  return typeText(encodeUtf8(static_cast<char32_t>(c)), alt, out);
}

bool KeyFilter::typeKittyKey(std::string_view sequence, std::string& out) {
  // CSI parameters u; a marker (CSI ? flags u is a reply) makes it no key report.
  if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'u') return false;
  KittyKey key;
  if (!parseKittyKey(sequence.substr(2, sequence.size() - 3), key)) return false;
  const int flags = childFlags_ != 0 ? childFlags_ : KITTY_FLAGS;
  if (key.key == RIGHT_ALT || key.key == LEVEL3_SHIFT) rightAltHeld_ = key.event != KITTY_RELEASE;
  if (key.event == KITTY_RELEASE) {
    return childFlags_ == 0;  // legacy terminals report no release
  }
  // Which Alt is held, where releases are reported: right Alt types the Alt levels, left Alt is
  // the programs'. Elsewhere the Alt mode says.
  const bool altsApart = (flags & KITTY_EVENT_TYPES) != 0;
  int levelModifiers = key.modifiers;
  if (altsApart && rightAltHeld_) levelModifiers |= KITTY_ALT;
  const bool programsAlt = (key.modifiers & KITTY_ALT) != 0 && (altsApart ? !rightAltHeld_ : altMode_ == AltMode::META);
  // The physical key: the US key of the report's base-layout key (which the report leaves out
  // where it is the key itself); where the flags in force do not report it, the key the
  // terminal's layout gives that character, through the base layout.
  const bool physicalKeys = (flags & KITTY_ALTERNATE_KEYS) != 0;
  const KeyTable& keys = physicalKeys ? usBaseTable() : base_;
  const long physical = key.base > 0 ? key.base : key.key;
  int slot = physicalKeys && physical == KITTY_LSGT_BASE_KEY ? static_cast<int>(KEY_SLOTS - 1) : -1;
  for (std::size_t s = 0; s < KEY_SLOTS && slot < 0; ++s) {
    if (static_cast<long>(cp850ToUnicode(keys.keys[s].chars[KEYTYPE_LOWER - 1])) == physical &&
        keys.keys[s].chars[KEYTYPE_LOWER - 1] != 0) {
      slot = static_cast<int>(s);
    }
  }
  // With right Alt held the text is the desktop's level 3 or 4: the key's own.
  const bool composed = !textOfTheKey(key) && !(altsApart && rightAltHeld_);
  if (translating() && slot >= 0 && !composed && !programsAlt) {
    const UnicodeKey& record = unicode_.keys[slot];
    const int type = kittyKeyType(levelModifiers, record.capsLock, layout_.header.altUpperMode == ALTUPPER_CTRL);
    // Alt (not right Alt) on an empty Alt or AltUpper cell stays Meta of the key.
    const bool meta = type >= KEYTYPE_ALT && record.cells[type - 1] == NO_CHARACTER &&
                      (key.modifiers & KITTY_ALT) != 0 && !rightAltHeld_;
    if (type != 0 && !meta) {
      typeLevel(record.cells[type - 1], out);
      return true;
    }
  }
  if (composed && childFlags_ == 0) {
    // The desktop's own composition: its text, in the session's character set.
    cancelDeadKey();
    for (char32_t c : key.text) typeCharacter(c, out);
    return true;
  }
  // A key that types nothing (Shift before a dead key's next key) leaves a dead key waiting.
  std::string bytes;
  if (childFlags_ != 0) {
    bytes = sequence;
  } else if (key.key >= KEYPAD_NAVIGATION_FIRST &&
             key.key < KEYPAD_NAVIGATION_FIRST + static_cast<long>(std::size(KEYPAD_NAVIGATION))) {
    const LegacyKey& legacy = KEYPAD_NAVIGATION[key.key - KEYPAD_NAVIGATION_FIRST];
    bytes = legacyKeyBytes(legacy.final, legacy.number, key.modifiers);
  } else {
    bytes = legacyBytes(key);
  }
  if (childFlags_ == 0 && typeAfterDeadKey(bytes, out)) return true;
  if (!typesNothing(key)) cancelDeadKey();
  out += bytes;
  return true;
}
