#include "terminal/key_decoder.h"

#include <termkey.h>

#include <algorithm>
#include <cstring>

#include "layout/key_slots.h"
#include "layout/layout_record.h"
#include "terminal/function_keys.h"
#include "text/cp850.h"

namespace {

constexpr std::uint8_t SPACE_SCAN = 0x39;

// The US key that types c (a typing key by its legends, or the space bar): its scan code, and
// whether Shift is held for it.
bool findUsKey(long c, std::uint8_t& scan, bool& shifted) {
  if (c == ' ') {
    scan = SPACE_SCAN;
    shifted = false;
    return true;
  }
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    const KeySlot& key = KEY_SLOT_TABLE[slot];
    if (key.usLower != 0 && (c == key.usLower || c == key.usUpper)) {
      scan = slotScanCode(slot);
      shifted = c != key.usLower;
      return true;
    }
  }
  return false;
}

// Keys without a character: character byte and scan code.
struct NamedKey {
  TermKeySym sym;
  std::uint8_t ch;
  std::uint8_t scan;
};
constexpr NamedKey NAMED_KEYS[] = {
    {TERMKEY_SYM_ENTER, 0x0D, 0x1C},     {TERMKEY_SYM_ESCAPE, 0x1B, 0x01}, {TERMKEY_SYM_TAB, 0x09, 0x0F},
    {TERMKEY_SYM_BACKSPACE, 0x08, 0x0E}, {TERMKEY_SYM_DEL, 0x08, 0x0E},    {TERMKEY_SYM_SPACE, 0x20, 0x39},
    {TERMKEY_SYM_UP, 0xE0, 0x48},        {TERMKEY_SYM_DOWN, 0xE0, 0x50},   {TERMKEY_SYM_LEFT, 0xE0, 0x4B},
    {TERMKEY_SYM_RIGHT, 0xE0, 0x4D},     {TERMKEY_SYM_HOME, 0xE0, 0x47},   {TERMKEY_SYM_FIND, 0xE0, 0x47},
    {TERMKEY_SYM_END, 0xE0, 0x4F},       {TERMKEY_SYM_SELECT, 0xE0, 0x4F}, {TERMKEY_SYM_PAGEUP, 0xE0, 0x49},
    {TERMKEY_SYM_PAGEDOWN, 0xE0, 0x51},  {TERMKEY_SYM_INSERT, 0xE0, 0x52}, {TERMKEY_SYM_DELETE, 0xE0, 0x53},
};
constexpr std::uint8_t SHIFT_TAB_SCAN = 0x0F;

// function_keys' modifier bits are libtermkey's, so its modifiers pass through as they are.
static_assert(FUNCTION_SHIFT == TERMKEY_KEYMOD_SHIFT && FUNCTION_ALT == TERMKEY_KEYMOD_ALT &&
              FUNCTION_CTRL == TERMKEY_KEYMOD_CTRL);

std::uint16_t shiftState(int modifiers) {
  std::uint16_t state = 0;
  if (modifiers & TERMKEY_KEYMOD_SHIFT) state |= STATE_LEFT_SHIFT;
  if (modifiers & TERMKEY_KEYMOD_CTRL) state |= STATE_CTRL;
  if (modifiers & TERMKEY_KEYMOD_ALT) state |= STATE_ALT;
  return state;
}

// Characters that Ctrl turns into a C0 control code (letters and @ [ \ ] ^ _).
bool hasControlCode(long c) { return (c >= 0x40 && c <= 0x5F) || (c >= 'a' && c <= 'z'); }

bool characterRecord(long c, int modifiers, KeyStroke& key) {
  std::uint8_t scan = 0;
  bool shifted = false;
  if (findUsKey(c, scan, shifted)) {
    if (shifted) modifiers |= TERMKEY_KEYMOD_SHIFT;
    key.shiftState = shiftState(modifiers);
    key.scan = scan;
    if (modifiers & TERMKEY_KEYMOD_ALT) {
      key.charByte = 0x00;
    } else if ((modifiers & TERMKEY_KEYMOD_CTRL) && hasControlCode(c)) {
      key.charByte = static_cast<std::uint8_t>(c & 0x1F);
    } else {
      key.charByte = static_cast<std::uint8_t>(c);
      key.character = static_cast<char32_t>(c);
    }
    return true;
  }
  // A character beyond code page 850 has only its Unicode value; U+0000, a surrogate and a value
  // past U+10FFFF (from malformed UTF-8) are no key.
  if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  const int byte = cp850FromUnicode(static_cast<char32_t>(c));
  key.charByte = byte >= 0 ? static_cast<std::uint8_t>(byte) : 0;
  key.scan = 0;
  key.shiftState = shiftState(modifiers);
  key.character = static_cast<char32_t>(c);
  return true;
}

bool functionKeyRecord(const FunctionKeyTable& table, int number, int modifiers, KeyStroke& key) {
  FunctionKey function;
  if (!functionKeyFromNumber(table, number, modifiers, function)) return false;
  key.charByte = 0x00;
  key.scan = functionKeyScan(function.number, function.modifiers);
  key.shiftState = shiftState(function.modifiers);
  return true;
}

bool namedKeyRecord(int sym, int modifiers, KeyStroke& key) {
  for (const NamedKey& named : NAMED_KEYS) {
    if (static_cast<int>(named.sym) != sym) continue;
    key.charByte = named.ch;
    key.scan = named.scan;
    key.shiftState = shiftState(modifiers);
    if (sym == TERMKEY_SYM_TAB && (modifiers & TERMKEY_KEYMOD_SHIFT)) {
      key.charByte = 0x00;
      key.scan = SHIFT_TAB_SCAN;
    }
    return true;
  }
  return false;
}

// The PC record of a decoded key; false when it has none.
bool keyRecord(const FunctionKeyTable& functionKeys, const TermKeyKey& decoded, KeyStroke& key) {
  key = KeyStroke{};
  switch (decoded.type) {
    case TERMKEY_TYPE_UNICODE: return characterRecord(decoded.code.codepoint, decoded.modifiers, key);
    case TERMKEY_TYPE_FUNCTION: return functionKeyRecord(functionKeys, decoded.code.number, decoded.modifiers, key);
    case TERMKEY_TYPE_KEYSYM: {
      // Read as a plain number: on some malformed input libtermkey leaves the field unset.
      int sym = 0;
      std::memcpy(&sym, &decoded.code.sym, sizeof sym);
      return namedKeyRecord(sym, decoded.modifiers, key);
    }
    default: return false;
  }
}

// How the editor's keys are read from terminal input: as libtermkey reads it, so that each token
// it is given is one key to it (8-bit CSI and SS3, a broken sequence whole up to its final byte, a
// mouse report with its data), and no paste, which the editor never asks for.
InputSyntax keySyntax(bool utf8) {
  return {.utf8 = utf8, .eightBitIntroducers = true, .bracketedPaste = false, .lenientSequences = true};
}
constexpr unsigned char ESC = 0x1B;
// A control sequence libtermkey reads as an unknown key: no PC key, and an ESC in front of it
// (Alt) goes with it.
constexpr std::string_view NO_KEY = "\x1b[@";
constexpr std::string_view CSI = "\x1b[";
constexpr std::string_view SS3 = "\x1bO";
constexpr char MOUSE_FINAL = 'M';
// libtermkey keeps 16 numbers of a sequence and writes past them when more come. No key has
// more than three numbers.
constexpr std::size_t MAX_NUMBERS = 16;
// The largest number a key's sequence carries is a character's code point (CSI code u), below
// SequenceParameters::LIMIT: libtermkey reads a larger one into an overflowing number and then
// indexes its tables with it.

bool hasAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}
bool onlyDigits(std::string_view text) { return !text.empty() && !hasAny(text, ";:<=>?"); }

// The bytes that libtermkey reads as the key of a control sequence, or as none.
std::string sequenceForm(std::string_view sequence) {
  const SequenceParts parts = sequenceParts(sequence);
  // rxvt-unicode's modified key ESC [ code ^ (Ctrl), $ (Shift), @ (Ctrl+Shift) in xterm's form,
  // ESC [ code ; m ~, which libtermkey decodes.
  const int rxvtModifiers = rxvtFinalModifiers(parts.final);
  if (parts.csi && rxvtModifiers > 0 && onlyDigits(parts.parameters) && parts.intermediates.empty()) {
    return std::string(CSI).append(parts.parameters) + ";" + std::to_string(rxvtModifiers + 1) + "~";
  }
  // With a private marker (< = > ?) or an intermediate byte, a final byte that libtermkey knows
  // makes it read past its tables; ending in ~ or u with no number, it reads an unset one; SS3
  // with parameters it reads as SS3 and text. No PC key comes so, nor with a mouse report, nor
  // with more numbers than libtermkey keeps or a number larger than a key's.
  const SequenceParameters numbers(parts.parameters);
  const bool marked = !parts.intermediates.empty() || numbers.marker() != 0 || !numbers.valid();
  const bool unsetNumber = (parts.final == '~' || parts.final == 'u') && !hasAny(parts.parameters, "0123456789;");
  const bool mouse = parts.csi && parts.final == MOUSE_FINAL;
  if (marked || unsetNumber || mouse || numbers.count() > MAX_NUMBERS || !numbers.fits() ||
      (!parts.csi && !parts.parameters.empty())) {
    return std::string(NO_KEY);
  }
  // As ESC [ or ESC O, whichever introducer came.
  const std::size_t introducer = static_cast<unsigned char>(sequence[0]) == ESC ? CSI.size() : 1;
  return std::string(parts.csi ? CSI : SS3).append(sequence.substr(introducer));
}

}  // namespace

// The bytes libtermkey is given for one token: a key it reads whole, or NO_KEY.
std::string KeyDecoder::termkeyForm(TokenKind kind, std::string_view unit) const {
  switch (kind) {
    case TokenKind::CONTROL: return std::string(unit);
    case TokenKind::TEXT: return text(unit);
    case TokenKind::META: {
      const std::string character = text(unit.substr(1));
      return character.empty() ? std::string(NO_KEY) : "\x1b" + character;
    }
    case TokenKind::SEQUENCE: return sequenceForm(unit);
    case TokenKind::INVALID:
      // A lone ESC is Alt for the key after it, or Esc.
      if (unit.size() == 1 && static_cast<unsigned char>(unit[0]) == ESC) return std::string(unit);
      return std::string(NO_KEY);
    default: return std::string(NO_KEY);
  }
}

// A character as UTF-8 (libtermkey reads UTF-8 only); empty when the terminal's character set has
// none for the byte.
std::string KeyDecoder::text(std::string_view character) const {
  const unsigned char b = static_cast<unsigned char>(character[0]);
  if (utf8_ || b < 0x80) return std::string(character);
  return characters_[b] != 0 ? encodeUtf8(characters_[b]) : std::string();
}

std::uint8_t functionKeyScan(int number, int modifiers) {
  return static_cast<std::uint8_t>(functionKeyCode(static_cast<std::size_t>(number - 1), shiftState(modifiers)));
}

KeyDecoder::KeyDecoder(const char* terminalType, const char* codeset, bool unicodeRecords)
    : termKey_(termkey_new_abstract(terminalType, TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP)),
      utf8_(codeset == nullptr || isUtf8Codeset(codeset)),
      tokens_(keySyntax(utf8_)),
      terminalType_(terminalType != nullptr ? terminalType : ""),
      unicodeRecords_(unicodeRecords),
      characters_(utf8_ ? CodesetCharacters{} : codesetCharacters(codeset)) {}

KeyDecoder::~KeyDecoder() {
  if (termKey_ != nullptr) termkey_destroy(termKey_);
}

void KeyDecoder::push(std::string_view bytes) {
  if (termKey_ != nullptr) input_.append(bytes);
}

bool KeyDecoder::feedToken(bool atEnd) {
  if (input_.empty()) return false;
  const InputToken token = tokens_.next(input_, atEnd);
  if (token.kind == TokenKind::INCOMPLETE) return false;
  const std::string form = termkeyForm(token.kind, std::string_view(input_).substr(0, token.length));
  input_.erase(0, token.length);
  std::string_view rest(form);
  while (!rest.empty()) {
    const std::size_t taken = termkey_push_bytes(termKey_, rest.data(), rest.size());
    if (taken == 0 || taken == static_cast<std::size_t>(-1)) {
      // The buffer is full of bytes that never form a key (a string libtermkey waits to end):
      // drop them and go on.
      TermKeyKey discarded;
      if (termkey_getkey_force(termKey_, &discarded) != TERMKEY_RES_KEY) return true;
      continue;
    }
    rest.remove_prefix(taken);
  }
  return true;
}

KeyDecoder::Result KeyDecoder::next(KeyStroke& key, bool force) {
  if (termKey_ == nullptr) return Result::NONE;
  for (;;) {
    TermKeyKey decoded;
    TermKeyResult result = termkey_getkey(termKey_, &decoded);
    if (result == TERMKEY_RES_NONE || result == TERMKEY_RES_AGAIN) {
      // libtermkey is given input one token at a time, as it asks for more.
      if (feedToken(false)) continue;
      if (!force) return result == TERMKEY_RES_NONE && input_.empty() ? Result::NONE : Result::AGAIN;
      while (feedToken(true)) {
      }
      result = termkey_getkey_force(termKey_, &decoded);
    }
    if (result != TERMKEY_RES_KEY) return Result::NONE;
    // The terminal's numbered keys are read from its terminfo entry when the first one comes.
    if (decoded.type == TERMKEY_TYPE_FUNCTION && decoded.code.number > static_cast<int>(FUNCTION_KEYS) &&
        !functionKeys_) {
      functionKeys_ = loadFunctionKeyTable(terminalType_.c_str());
    }
    if (keyRecord(functionKeys_ ? *functionKeys_ : FunctionKeyTable{}, decoded, key) &&
        (unicodeRecords_ || hasPcRecord(key))) {
      return Result::KEY;
    }
  }
}

int KeyDecoder::waitMilliseconds() const { return termKey_ != nullptr ? termkey_get_waittime(termKey_) : 0; }

std::vector<KeyStroke> decodeKeyBytes(std::string_view bytes, const char* terminalType, const char* codeset) {
  KeyDecoder decoder(terminalType, codeset);
  decoder.push(bytes);
  std::vector<KeyStroke> keys;
  KeyStroke key;
  for (;;) {
    KeyDecoder::Result result = decoder.next(key, false);
    if (result == KeyDecoder::Result::AGAIN) result = decoder.next(key, true);
    if (result != KeyDecoder::Result::KEY) return keys;
    keys.push_back(key);
  }
}
