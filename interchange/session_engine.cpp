// The session engine: the levels and dead keys of typewarp-shell's translation, in process.
#include "interchange/typing_engine.h"
#include "layout/dead_keys.h"

namespace {

// What a terminal sends for Alt with the space bar: Esc, then space.
constexpr std::u32string_view ALT_SPACE = U"\x1b ";

class SessionEngine : public TypingEngine {
 public:
  explicit SessionEngine(const UnicodeLayout& layout) : layout_(layout) {}

  std::u32string type(const std::vector<TypingPress>& presses) override {
    if (deadKeys_) deadKeys_->cancel();
    std::u32string out;
    bool capsLock = false;
    for (const TypingPress& press : presses) {
      if (press.capsLockToggle) {
        capsLock = !capsLock;
      } else if (press.key == SPACE_BAR && press.altGr) {
        // Alt with space is no layout key: the child gets Alt+space, and a waiting dead key is dropped.
        if (deadKeys_) deadKeys_->cancel();
        out += ALT_SPACE;
      } else if (press.key == SPACE_BAR) {
        // Space is no layout key: it passes as itself, or is a waiting dead key's next key.
        typeLayoutCell(deadKeys_, TYPING_COMPOSE_LOCALE, U' ', out);
      } else {
        const UnicodeKey& key = layout_.keys[press.key];
        const int keyType = keyTypeOfPress(key.capsLock, {press.shift, press.altGr, capsLock});
        typeLayoutCell(deadKeys_, TYPING_COMPOSE_LOCALE, key.cells[keyType - 1], out);
      }
    }
    return out;
  }

 private:
  UnicodeLayout layout_;
  std::unique_ptr<DeadKeys> deadKeys_;
};

}  // namespace

std::unique_ptr<TypingEngine> makeSessionEngine(const UnicodeLayout& layout, std::string&) {
  return std::make_unique<SessionEngine>(layout);
}
