/// A libxkbcommon context whose log is kept, so that every message about a keymap can be shown
/// to the user or checked by a test; and compiling a keymap from rules, model, layout and variant.
#pragma once
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

struct XkbLogMessage {
  xkb_log_level level;
  std::string text;  // without the final line feed
};

class XkbSession {
 public:
  // The default include paths ($XDG_CONFIG_HOME/xkb, ~/.xkb, the system's), or, when
  // includePath is given, that folder first and then the defaults.
  explicit XkbSession(const std::string& includePath = "");
  ~XkbSession();
  XkbSession(const XkbSession&) = delete;
  XkbSession& operator=(const XkbSession&) = delete;

  bool ok() const { return context_ != nullptr; }
  xkb_context* context() const { return context_; }

  // Compiles the keymap of rules evdev, model pc105, the layout and variant given and no options
  // (the XKB_DEFAULT_* variables are ignored). Null when it does not compile.
  xkb_keymap* compile(const std::string& layout, const std::string& variant);

  // Whether a symbols file of that name is in one of the include paths: a layout the context
  // knows at all.
  bool hasSymbols(const std::string& layout) const;

  // Messages logged since the last clearLog, at warning level or above.
  const std::vector<XkbLogMessage>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  // The error lines of the log, one per line.
  std::string problems() const;

 private:
  xkb_context* context_ = nullptr;
  std::vector<XkbLogMessage> log_;
  friend void appendXkbLog(XkbSession& session, xkb_log_level level, std::string text);
};

// Owns a keymap or a state.
struct XkbKeymapFree {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateFree {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapFree>;
using XkbStatePtr = std::unique_ptr<xkb_state, XkbStateFree>;
