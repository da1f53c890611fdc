/// Writing a layout as a Linux console keymap for loadkeys: Unicode characters on the planes
/// plain, shift, altgr and shift+altgr of the 48 keys, the keys Caps Lock acts on marked.
#pragma once
#include <string>

#include "layout/layout_source.h"

// The console's keymap planes used, in level order.
constexpr int CONSOLE_PLANES = 4;

// The keymap text.
std::string writeConsoleKeymap(const LayoutImage& layout);

// True when Caps Lock can act on every character of a flagged key on the console: the console
// marks only characters up to U+00FF as letters.
bool consoleCapsLockHolds(const KeyRecord& key);
