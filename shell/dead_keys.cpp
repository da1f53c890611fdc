#include "shell/dead_keys.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>

#include "text/cp850.h"

namespace {

constexpr const char* FALLBACK_LOCALE = "en_US.UTF-8";
constexpr char32_t SPACE = U' ';
constexpr std::size_t COMPOSED_TEXT_MAX = 64;

// The Compose tables' warnings are not the session's business: its terminal shows the child.
void noLog(xkb_context*, xkb_log_level, const char*, va_list) {}

xkb_keysym_t keysymOf(LayoutCell cell) {
  return isDeadKeyCell(cell) ? deadKeySym(cell) : xkb_utf32_to_keysym(static_cast<std::uint32_t>(cell));
}

// What a composed sequence types: its text, else its keysym's character.
std::u32string composedText(xkb_compose_state* state) {
  char text[COMPOSED_TEXT_MAX];
  const int length = xkb_compose_state_get_utf8(state, text, sizeof text);
  std::u32string characters;
  const std::string_view utf8(text, length > 0 ? std::min<std::size_t>(length, sizeof text - 1) : 0);
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(utf8.substr(at), c);
    if (used == 0) break;
    characters += c;
    at += used;
  }
  if (characters.empty()) {
    const std::uint32_t c = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(state));
    if (c != 0) characters += static_cast<char32_t>(c);
  }
  return characters;
}

}  // namespace

DeadKeys::DeadKeys(const std::string& locale) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
  if (context_ == nullptr) return;
  xkb_context_set_log_fn(context_, noLog);
  if (!locale.empty())
    table_ = xkb_compose_table_new_from_locale(context_, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (table_ == nullptr) {
    table_ = xkb_compose_table_new_from_locale(context_, FALLBACK_LOCALE, XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  if (table_ != nullptr) state_ = xkb_compose_state_new(table_, XKB_COMPOSE_STATE_NO_FLAGS);
}

DeadKeys::~DeadKeys() {
  xkb_compose_state_unref(state_);
  xkb_compose_table_unref(table_);
  xkb_context_unref(context_);
}

void DeadKeys::cancel() {
  waiting_.clear();
  if (state_ != nullptr) xkb_compose_state_reset(state_);
}

void DeadKeys::take(LayoutCell cell, std::u32string& out) {
  const xkb_keysym_t keysym = keysymOf(cell);
  // A character without a keysym, or one the table ignores, ends the sequence like any other.
  if (state_ == nullptr || keysym == XKB_KEY_NoSymbol ||
      xkb_compose_state_feed(state_, keysym) == XKB_COMPOSE_FEED_IGNORED) {
    giveUp(cell, out);
    return;
  }
  switch (xkb_compose_state_get_status(state_)) {
    case XKB_COMPOSE_COMPOSING: waiting_.push_back(cell); return;
    case XKB_COMPOSE_COMPOSED:
      out += composedText(state_);
      cancel();
      return;
    default: giveUp(cell, out); return;
  }
}

// No sequence: the waiting keys are typed, each dead key as its accent; then the new key, unless
// it is space or the last dead key again (both give the accent alone), or a dead key, which waits.
void DeadKeys::giveUp(LayoutCell cell, std::u32string& out) {
  const std::vector<LayoutCell> keys = waiting_;
  cancel();
  for (LayoutCell key : keys) out += isDeadKeyCell(key) ? spacingAccent(deadKeySym(key)) : std::u32string(1, key);
  const bool repeated = !keys.empty() && keys.back() == cell;
  if (isDeadKeyCell(cell)) {
    if (repeated) return;
    if (keys.empty() || state_ == nullptr) {
      // A dead key that starts no sequence at all types its accent.
      out += spacingAccent(deadKeySym(cell));
      return;
    }
    take(cell, out);
    return;
  }
  if (!(cell == SPACE && !keys.empty())) out += static_cast<char32_t>(cell);
}

// The accent of a dead key as the Compose table spells it after the dead key itself (¨ for
// dead_diaeresis), or after space; else the keysym's own character, if it has one.
std::u32string DeadKeys::spacingAccent(std::uint32_t deadKeysym) const {
  const xkb_keysym_t seconds[] = {deadKeysym, XKB_KEY_space};
  for (xkb_keysym_t second : seconds) {
    if (table_ == nullptr) break;
    xkb_compose_state* probe = xkb_compose_state_new(table_, XKB_COMPOSE_STATE_NO_FLAGS);
    xkb_compose_state_feed(probe, deadKeysym);
    xkb_compose_state_feed(probe, second);
    std::u32string accent;
    if (xkb_compose_state_get_status(probe) == XKB_COMPOSE_COMPOSED) accent = composedText(probe);
    xkb_compose_state_unref(probe);
    if (!accent.empty()) return accent;
  }
  const std::uint32_t c = xkb_keysym_to_utf32(deadKeysym);
  return c != 0 ? std::u32string(1, static_cast<char32_t>(c)) : std::u32string();
}
