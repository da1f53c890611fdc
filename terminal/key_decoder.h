/// Terminal key input decoded into PC key records (character, scan code, shift state) through
/// libtermkey; pure, so it runs without a terminal, on bytes pushed in.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/charset.h"
#include "terminal/console.h"
#include "terminal/function_keys.h"
#include "terminal/input_tokens.h"

struct TermKey;

class KeyDecoder {
 public:
  enum class Result { NONE, KEY, AGAIN };

  // terminalType names the terminfo entry whose key sequences are known (e.g. "xterm"); function
  // keys are read as that terminal sends them (see docs/TERMINALS.md). codeset names the character
  // set that typed characters come in (nl_langinfo's name); nullptr or UTF-8: UTF-8.
  // With unicodeRecords, a character outside code page 850 comes as a record with only its
  // `character` (hasPcRecord false); without, it is skipped, as a PC keyboard has no record for it.
  explicit KeyDecoder(const char* terminalType, const char* codeset = nullptr, bool unicodeRecords = false);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  void push(std::string_view bytes);
  // Takes the next key record. AGAIN: the bytes so far may start a longer sequence; wait
  // waitMilliseconds() for more, then call with force, which takes them as they are (a lone Esc).
  Result next(KeyStroke& key, bool force);
  int waitMilliseconds() const;

 private:
  // Gives libtermkey the next whole token of input; false when there is none. atEnd: take a
  // token cut off by the end as it stands.
  bool feedToken(bool atEnd);
  std::string termkeyForm(TokenKind kind, std::string_view unit) const;
  std::string text(std::string_view character) const;

  TermKey* termKey_;
  bool utf8_;
  InputTokenizer tokens_;
  std::string input_;  // bytes pushed and not yet given to libtermkey (a token starts at the front)
  std::string terminalType_;
  std::optional<FunctionKeyTable> functionKeys_;  // what the terminal's numbered keys above F12 stand for
  bool unicodeRecords_;
  CodesetCharacters characters_;  // without UTF-8: what each byte of the character set stands for
};

// The PC scan code of F`number` (1..12) held with `modifiers` (FUNCTION_* bits): Alt wins over
// Ctrl, Ctrl over Shift.
std::uint8_t functionKeyScan(int number, int modifiers);

// All key records that a byte string decodes to, a pending sequence at its end forced.
std::vector<KeyStroke> decodeKeyBytes(std::string_view bytes, const char* terminalType = "xterm",
                                      const char* codeset = nullptr);
