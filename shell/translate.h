/// The key filter of typewarp-shell: terminal input bytes in, bytes for the child out. Keys on
/// the 48 typing keys become the active layout's characters; everything else passes unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/layout_record.h"
#include "layout/unicode_layout.h"
#include "terminal/input_tokens.h"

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

// The US legends: what a terminal on a US keyboard sends for each slot (Lower and Upper; none for
// the key beside the left Shift, which that keyboard lacks).
KeyTable usBaseTable();

// The layout's character for a key as UTF-8 (code page 850 to Unicode; 0x01..0x1F and 0x7F are
// the control characters themselves).
std::string cp850CharToUtf8(std::uint8_t ch);

// The kitty keyboard protocol's flags requested while typewarp-shell runs: disambiguate (1),
// event types (2, so that the release of right Alt is seen), alternate keys (4, for the
// base-layout key), all keys as escape codes (8, so that plain typing keys, Caps Lock and each
// Alt key are reported too) and the text of the key (16).
constexpr int KITTY_EVENT_TYPES = 2;
constexpr int KITTY_ALTERNATE_KEYS = 4;
constexpr int KITTY_FLAGS = 1 | KITTY_EVENT_TYPES | KITTY_ALTERNATE_KEYS | 8 | 16;

// What Alt does where the terminal cannot tell left from right Alt: types the layout's Alt and
// AltUpper levels (LAYOUT), or stays Alt for programs (META; the Alt levels then come with AltGr,
// through the base layout's third and fourth levels). Where the kitty protocol reports every
// key, right Alt (or AltGr) types the levels and left Alt stays Alt, whatever the mode.
enum class AltMode { LAYOUT, META };

// The flag that has the terminal report every key, text-producing keys too, as an escape code:
// where it is in force, plain text from the terminal can only be pasted text.
constexpr int KITTY_ALL_KEYS = 8;

// What the caller must do after translate() returns.
enum class FilterEvent { DONE, SWITCH_KEY };

// What the filter did with a piece of its input, kept for the trace: held for more bytes, a key
// (typed through the layout or passed), a byte passed alone, a terminal's string, pasted text,
// the SwitchKey.
enum class Decision { HELD, KEY, BYTE, STRING, PASTE, SWITCH_KEY };
struct FilterDecision {
  Decision kind;
  std::string in;   // the terminal's bytes
  std::string out;  // what the child gets for them
};
const char* decisionName(Decision kind);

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
  // Kitty mode: the flags the child asked the terminal for itself (0: none, the session's
  // KITTY_FLAGS are in force); then it gets the terminal's key reports as they are, else their
  // legacy bytes.
  void setChildKittyFlags(int flags) { childFlags_ = flags; }
  void setAltMode(AltMode mode) { altMode_ = mode; }
  // Whether the child has the cursor keys in application mode (DECCKM): their legacy bytes.
  void setApplicationCursorKeys(bool on) { applicationCursor_ = on; }
  // Whether the child asked for bracketed paste: pasted text reaches it between the markers
  // only then. Pasted text is never translated.
  void setChildBracketedPaste(bool on) { childPaste_ = on; }
  // While stepped aside, the layout types nothing (the child's command mode); the SwitchKey
  // still switches it.
  void setStepAside(bool on) { stepAside_ = on; }
  // The child asked the terminal for count more cursor position reports: until they come,
  // ESC [ n ; m R is a report, not kitty's F3.
  void expectCursorReports(int count) { cursorReportsDue_ += count; }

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
  std::size_t heldSize() const { return input_.size(); }

  // While keep is on, every decision is kept until takeDecisions().
  void keepDecisions(bool keep) { keepDecisions_ = keep; }
  std::vector<FilterDecision> takeDecisions() { return std::exchange(decisions_, {}); }

 private:
  FilterEvent take(TokenKind kind, std::string_view unit, std::string& out);
  FilterEvent run(std::string& out, bool atEnd);
  bool translating() const;
  // The layout's character for a key typed as text (with Alt when alt), appended to out;
  // false when the key is no typing key or its character is 0.
  bool typeText(std::string_view text, bool alt, std::string& out);
  bool isSwitchKey(std::string_view sequence) const;
  bool typeKittyKey(std::string_view sequence, std::string& out);
  // A key the terminal reports in its protocol form that the layout leaves alone: its legacy
  // bytes (lock modifiers dropped); false for a sequence that is no such key.
  bool passKittyKeyAsLegacy(std::string_view sequence, std::string& out);
  // xterm's modifyOtherKeys forms, CSI 27 ; m ; c ~ and CSI c ; m u: typed as the key they
  // stand for when it is a typing key.
  bool typeModifiedKey(std::string_view sequence, std::string& out);
  // The legacy bytes of a cursor, editing or function key: final A..D, E, F, H, P..S (F1..F4) with
  // number 1, or ~ with the key's number; mods the xterm modifier bits.
  std::string legacyKeyBytes(char final, long number, int mods);
  // Plain text where the terminal reports every key as an escape code: pasted, so passed.
  bool textIsPasted() const;
  // A cell of the layout typed: a character in the session's set, a dead key through DeadKeys.
  void typeCell(LayoutCell cell, std::string& out);
  // A level of a typing key: its cell, or nothing for an empty one.
  void typeLevel(LayoutCell cell, std::string& out);
  void typeCharacter(char32_t c, std::string& out);
  // While a dead key waits, a character that is no layout key (space) is its next key; false
  // when none waits or text is not one printable character.
  bool typeAfterDeadKey(std::string_view text, std::string& out);
  void cancelDeadKey();
  // A paste's marker or a piece of its text, as the child asked for pastes.
  void passPaste(TokenKind kind, std::string_view unit, std::string& out);
  void keep(Decision kind, std::string_view in, std::string_view out);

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
  int childFlags_ = 0;
  AltMode altMode_ = AltMode::LAYOUT;
  bool rightAltHeld_ = false;  // kitty: right Alt or AltGr pressed and not released
  bool applicationCursor_ = false;
  bool childPaste_ = false;
  bool stepAside_ = false;
  int cursorReportsDue_ = 0;
  bool pasteWrapped_ = false;  // the paste under way reaches the child between its markers
  std::string pasteTail_;      // pasted bytes that may begin the end marker, until it is known
  std::optional<std::array<std::string, 4>> firstFunctionKeys_;  // kf1..kf4 of terminalType_, once read
  bool keepDecisions_ = false;
  std::vector<FilterDecision> decisions_;
  InputTokenizer tokens_;  // follows pastes and strings across reads
};
