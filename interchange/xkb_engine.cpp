// The xkb engine: the layout's to-xkb symbols put in a folder of their own, compiled by
// libxkbcommon as a desktop compiles an installed layout (rules evdev, model pc105), the presses
// fed to an xkb_state as key events, and dead keys through the compose module as a client feeds
// it: a sequence that matches nothing is cancelled and the key that ended it typed nothing.
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-compose.h>

#include "interchange/file_io.h"
#include "interchange/keymap_export.h"
#include "interchange/typing_engine.h"
#include "interchange/xkb_export.h"
#include "layout/key_slots.h"
#include "layout/layout_chars.h"
#include "layout/xkb_session.h"
#include "platform/external_program.h"
#include "text/cp850.h"

namespace {

// Names both the symbols file and the layout asked for. The two must agree, since libxkbcommon
// looks a layout up as a file of that name under symbols.
constexpr const char* TEST_LAYOUT_NAME = "typewarp-test";
constexpr std::size_t UTF8_TEXT_MAX = 64;

struct ComposeStateFree {
  void operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }
};

// Turns UTF-8 from libxkbcommon into characters. A length of zero or less gives an empty string; a
// sequence that decodeUtf8 cannot read ends the loop and keeps what came before it.
std::u32string decoded(const char* text, int length) {
  std::u32string characters;
  const std::string_view utf8(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(utf8.substr(at), c);
    if (used == 0) break;
    characters += c;
    at += used;
  }
  return characters;
}

// XKB numbers evdev keys a fixed offset above the kernel's codes, so every code handed to the
// state or keymap goes through here.
xkb_keycode_t xkbKeycode(unsigned linuxKeycode) { return linuxKeycode + XKB_KEYCODE_OFFSET; }

// start must succeed before type is called, as type uses keymap_ unchecked. The keymap and compose
// table serve all calls, while key and compose states are made anew in each, so neither Caps Lock
// nor a half-typed sequence passes from one test to the next.
class XkbEngine : public TypingEngine {
 public:
  bool start(const UnicodeLayout& layout, std::string& error) {
    if (folder_.path().empty()) {
      error = folder_.error();
      return false;
    }
    // The symbols file has to be on disk before compile runs, because libxkbcommon reads it
    // through the session's include path.
    const std::string symbols = folder_.path() + "/symbols";
    if (!makeFolders(symbols, error) ||
        !replaceFile(symbols + "/" + TEST_LAYOUT_NAME, writeXkbSymbols(layout, TEST_LAYOUT_NAME), error)) {
      return false;
    }
    session_ = std::make_unique<XkbSession>(folder_.path());
    if (!session_->ok()) {
      error = "cannot start libxkbcommon";
      return false;
    }
    keymap_.reset(session_->compile(TEST_LAYOUT_NAME, ""));
    if (!keymap_) {
      error = "libxkbcommon does not compile the layout's to-xkb output: " + session_->problems();
      return false;
    }
    // A missing table is no failure: type then makes no compose state, and each key gives its
    // plain text.
    compose_ = loadComposeTable(session_->context());
    return true;
  }

  // Replays the presses in order on one state, so a Caps Lock toggle holds for the presses after
  // it until the next toggle.
  std::u32string type(const std::vector<TypingPress>& presses) override {
    XkbStatePtr state(xkb_state_new(keymap_.get()));
    std::unique_ptr<xkb_compose_state, ComposeStateFree> compose(
        compose_ ? xkb_compose_state_new(compose_.get(), XKB_COMPOSE_STATE_NO_FLAGS) : nullptr);
    std::u32string out;
    for (const TypingPress& press : presses) {
      if (press.capsLockToggle) {
        tap(state.get(), KEY_CAPSLOCK);
        continue;
      }
      // Modifiers go down before the key and come up after it, so that its level is chosen with
      // them held and the next press starts without them.
      if (press.shift) xkb_state_update_key(state.get(), xkbKeycode(KEY_LEFTSHIFT), XKB_KEY_DOWN);
      if (press.altGr) xkb_state_update_key(state.get(), xkbKeycode(KEY_RIGHTALT), XKB_KEY_DOWN);
      // SPACE_BAR is one past the last slot, so it must not reach slotLinuxKeycode.
      const xkb_keycode_t key = xkbKeycode(press.key == SPACE_BAR ? KEY_SPACE : slotLinuxKeycode(press.key));
      xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
      out += typed(state.get(), compose.get(), key);
      xkb_state_update_key(state.get(), key, XKB_KEY_UP);
      if (press.altGr) xkb_state_update_key(state.get(), xkbKeycode(KEY_RIGHTALT), XKB_KEY_UP);
      if (press.shift) xkb_state_update_key(state.get(), xkbKeycode(KEY_LEFTSHIFT), XKB_KEY_UP);
    }
    return out;
  }

 private:
  static void tap(xkb_state* state, unsigned linuxKeycode) {
    xkb_state_update_key(state, xkbKeycode(linuxKeycode), XKB_KEY_DOWN);
    xkb_state_update_key(state, xkbKeycode(linuxKeycode), XKB_KEY_UP);
  }

  // What a key press types: its text, unless the compose module takes its keysym.
  static std::u32string typed(xkb_state* state, xkb_compose_state* compose, xkb_keycode_t key) {
    char text[UTF8_TEXT_MAX];
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, key);
    // A key without a keysym is not fed, which leaves a pending sequence as it was.
    if (compose != nullptr && keysym != XKB_KEY_NoSymbol &&
        xkb_compose_state_feed(compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
      switch (xkb_compose_state_get_status(compose)) {
        case XKB_COMPOSE_COMPOSING:
        // With a table that pairs them, dead acute then e returns nothing for the first press
        // (composing) and é for the second (composed). A cancelled sequence also swallows the key
        // that broke it.
        case XKB_COMPOSE_CANCELLED: return {};
        case XKB_COMPOSE_COMPOSED: {
          std::u32string result = decoded(text, xkb_compose_state_get_utf8(compose, text, sizeof text));
          const std::uint32_t c = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(compose));
          // Falls back on the result's keysym when the sequence supplies no text.
          if (result.empty() && c != 0) result = std::u32string(1, static_cast<char32_t>(c));
          xkb_compose_state_reset(compose);
          return result;
        }
        // A keysym that starts no sequence leaves the status at nothing and goes on to the key's
        // own text.
        default: break;
      }
    }
    return decoded(text, xkb_state_key_get_utf8(state, key, text, sizeof text));
  }

  // Members are destroyed in reverse order: the compose table and keymap go before the session
  // they came from, and the folder goes last.
  ScratchFolder folder_;
  std::unique_ptr<XkbSession> session_;
  XkbKeymapPtr keymap_;
  XkbComposeTablePtr compose_;
};

}  // namespace

std::unique_ptr<TypingEngine> makeXkbEngine(const UnicodeLayout& layout, std::string& error) {
  auto engine = std::make_unique<XkbEngine>();
  if (!engine->start(layout, error)) return nullptr;
  return engine;
}
