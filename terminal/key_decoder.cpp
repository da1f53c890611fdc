#include "terminal/key_decoder.h"

#include <termkey.h>

#include <cstring>

#include "layout/key_slots.h"
#include "layout/layout_record.h"
#include "platform/cp850.h"
#include "terminal/function_keys.h"

namespace {

constexpr UCHAR SPACE_SCAN = 0x39;

// The US key that types c (a typing key by its legends, or the space bar): its scan code, and
// whether Shift is held for it.
bool findUsKey(long c, UCHAR& scan, bool& shifted) {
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
  UCHAR ch;
  UCHAR scan;
};
constexpr NamedKey NAMED_KEYS[] = {
    {TERMKEY_SYM_ENTER, 0x0D, 0x1C},     {TERMKEY_SYM_ESCAPE, 0x1B, 0x01}, {TERMKEY_SYM_TAB, 0x09, 0x0F},
    {TERMKEY_SYM_BACKSPACE, 0x08, 0x0E}, {TERMKEY_SYM_DEL, 0x08, 0x0E},    {TERMKEY_SYM_SPACE, 0x20, 0x39},
    {TERMKEY_SYM_UP, 0xE0, 0x48},        {TERMKEY_SYM_DOWN, 0xE0, 0x50},   {TERMKEY_SYM_LEFT, 0xE0, 0x4B},
    {TERMKEY_SYM_RIGHT, 0xE0, 0x4D},     {TERMKEY_SYM_HOME, 0xE0, 0x47},   {TERMKEY_SYM_FIND, 0xE0, 0x47},
    {TERMKEY_SYM_END, 0xE0, 0x4F},       {TERMKEY_SYM_SELECT, 0xE0, 0x4F}, {TERMKEY_SYM_PAGEUP, 0xE0, 0x49},
    {TERMKEY_SYM_PAGEDOWN, 0xE0, 0x51},  {TERMKEY_SYM_INSERT, 0xE0, 0x52}, {TERMKEY_SYM_DELETE, 0xE0, 0x53},
};
constexpr UCHAR SHIFT_TAB_SCAN = 0x0F;

// function_keys' modifier bits are libtermkey's, so its modifiers pass through as they are.
static_assert(FUNCTION_SHIFT == TERMKEY_KEYMOD_SHIFT && FUNCTION_ALT == TERMKEY_KEYMOD_ALT &&
              FUNCTION_CTRL == TERMKEY_KEYMOD_CTRL);

USHORT shiftState(int modifiers) {
  USHORT state = 0;
  if (modifiers & TERMKEY_KEYMOD_SHIFT) state |= KBDSTF_LEFTSHIFT;
  if (modifiers & TERMKEY_KEYMOD_CTRL) state |= KBDSTF_CONTROL;
  if (modifiers & TERMKEY_KEYMOD_ALT) state |= KBDSTF_ALT;
  return state;
}

// Characters that Ctrl turns into a C0 control code (letters and @ [ \ ] ^ _).
bool hasControlCode(long c) { return (c >= 0x40 && c <= 0x5F) || (c >= 'a' && c <= 'z'); }

bool characterRecord(long c, int modifiers, KBDKEYINFO& key) {
  UCHAR scan = 0;
  bool shifted = false;
  if (findUsKey(c, scan, shifted)) {
    if (shifted) modifiers |= TERMKEY_KEYMOD_SHIFT;
    key.fsState = shiftState(modifiers);
    key.chScan = scan;
    if (modifiers & TERMKEY_KEYMOD_ALT) {
      key.chChar = 0x00;
    } else if ((modifiers & TERMKEY_KEYMOD_CTRL) && hasControlCode(c)) {
      key.chChar = static_cast<UCHAR>(c & 0x1F);
    } else {
      key.chChar = static_cast<UCHAR>(c);
    }
    return true;
  }
  const int byte = cp850FromUnicode(static_cast<char32_t>(c));
  if (byte < 0) return false;
  key.chChar = static_cast<UCHAR>(byte);
  key.chScan = 0;
  key.fsState = shiftState(modifiers);
  return true;
}

bool functionKeyRecord(const FunctionKeyTable& table, int number, int modifiers, KBDKEYINFO& key) {
  FunctionKey function;
  if (!functionKeyFromNumber(table, number, modifiers, function)) return false;
  key.chChar = 0x00;
  key.chScan = functionKeyScan(function.number, function.modifiers);
  key.fsState = shiftState(function.modifiers);
  return true;
}

bool namedKeyRecord(int sym, int modifiers, KBDKEYINFO& key) {
  for (const NamedKey& named : NAMED_KEYS) {
    if (static_cast<int>(named.sym) != sym) continue;
    key.chChar = named.ch;
    key.chScan = named.scan;
    key.fsState = shiftState(modifiers);
    if (sym == TERMKEY_SYM_TAB && (modifiers & TERMKEY_KEYMOD_SHIFT)) {
      key.chChar = 0x00;
      key.chScan = SHIFT_TAB_SCAN;
    }
    return true;
  }
  return false;
}

// The PC record of a decoded key; false when it has none.
bool keyRecord(const FunctionKeyTable& functionKeys, const TermKeyKey& decoded, KBDKEYINFO& key) {
  key = KBDKEYINFO{};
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scanner below follows terminal input as libtermkey splits it and changes a few bytes of
// control sequences (CSI: ESC [ or the byte 0x9B) before libtermkey reads them.
enum class InputState { TEXT, ESCAPE, SEQUENCE };
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CSI_BYTE = 0x9B;
// A final byte that libtermkey leaves undecoded: the sequence is dropped as an unknown key.
constexpr char UNDECODED_FINAL = '@';
constexpr unsigned char GREEDY_MARKER = '<';
constexpr unsigned char PLAIN_MARKER = '?';
// libtermkey reads a sequence ending in M with fewer than three numbers (fewer than two
// separators) as an X10 mouse report: the three bytes after it are data. With three numbers it is
// rxvt-unicode's report, which has no data after it.
constexpr unsigned char MOUSE_FINAL = 'M';
constexpr int MOUSE_DATA_BYTES = 3;
constexpr int X10_MOUSE_SEPARATORS = 2;
constexpr unsigned char SEPARATOR = ';';
// libtermkey keeps 16 numbers of a sequence and writes past them when more come: separators
// beyond 15 are left out. No key has more than three numbers.
constexpr int MAX_SEPARATORS = 15;

bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7F; }
bool isMarker(unsigned char b) { return (b >= 0x20 && b <= 0x2F) || (b >= 0x3C && b <= 0x3F); }
bool isParameter(unsigned char b) { return (b >= '0' && b <= '9') || b == ';'; }
bool needsParameter(unsigned char b) { return b == '~' || b == 'u'; }

// UTF-8 continuation bytes that follow a lead byte, so that 0x9B inside a character is no CSI.
int continuationsAfter(unsigned char b) {
  const std::size_t length = utf8SequenceLength(b);
  return length > 1 ? static_cast<int>(length - 1) : 0;
}

// rxvt-unicode's modified key ESC [ code ^ (Ctrl), $ (Shift), @ (Ctrl+Shift) in xterm's form,
// ESC [ code ; m ~, which libtermkey decodes; text to send in place of the final byte.
std::string xtermFormOfRxvtFinal(unsigned char final) {
  const int modifiers = rxvtFinalModifiers(static_cast<char>(final));
  return ";" + std::to_string(modifiers + 1) + "~";
}

// Follows terminal input from the start of a key, as libtermkey splits it.
struct InputScanner {
  bool utf8 = true;  // input is UTF-8: 0x9B inside a character is no CSI
  InputState state = InputState::TEXT;
  int continuations = 0;
  int mouseData = 0;        // bytes of a mouse report still to come, taken as they are
  bool marked = false;      // the sequence so far has a marker
  bool parameter = false;   // the sequence so far has a digit or a separator
  bool onlyDigits = false;  // the sequence so far has nothing but digits
  int separators = 0;       // separators in the sequence so far

  // Takes one byte and appends what libtermkey is to read in its place.
  void take(unsigned char b, std::string& out) {
    if (mouseData > 0) {
      --mouseData;
      out += static_cast<char>(b);
      return;
    }
    if (state == InputState::SEQUENCE) {
      takeInSequence(b, out);
      return;
    }
    out += static_cast<char>(b);
    if (state == InputState::ESCAPE && b == '[') {
      beginSequence();
      return;
    }
    if (continuations > 0 && b >= 0x80 && b <= 0xBF) {
      --continuations;
      return;
    }
    continuations = utf8 ? continuationsAfter(b) : 0;
    state = b == ESC ? InputState::ESCAPE : InputState::TEXT;
    if (b == CSI_BYTE) beginSequence();
  }

  void takeInSequence(unsigned char b, std::string& out) {
    // rxvt-unicode ends a modified ESC [ code with ^, $ or @; $ ends it although it is an
    // intermediate byte elsewhere.
    const bool rxvtKey = parameter && onlyDigits && rxvtFinalModifiers(static_cast<char>(b)) > 0;
    if (!isFinal(b) && !rxvtKey) {
      if (b == SEPARATOR) {
        if (separators == MAX_SEPARATORS) return;
        ++separators;
      }
      marked = marked || isMarker(b);
      parameter = parameter || isParameter(b);
      onlyDigits = onlyDigits && isDigit(static_cast<char>(b));
      // A < marker makes libtermkey read the bytes that follow the sequence as part of it when
      // they arrive together: the harmless ? takes its place.
      out += static_cast<char>(b == GREEDY_MARKER ? PLAIN_MARKER : b);
      return;
    }
    state = InputState::TEXT;
    if (rxvtKey) {
      out += xtermFormOfRxvtFinal(b);
    } else if (marked) {
      // With a private marker (< = > ?) or an intermediate byte (0x20..0x2F), a final byte that
      // libtermkey knows makes it read past its tables. No PC key comes so.
      out += UNDECODED_FINAL;
    } else if (!parameter && needsParameter(b)) {
      // Ending in ~ or u with no parameter, libtermkey reads an unset number. No PC key comes so.
      out += UNDECODED_FINAL;
    } else {
      if (b == MOUSE_FINAL && separators < X10_MOUSE_SEPARATORS) mouseData = MOUSE_DATA_BYTES;
      out += static_cast<char>(b);
    }
  }

  void beginSequence() {
    state = InputState::SEQUENCE;
    marked = parameter = false;
    onlyDigits = true;
    separators = 0;
  }
};

}  // namespace

UCHAR functionKeyScan(int number, int modifiers) {
  return static_cast<UCHAR>(functionKeyCode(static_cast<std::size_t>(number - 1), shiftState(modifiers)));
}

KeyDecoder::KeyDecoder(const char* terminalType, const char* codeset)
    : termKey_(nullptr),
      terminalType_(terminalType != nullptr ? terminalType : ""),
      utf8_(codeset == nullptr || isUtf8Codeset(codeset)),
      characters_(utf8_ ? CodesetCharacters{} : codesetCharacters(codeset)) {
  // Without UTF-8 libtermkey gives each byte as it is; characters_ says what it stands for.
  termKey_ =
      termkey_new_abstract(terminalType, (utf8_ ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW) | TERMKEY_FLAG_CONVERTKP);
}

KeyDecoder::~KeyDecoder() {
  if (termKey_ != nullptr) termkey_destroy(termKey_);
}

void KeyDecoder::push(std::string_view bytes) {
  if (termKey_ == nullptr) return;
  InputScanner scanner;
  scanner.utf8 = utf8_;
  std::string replayed;
  for (char b : held_) scanner.take(static_cast<unsigned char>(b), replayed);
  std::string input;
  for (char b : bytes) scanner.take(static_cast<unsigned char>(b), input);
  std::string_view rest(input);
  while (!rest.empty()) {
    const std::size_t taken = termkey_push_bytes(termKey_, rest.data(), rest.size());
    if (taken == 0 || taken == static_cast<std::size_t>(-1)) {
      // The buffer is full of bytes that never form a key: drop them and go on.
      TermKeyKey discarded;
      const TermKeyResult result = termkey_getkey_force(termKey_, &discarded);
      trimHeld();
      if (result != TERMKEY_RES_KEY) return;
      continue;
    }
    held_.append(rest.substr(0, taken));
    rest.remove_prefix(taken);
  }
}

void KeyDecoder::trimHeld() {
  const std::size_t count = termkey_get_buffer_size(termKey_) - termkey_get_buffer_remaining(termKey_);
  if (count < held_.size()) held_.erase(0, held_.size() - count);
}

KeyDecoder::Result KeyDecoder::next(KBDKEYINFO& key, bool force) {
  if (termKey_ == nullptr) return Result::NONE;
  for (;;) {
    TermKeyKey decoded;
    const TermKeyResult result = force ? termkey_getkey_force(termKey_, &decoded) : termkey_getkey(termKey_, &decoded);
    trimHeld();
    if (result == TERMKEY_RES_AGAIN) return Result::AGAIN;
    if (result != TERMKEY_RES_KEY) return Result::NONE;
    // The terminal's numbered keys are read from its terminfo entry when the first one comes.
    if (decoded.type == TERMKEY_TYPE_FUNCTION && decoded.code.number > static_cast<int>(FUNCTION_KEYS) &&
        !functionKeys_) {
      functionKeys_ = loadFunctionKeyTable(terminalType_.c_str());
    }
    if (!utf8_ && decoded.type == TERMKEY_TYPE_UNICODE && decoded.code.codepoint >= 0x80) {
      const char32_t c = decoded.code.codepoint < 0x100 ? characters_[decoded.code.codepoint] : 0;
      if (c == 0) continue;
      decoded.code.codepoint = static_cast<long>(c);
    }
    if (keyRecord(functionKeys_ ? *functionKeys_ : FunctionKeyTable{}, decoded, key)) return Result::KEY;
  }
}

int KeyDecoder::waitMilliseconds() const { return termKey_ != nullptr ? termkey_get_waittime(termKey_) : 0; }

std::vector<KBDKEYINFO> decodeKeyBytes(std::string_view bytes, const char* terminalType, const char* codeset) {
  KeyDecoder decoder(terminalType, codeset);
  decoder.push(bytes);
  std::vector<KBDKEYINFO> keys;
  KBDKEYINFO key;
  for (;;) {
    KeyDecoder::Result result = decoder.next(key, false);
    if (result == KeyDecoder::Result::AGAIN) result = decoder.next(key, true);
    if (result != KeyDecoder::Result::KEY) return keys;
    keys.push_back(key);
  }
}

CursorReport findCursorReport(std::string_view bytes) {
  for (std::size_t start = bytes.find('\x1b'); start != std::string_view::npos; start = bytes.find('\x1b', start + 1)) {
    // ESC [ digits ; digits R
    std::size_t at = start + 1;
    int numbers[2] = {0, 0};
    bool complete = false;
    bool cutOff = false;
    if (at >= bytes.size()) {
      cutOff = true;
    } else if (bytes[at] == '[') {
      ++at;
      for (int field = 0; field < 2 && !cutOff; ++field) {
        const std::size_t first = at;
        while (at < bytes.size() && isDigit(bytes[at]) && at - first < 5) {
          numbers[field] = numbers[field] * 10 + (bytes[at] - '0');
          ++at;
        }
        if (at >= bytes.size()) {
          cutOff = true;
        } else if (at == first || bytes[at] != (field == 0 ? ';' : 'R')) {
          break;
        } else {
          ++at;
          complete = field == 1;
        }
      }
    }
    if (complete) return CursorReport{CursorReport::COMPLETE, start, at - start, numbers[0], numbers[1]};
    if (cutOff) return CursorReport{CursorReport::PARTIAL, start, 0, 0, 0};
  }
  return CursorReport{};
}
