#include "layout/xkb_session.h"

#include <cstdarg>
#include <cstdio>

#include "platform/file_io.h"

void appendXkbLog(XkbSession& session, xkb_log_level level, std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  session.log_.push_back({level, std::move(text)});
}

namespace {

void logHandler(xkb_context* context, xkb_log_level level, const char* format, va_list arguments) {
  auto* session = static_cast<XkbSession*>(xkb_context_get_user_data(context));
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  appendXkbLog(*session, level, std::move(text));
}

}  // namespace

XkbSession::XkbSession(const std::string& includePath) {
  const auto flags = static_cast<xkb_context_flags>(XKB_CONTEXT_NO_ENVIRONMENT_NAMES |
                                                    (includePath.empty() ? 0 : XKB_CONTEXT_NO_DEFAULT_INCLUDES));
  context_ = xkb_context_new(flags);
  if (context_ == nullptr) return;
  xkb_context_set_user_data(context_, this);
  xkb_context_set_log_fn(context_, logHandler);
  xkb_context_set_log_level(context_, XKB_LOG_LEVEL_WARNING);
  if (!includePath.empty()) {
    xkb_context_include_path_append(context_, includePath.c_str());
    xkb_context_include_path_append_default(context_);
  }
}

XkbSession::~XkbSession() {
  if (context_ != nullptr) xkb_context_unref(context_);
}

xkb_keymap* XkbSession::compile(const std::string& layout, const std::string& variant) {
  const xkb_rule_names names = {"evdev", "pc105", layout.c_str(), variant.c_str(), ""};
  return xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

bool XkbSession::hasSymbols(const std::string& layout) const {
  for (unsigned int path = 0; path < xkb_context_num_include_paths(context_); ++path) {
    const std::string file = std::string(xkb_context_include_path_get(context_, path)) + "/symbols/" + layout;
    if (pathExists(file)) return true;
  }
  return false;
}

std::string XkbSession::problems() const {
  std::string text;
  for (const XkbLogMessage& message : log_) {
    if (message.level <= XKB_LOG_LEVEL_ERROR) text += message.text + "\n";
  }
  return text;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TYPEWARP_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TYPEWARP_ADDRESS_SANITIZER)
// Under LeakSanitizer: libxkbcommon 1.5.0 loses strings it makes with vasprintf when it compiles
// a keymap from a context whose first include folder lacks some of the files (a user's
// ~/.config/xkb, a test's folder holding only our symbols file). Nothing of ours calls asprintf
// or vasprintf, and libxkbcommon is built without frame pointers, so that frame is the one a
// report can name.
// The list of suppressions used is not printed, so that a program's standard error stays its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:__vasprintf_internal\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
