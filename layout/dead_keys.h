/// Dead keys as typewarp-shell types them: a dead key waits, unseen, for the layout's next key;
/// the keys compose through the system's Compose tables (libxkbcommon's compose module), else each
/// is typed as it is, a dead key as its spacing accent. Shared with typewarp-layout's tests.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "layout/unicode_layout.h"

class XkbSession;
struct xkb_compose_table;
struct xkb_compose_state;

// The Compose table a session composes through, and what the session says of it at its start.
class ComposeTable {
 public:
  ComposeTable();
  ComposeTable(ComposeTable&&) noexcept;
  ComposeTable& operator=(ComposeTable&&) noexcept;
  ~ComposeTable();

  xkb_compose_table* table() const { return table_; }  // null when no table could be used
  // Empty while the locale's own table is in use; else which file failed and why, and what the
  // session does instead (the system's table, or dead keys typed as their accents).
  const std::string& notice() const { return notice_; }

 private:
  friend ComposeTable findComposeTable(const std::string& locale);
  std::unique_ptr<XkbSession> session_;  // the context, whose log says why a file failed
  xkb_compose_table* table_ = nullptr;
  std::string notice_;
};

// The locale's table as libxkbcommon finds it ($XCOMPOSEFILE, the user's XCompose, the system's);
// when it cannot be read or composes no dead key, the system's own table of the locale, else
// that of en_US.UTF-8. The notice is set when a file of the user's failed or no table was found.
ComposeTable findComposeTable(const std::string& locale);
// The same, found once per process: the session's start (for its notice) and its dead keys share it.
const ComposeTable& sessionComposeTable(const std::string& locale);

class DeadKeys {
 public:
  // The session's Compose table for locale, else none: each key typed as it is.
  explicit DeadKeys(const std::string& locale);
  explicit DeadKeys(const ComposeTable& table);
  ~DeadKeys();
  DeadKeys(const DeadKeys&) = delete;
  DeadKeys& operator=(const DeadKeys&) = delete;

  // Whether a dead key waits for the next key.
  bool waiting() const { return !waiting_.empty(); }
  // Takes a dead key, or a layout's character while one waits; appends the characters that are
  // typed now to out. A dead key followed by space or by itself types its spacing accent; keys
  // that compose nothing are typed each (the dead key as its accent). Without a table a dead key
  // types its accent at once.
  void take(LayoutCell cell, std::u32string& out);
  // Drops the waiting keys: nothing is typed.
  void cancel();

 private:
  std::u32string spacingAccent(std::uint32_t deadKeysym) const;
  void giveUp(LayoutCell cell, std::u32string& out);

  xkb_compose_state* state_ = nullptr;  // null without a table
  std::vector<LayoutCell> waiting_;     // the keys of the sequence so far
};

// Types a cell of the layout onto out: a character as itself, a dead key (or any key while one
// waits) through deadKeys, which is made with locale's table at the first dead key; no character
// types nothing and drops a waiting dead key.
void typeLayoutCell(std::unique_ptr<DeadKeys>& deadKeys, const std::string& locale, LayoutCell cell,
                    std::u32string& out);
