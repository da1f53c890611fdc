/// Dead keys as typewarp-shell types them: a dead key waits, unseen, for the layout's next key;
/// the keys compose through the system's Compose tables (libxkbcommon's compose module), else each
/// is typed as it is, a dead key as its spacing accent. Shared with typewarp-layout's tests.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "layout/unicode_layout.h"

struct xkb_context;
struct xkb_compose_table;
struct xkb_compose_state;

class DeadKeys {
 public:
  // The Compose table of locale (the session's), else that of en_US.UTF-8.
  explicit DeadKeys(const std::string& locale);
  ~DeadKeys();
  DeadKeys(const DeadKeys&) = delete;
  DeadKeys& operator=(const DeadKeys&) = delete;

  // Whether a dead key waits for the next key.
  bool waiting() const { return !waiting_.empty(); }
  // Takes a dead key, or a layout's character while one waits; appends the characters that are
  // typed now to out. A dead key followed by space or by itself types its spacing accent; keys
  // that compose nothing are typed each (the dead key as its accent).
  void take(LayoutCell cell, std::u32string& out);
  // Drops the waiting keys: nothing is typed.
  void cancel();

 private:
  std::u32string spacingAccent(std::uint32_t deadKeysym) const;
  void giveUp(LayoutCell cell, std::u32string& out);

  xkb_context* context_ = nullptr;
  xkb_compose_table* table_ = nullptr;
  xkb_compose_state* state_ = nullptr;
  std::vector<LayoutCell> waiting_;  // the keys of the sequence so far
};

// Types a cell of the layout onto out: a character as itself, a dead key (or any key while one
// waits) through deadKeys, which is made with locale's table at the first dead key; no character
// types nothing and drops a waiting dead key.
void typeLayoutCell(std::unique_ptr<DeadKeys>& deadKeys, const std::string& locale, LayoutCell cell,
                    std::u32string& out);
