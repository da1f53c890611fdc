/// The layouts that every converter to another system's format must give back whole: each
/// bundled layout source, the two synthetic byte layouts, the scripts layout (planes, marks,
/// dead keys, every Caps Lock value) and ru, gr, il, in, th as from-xkb makes them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "interchange_test_support.h"
#include "layout/xkb_import.h"
#include "layout/xkb_session.h"

struct NamedUnicodeLayout {
  std::string name;
  UnicodeLayout layout;
};

inline std::vector<NamedUnicodeLayout> roundTripLayouts() {
  std::vector<NamedUnicodeLayout> layouts = {{"low bytes", unicodeFromImage(lowBytesLayout())},
                                             {"high bytes", unicodeFromImage(highBytesLayout())},
                                             {"scripts", scriptsLayout()}};
  for (const auto& entry : std::filesystem::directory_iterator(sourceFile("layouts"))) {
    if (entry.path().extension() != ".layout") continue;
    NamedUnicodeLayout named{entry.path().filename().string(), {}};
    std::string error;
    EXPECT_TRUE(readLayoutSourceFile(entry.path().string(), named.layout, error)) << error;
    layouts.push_back(named);
  }
  XkbSession session;
  for (const char* xkb : {"ru", "gr", "il", "in", "th"}) {
    XkbLayoutName name;
    XkbImport import;
    std::string error;
    EXPECT_TRUE(parseXkbLayoutName(xkb, name));
    EXPECT_TRUE(importXkbLayout(session, name, import, error)) << xkb << ": " << error;
    layouts.push_back({std::string("xkb ") + xkb, import.layout});
  }
  return layouts;
}

// The whole layout as text, so that a difference shows as the lines that differ.
inline std::string layoutText(const UnicodeLayout& layout) { return writeLayoutSource(layout); }
