#include "layout/dead_keys.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

#include "layout/xkb_session.h"
#include "text/cp850.h"

namespace {

constexpr const char* FALLBACK_LOCALE = "en_US.UTF-8";
constexpr char32_t SPACE = U' ';
constexpr std::size_t COMPOSED_TEXT_MAX = 64;
constexpr std::string_view DEAD_KEY_PREFIX = "dead_";
// The system's Compose table of the locale, as a user's XCompose includes it.
constexpr std::string_view SYSTEM_TABLE = "include \"%L\"\n";
// A table that composes none of these composes no dead key.
constexpr xkb_keysym_t DEAD_KEY_PROBES[][2] = {
    {XKB_KEY_dead_acute, XKB_KEY_a},
    {XKB_KEY_dead_grave, XKB_KEY_a},
    {XKB_KEY_dead_circumflex, XKB_KEY_a},
    {XKB_KEY_dead_diaeresis, XKB_KEY_a},
};

// Once a table is found, the context's log has nothing more to say to anyone.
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

// What the two keysyms compose to in the table; empty for nothing.
std::u32string composed(xkb_compose_table* table, xkb_keysym_t first, xkb_keysym_t second) {
  xkb_compose_state* probe = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  xkb_compose_state_feed(probe, first);
  xkb_compose_state_feed(probe, second);
  std::u32string text;
  if (xkb_compose_state_get_status(probe) == XKB_COMPOSE_COMPOSED) text = composedText(probe);
  xkb_compose_state_unref(probe);
  return text;
}

bool composesDeadKeys(xkb_compose_table* table) {
  if (table == nullptr) return false;
  for (const auto& probe : DEAD_KEY_PROBES) {
    if (!composed(table, probe[0], probe[1]).empty()) return true;
  }
  return false;
}

// A dead key's spacing accent by its keysym's name: dead_caron is caron, ˇ; else the one code
// page 850 keeps (^ and ~, whose spacing keysyms have other names).
std::u32string accentByName(std::uint32_t deadKeysym) {
  char name[64];
  if (xkb_keysym_get_name(deadKeysym, name, sizeof name) > 0 && std::string_view(name).starts_with(DEAD_KEY_PREFIX)) {
    const xkb_keysym_t spacing = xkb_keysym_from_name(name + DEAD_KEY_PREFIX.size(), XKB_KEYSYM_NO_FLAGS);
    const std::uint32_t c = spacing != XKB_KEY_NoSymbol ? xkb_keysym_to_utf32(spacing) : 0;
    if (c != 0) return std::u32string(1, static_cast<char32_t>(c));
  }
  const char32_t accent = deadKeyAccent(deadKeyCell(deadKeysym));
  return accent != 0 ? std::u32string(1, accent) : std::u32string();
}

// The file of the user's own that libxkbcommon reads before the system's table: $XCOMPOSEFILE,
// else the first that exists of $XDG_CONFIG_HOME/XCompose (~/.config/XCompose) and ~/.XCompose.
std::string userComposeFile() {
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  if (!variable("XCOMPOSEFILE").empty()) return variable("XCOMPOSEFILE");
  const std::string home = variable("HOME");
  const std::string config = variable("XDG_CONFIG_HOME").empty() ? home + "/.config" : variable("XDG_CONFIG_HOME");
  for (const std::string& file : {config + "/XCompose", home + "/.XCompose"}) {
    std::error_code ignored;
    if (!home.empty() && std::filesystem::exists(file, ignored)) return file;
  }
  return {};
}

}  // namespace

ComposeTable::ComposeTable() = default;
ComposeTable::ComposeTable(ComposeTable&& other) noexcept
    : session_(std::move(other.session_)),
      table_(std::exchange(other.table_, nullptr)),
      notice_(std::move(other.notice_)) {}
ComposeTable& ComposeTable::operator=(ComposeTable&& other) noexcept {
  std::swap(session_, other.session_);
  std::swap(table_, other.table_);
  std::swap(notice_, other.notice_);
  return *this;
}
ComposeTable::~ComposeTable() {
  // The table keeps the context, and the log handler points at the session.
  if (session_ && session_->ok()) xkb_context_set_log_fn(session_->context(), noLog);
  xkb_compose_table_unref(table_);
}

ComposeTable findComposeTable(const std::string& locale) {
  ComposeTable found;
  found.session_ = std::make_unique<XkbSession>();
  if (!found.session_->ok()) {
    found.notice_ = "typewarp-shell: no Compose table can be used (no XKB context); dead keys type their accent.";
    return found;
  }
  xkb_context* context = found.session_->context();
  const std::string own = locale.empty() ? FALLBACK_LOCALE : locale;
  xkb_compose_table* table = xkb_compose_table_new_from_locale(context, own.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composesDeadKeys(table)) {
    found.table_ = table;
    return found;
  }
  // libxkbcommon's first error names the file and says what is wrong with it.
  const std::string problems = found.session_->problems();
  const std::string why = problems.empty() ? "it composes no dead key" : problems.substr(0, problems.find('\n'));
  xkb_compose_table_unref(table);
  for (const std::string& system : {own, std::string(FALLBACK_LOCALE)}) {
    table = xkb_compose_table_new_from_buffer(context, SYSTEM_TABLE.data(), SYSTEM_TABLE.size(), system.c_str(),
                                              XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composesDeadKeys(table)) {
      found.table_ = table;
      break;
    }
    xkb_compose_table_unref(table);
  }
  const std::string file = userComposeFile();
  if (found.table_ == nullptr) {
    found.notice_ = "typewarp-shell: no Compose table can be used (" + why +
                    "); dead keys type their accent followed by the next key (the system's tables come with "
                    "libx11-data).";
  } else if (!file.empty()) {
    found.notice_ = "typewarp-shell: the Compose file " + file + " cannot be used (" + why +
                    "); dead keys compose through the system's table.";
  }
  return found;
}

const ComposeTable& sessionComposeTable(const std::string& locale) {
  static std::map<std::string, ComposeTable> found;
  auto known = found.find(locale);
  if (known == found.end()) known = found.emplace(locale, findComposeTable(locale)).first;
  return known->second;
}

DeadKeys::DeadKeys(const std::string& locale) : DeadKeys(sessionComposeTable(locale)) {}

DeadKeys::DeadKeys(const ComposeTable& table) {
  if (table.table() != nullptr) state_ = xkb_compose_state_new(table.table(), XKB_COMPOSE_STATE_NO_FLAGS);
}

DeadKeys::~DeadKeys() { xkb_compose_state_unref(state_); }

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
// dead_diaeresis), or after space; else, and without a table, its spacing keysym's character.
std::u32string DeadKeys::spacingAccent(std::uint32_t deadKeysym) const {
  if (state_ != nullptr) {
    xkb_compose_table* table = xkb_compose_state_get_compose_table(state_);
    for (xkb_keysym_t second : {static_cast<xkb_keysym_t>(deadKeysym), static_cast<xkb_keysym_t>(XKB_KEY_space)}) {
      std::u32string accent = composed(table, deadKeysym, second);
      if (!accent.empty()) return accent;
    }
  }
  return accentByName(deadKeysym);
}

void typeLayoutCell(std::unique_ptr<DeadKeys>& deadKeys, const std::string& locale, LayoutCell cell,
                    std::u32string& out) {
  const bool waiting = deadKeys && deadKeys->waiting();
  if (cell == NO_CHARACTER) {
    if (waiting) deadKeys->cancel();
    return;
  }
  if (!isDeadKeyCell(cell) && !waiting) {
    out += static_cast<char32_t>(cell);
    return;
  }
  if (!deadKeys) deadKeys = std::make_unique<DeadKeys>(locale);
  deadKeys->take(cell, out);
}
