/// The key filter of typewarp-shell: terminal input bytes in, bytes for the child out. Keys on
/// the 48 typing keys become the active layout's characters; everything else passes unchanged.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"

class DeadKeys;
class KeyDecoder;
class TextEncoder;

// The resident layout as the filter sees it: header, key table, status word and the Unicode
// layout (without one, the filter types that of header and table).
struct LayoutSnapshot {
  LayoutHeader header{};
  KeyTable table{};
  std::uint32_t status = 0;
  std::optional<UnicodeLayout> unicode;
};

// How keys are recognised: from the characters a legacy terminal sends (through a base layout),
// or from the physical keys that the kitty keyboard protocol reports.
enum class Recognition { LEGACY, KITTY };

// The US legends: what a terminal on a US keyboard sends for each slot (Lower and Upper).
KeyTable usBaseTable();

// The layout's character for a key as UTF-8 (code page 850 to Unicode; 0x01..0x1F and 0x7F are
// the control characters themselves).
std::string cp850CharToUtf8(BYTE ch);

// The kitty keyboard protocol's flags requested while typewarp-shell runs: disambiguate (1),
// alternate keys (4, for the base-layout key), all keys as escape codes (8, so that plain
// typing keys and Caps Lock are reported too) and the text of the key (16).
constexpr int KITTY_FLAGS = 1 | 4 | 8 | 16;

// Follows the kitty keyboard protocol flags a child pushes and pops, from its output.
class KittyWatch {
 public:
  void feed(std::string_view output);
  long depth() const { return depth_; }

 private:
  enum class State { TEXT, ESCAPE, CSI, PARAMETERS };
  State state_ = State::TEXT;
  char marker_ = 0;
  long count_ = 0;
  long depth_ = 0;
};

// What the caller must do after translate() returns.
enum class FilterEvent { DONE, SWITCH_KEY };

class KeyFilter {
 public:
  // base: what the terminal sends for each slot in legacy mode. terminalType: TERM, for
  // recognising the SwitchKey's sequence.
  KeyFilter(const KeyTable& base, std::string terminalType, Recognition mode = Recognition::LEGACY);
  ~KeyFilter();

  // A new layout drops a waiting dead key.
  void setLayout(const LayoutSnapshot& layout);
  // The session's character set (characters are typed in it) and locale (its Compose table);
  // by default UTF-8 and the locale en_US.UTF-8.
  void setSession(const std::string& codeset, const std::string& locale);
  // What the user should be told on the terminal (never the child): a character the session's
  // set lacks was not typed. Said once a session; empty otherwise.
  std::string takeNotice();
  void setRecognition(Recognition mode) { mode_ = mode; }
  Recognition recognition() const { return mode_; }
  // Kitty mode: whether the child asked the terminal for the protocol itself; then it gets the
  // terminal's key reports as they are, else their legacy bytes.
  void setChildSpeaksKitty(bool speaks) { childKitty_ = speaks; }

  // Takes terminal bytes in.
  void push(std::string_view bytes) { input_.append(bytes); }
  // Translates what it can of the input onto out. Stops after a SwitchKey (not passed on) and
  // returns SWITCH_KEY: the caller calls F4, sets the new layout and calls translate again.
  // A sequence cut off at the end of the input is held until more bytes come or flush().
  FilterEvent translate(std::string& out);
  // Whether bytes are held that may start a longer sequence.
  bool holding() const { return !input_.empty(); }
  // Takes held bytes as they stand (the terminal said nothing more within the wait).
  FilterEvent flush(std::string& out);

 private:
  enum class Unit { INCOMPLETE, TEXT, RAW, SEQUENCE, ALT_TEXT, PASTE_START, STRING };
  struct Lexed {
    Unit unit;
    std::size_t length;
  };
  Lexed lex(std::string_view in, bool atEnd) const;
  FilterEvent take(Unit kind, std::string_view unit, std::string& out);
  FilterEvent run(std::string& out, bool atEnd);
  bool translating() const;
  // The layout's character for a key typed as text (with Alt when alt), appended to out;
  // false when the key is no typing key or its character is 0.
  bool typeText(std::string_view text, bool alt, std::string& out);
  bool isSwitchKey(std::string_view sequence) const;
  bool typeKittyKey(std::string_view sequence, std::string& out);
  // A cell of the layout typed: a character in the session's set, a dead key through DeadKeys.
  void typeCell(LayoutCell cell, std::string& out);
  void typeCharacter(char32_t c, std::string& out);
  // While a dead key waits, a character that is no layout key (space) is its next key; false
  // when none waits or text is not one printable character.
  bool typeAfterDeadKey(std::string_view text, std::string& out);
  void cancelDeadKey();

  KeyTable base_;
  mutable std::unique_ptr<KeyDecoder> decoder_;  // made at the first escape sequence
  std::string terminalType_;
  Recognition mode_;
  LayoutSnapshot layout_;
  UnicodeLayout unicode_;
  std::unique_ptr<TextEncoder> encoder_;  // null: UTF-8
  std::unique_ptr<DeadKeys> deadKeys_;    // made at the first dead key
  std::string locale_;
  std::string notice_;
  bool noticed_ = false;
  std::string input_;
  bool childKitty_ = false;
  bool inPaste_ = false;
  std::size_t pasteEndMatched_ = 0;  // bytes of the paste end sequence seen so far
};
