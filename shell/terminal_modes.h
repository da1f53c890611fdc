/// The terminal's key modes as the session's output sets them: the kitty keyboard protocol's
/// flag stacks of the main and alternate screens, which screen is shown, the cursor key mode and
/// bracketed paste.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TerminalModes {
 public:
  // Follows bytes written to the terminal. session: written by the session itself, so that the
  // flags they set are the session's own (the child sees keys as without the protocol).
  void feed(std::string_view output, bool session = false);

  // The flags in force on the screen shown, and whether the session set them.
  int flags() const { return top().flags; }
  bool sessionFlags() const { return top().session; }
  // The flags the child asked for on the screen shown: 0 where the session's are in force.
  int childFlags() const { return top().session ? 0 : top().flags; }
  bool alternateScreen() const { return alternate_; }
  // DECCKM: cursor keys send SS3 rather than CSI.
  bool applicationCursorKeys() const { return applicationCursor_; }
  // Bracketed paste (mode 2004): whether the terminal has it on, and whether the child asked.
  bool bracketedPaste() const { return bracketedPaste_; }
  bool childBracketedPaste() const { return childBracketedPaste_; }
  // The child shows a block cursor (DECSCUSR 1 or 2): a program's command mode, as neovim's
  // and vim's normal mode show it. The terminal's default shape (0, or none set) is no block.
  bool blockCursor() const { return blockCursor_; }
  // Cursor position requests (DSR 6) the child sent since the last call.
  int takeCursorRequests() { return std::exchange(cursorRequests_, 0); }
  // Entries pushed on the screen shown.
  std::size_t depth() const { return screen().size() - 1; }

 private:
  struct Entry {
    int flags = 0;
    bool session = false;
  };
  enum class State { TEXT, ESCAPE, CSI };

  std::vector<Entry>& screen() { return alternate_ ? alternateStack_ : mainStack_; }
  const std::vector<Entry>& screen() const { return alternate_ ? alternateStack_ : mainStack_; }
  const Entry& top() const { return screen().back(); }
  void sequence(char final, bool session);
  void flagRequest(char marker, bool session);
  void privateMode(bool set, bool session);
  void cursorShape();
  void reset();

  // Each stack starts with the flags in force when nothing is pushed (0).
  std::vector<Entry> mainStack_{Entry{}};
  std::vector<Entry> alternateStack_{Entry{}};
  bool alternate_ = false;
  bool applicationCursor_ = false;
  bool bracketedPaste_ = false;
  bool childBracketedPaste_ = false;
  int cursorRequests_ = 0;
  bool blockCursor_ = false;
  State state_ = State::TEXT;
  std::string parameters_;  // of the sequence being read, marker first
};
