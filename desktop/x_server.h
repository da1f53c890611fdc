/// The X server's keyboard through its keyboard extension: the names its keymap was set with
/// (the root window's _XKB_RULES_NAMES, as setxkbmap keeps them), its keymap read back with
/// libxkbcommon-x11, and its locked group.
#pragma once
#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "layout/xkb_session.h"

// The rules, model, layouts, variants and options a keymap is made from; layouts, variants and
// options are comma-separated lists as XKB writes them.
struct XkbRuleNames {
  std::string rules;
  std::string model;
  std::string layout;
  std::string variant;
  std::string options;
};

class XServer {
 public:
  XServer() = default;
  // Connects to display and sets up the keyboard extension; false with a message in error.
  bool connect(const std::string& display, std::string& error);

  // The names the keymap was set with; false when the server keeps none.
  bool ruleNames(XkbRuleNames& names) const;
  // Replaces them, as setxkbmap does after it loads a keymap.
  bool setRuleNames(const XkbRuleNames& names) const;
  // The core keyboard's keymap as the server holds it now; null when it cannot be read.
  XkbKeymapPtr keymap(xkb_context* context) const;
  // Locks the keyboard on group (0 is the first); true once the server has taken the request.
  bool lockGroup(unsigned group) const;
  // The group the keyboard is locked on.
  unsigned lockedGroup() const;

 private:
  struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
  };
  std::unique_ptr<xcb_connection_t, Disconnect> connection_;
  xcb_window_t root_ = 0;
  std::int32_t device_ = -1;
};

// Loads a keymap given as XKB text into the server at display with xkbcomp; false with its
// messages in error.
bool loadXkbKeymap(const std::string& display, const std::string& text, std::string& error);

// The keymap compiled from the names by libxkbcommon (in the context's include paths, the user's
// XKB folder among them); null when it does not compile.
XkbKeymapPtr compileRuleNames(xkb_context* context, const XkbRuleNames& names);

// The keymap as XKB text.
std::string keymapText(xkb_keymap* keymap);

// Where two keymaps differ for the keys an X server holds (keycodes 8 to 255): one line per key
// and level, "<AD01> group 1 level 1: q, not a", at most a few; empty when they type the same.
std::string keymapDifferences(xkb_keymap* wanted, xkb_keymap* held);
