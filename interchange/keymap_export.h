/// Writing a layout as a Linux console keymap for loadkeys: Unicode characters of the Basic
/// Multilingual Plane on the planes plain, shift, altgr and shift+altgr of the 48 keys, the keys
/// Caps Lock acts on marked, dead keys as the console's, with the compose lines for every accent
/// and base the layout can type together (computed through libxkbcommon's Compose tables).
#pragma once
#include <xkbcommon/xkbcommon-compose.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/layout_source.h"

// The console's keymap planes used, in level order.
constexpr int CONSOLE_PLANES = 4;
// The kernel's accent table holds at most this many compose entries.
constexpr std::size_t CONSOLE_COMPOSE_MAX = 256;

struct ConsoleKeymap {
  std::string text;
  std::vector<std::string> notHeld;         // cells the console cannot hold, one text each
  std::vector<std::string> composeLeftOut;  // compose entries beyond CONSOLE_COMPOSE_MAX, least worth
};

struct XkbComposeTableFree {
  void operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
};
using XkbComposeTablePtr = std::unique_ptr<xkb_compose_table, XkbComposeTableFree>;

// The system's Compose table of en_US.UTF-8, or of C.UTF-8 where that has none; null when
// neither loads.
XkbComposeTablePtr loadComposeTable(xkb_context* context);

// The keymap. Dead keys compose through compose (null: no compose lines); beyond the kernel's
// limit, the entries least worth having are left out and listed: kept first are the letters of the
// layout's keys composed into Latin-1 and Latin Extended-A, then the dead keys and bases of the
// lower levels.
ConsoleKeymap writeConsoleKeymap(const UnicodeLayout& layout, xkb_compose_table* compose);
// The keymap of a 306-byte layout (no dead keys, nothing beyond the console).
std::string writeConsoleKeymap(const LayoutImage& layout);

// True when Caps Lock can act on every character it should on the console: the console marks
// only characters up to U+00FF as letters.
bool consoleCapsLockHolds(const UnicodeKey& key);
