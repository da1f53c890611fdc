/// The keyboard underneath on an X desktop: the X server's own keymap, read with
/// libxkbcommon-x11, as a layout, and the XKB name it was set with.
#pragma once
#include <string>

#include "layout/unicode_layout.h"

struct XServerKeymap {
  UnicodeLayout layout;  // the keymap's first layout: the keyboard's own, before any group switch
  std::string name;      // "de", "de(nodeadkeys)" as setxkbmap set it, else the layout's description
};

// Reads the keymap of the X server at display. False with a message in error when the server
// cannot be reached or has no keyboard extension.
bool readXServerKeymap(const char* display, XServerKeymap& keymap, std::string& error);
