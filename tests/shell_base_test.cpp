// typewarp-shell's base layout: which one a session reads keys through, and XKB layouts read
// through libxkbcommon as bases, typing keys found by what the terminal sends.
#include "shell/base_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/key_slots.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"

namespace {

constexpr std::string_view DEBIAN_GERMAN =
    "# KEYBOARD CONFIGURATION FILE\n"
    "XKBMODEL=\"pc105\"\n"
    "XKBLAYOUT=\"de,us\"\n"
    "XKBVARIANT=\"nodeadkeys,\"\n"
    "XKBOPTIONS=\"grp:alt_shift_toggle\"\n";

struct ChoiceCase {
  const char* name;
  const char* option;
  const char* variable;
  const char* ssh;
  std::string_view file;
  std::string base;
  std::string reason;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class BaseChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(BaseChoiceTest, ChoosesInOrder) {
  const ChoiceCase& c = GetParam();
  const BaseChoice choice = chooseBase(c.option, c.variable, c.ssh, c.file);
  EXPECT_EQ(choice.name, c.base);
  EXPECT_EQ(choice.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Order, BaseChoiceTest,
    testing::Values(
        ChoiceCase{"Option", "fr(bepo)", "de", nullptr, DEBIAN_GERMAN, "fr(bepo)", "--base"},
        ChoiceCase{"Variable", nullptr, "ch(fr)", nullptr, DEBIAN_GERMAN, "ch(fr)", "TYPEWARP_BASE"},
        ChoiceCase{"EmptyVariable", "", "", nullptr, DEBIAN_GERMAN, "de(nodeadkeys)", "/etc/default/keyboard"},
        ChoiceCase{"SystemWhenLocal", nullptr, nullptr, nullptr, DEBIAN_GERMAN, "de(nodeadkeys)",
                   "/etc/default/keyboard"},
        // Over SSH the system's keyboard is not the user's.
        ChoiceCase{"NotOverSsh", nullptr, nullptr, "10.0.0.1 5000 10.0.0.2 22", DEBIAN_GERMAN, "", "default"},
        ChoiceCase{"VariableOverSsh", nullptr, "de", "10.0.0.1 5000 10.0.0.2 22", "", "de", "TYPEWARP_BASE"},
        ChoiceCase{"NoConfiguration", nullptr, nullptr, nullptr, "", "", "default"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(KeyboardFile, LayoutAndVariant) {
  EXPECT_EQ(keyboardFileLayout("XKBLAYOUT=fr\nXKBVARIANT=bepo\n"), "fr(bepo)");
  EXPECT_EQ(keyboardFileLayout("  XKBLAYOUT='us'\nXKBVARIANT=\"\"\n"), "us");
  EXPECT_EQ(keyboardFileLayout("#XKBLAYOUT=de\nXKBMODEL=pc105\n"), "");
  EXPECT_EQ(keyboardFileLayout("XKBLAYOUT=\"de\"\nXKBLAYOUT=\"ch\"\r\n"), "ch");
}

std::string typed(const KeyTable& base, const std::string& keys) {
  // A layout that types each key's slot as a letter from A, Alt from a: what key was found.
  LayoutSnapshot layout;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    layout.table.keys[slot].chars[KEYTYPE_LOWER - 1] = static_cast<std::uint8_t>('A' + slot % 26);
    layout.table.keys[slot].chars[KEYTYPE_UPPER - 1] = static_cast<std::uint8_t>('A' + slot % 26);
    layout.table.keys[slot].chars[KEYTYPE_ALT - 1] = static_cast<std::uint8_t>('a' + slot % 26);
  }
  layout.status = STATUS_LOADED | STATUS_REDEFINED;
  KeyFilter filter(base, "xterm");
  filter.setLayout(layout);
  filter.push(keys);
  std::string out;
  filter.flush(out);
  return out;
}

TEST(XkbBase, GermanKeysFoundByWhatTheTerminalSends) {
  KeyTable base;
  std::string error;
  ASSERT_TRUE(readBase("de", base, error)) << error;
  // z is the key in y's place (slot 17, 'R'), ö is AC10 (slot 33, 'H'), < the key beside the
  // left Shift (slot 47, 'V'), @ is AltGr+q: the Alt level of q (slot 12, 'm').
  EXPECT_EQ(typed(base, "z\xc3\xb6<@"), "RHVm");
}

TEST(XkbBase, UsHasNoKeyBesideTheLeftShift) {
  // On a US keyboard < is Shift+, (slot 44, 'S'), never the 102nd key.
  KeyTable base;
  std::string error;
  ASSERT_TRUE(readBase("us", base, error)) << error;
  EXPECT_EQ(typed(base, "<\\"), "SK");
  // The same read from XKB, where the keyboard model adds that key: Dvorak's < is Shift on the
  // key in w's place (slot 13, 'N').
  ASSERT_TRUE(readBase("us(dvorak)", base, error)) << error;
  EXPECT_EQ(typed(base, "<"), "N");
}

TEST(XkbBase, VariantAndUnknownNames) {
  KeyTable base;
  std::string error;
  ASSERT_TRUE(readBase("fr(bepo)", base, error)) << error;
  EXPECT_EQ(base.keys[12].chars[KEYTYPE_LOWER - 1], 'b');  // bépo's first letter key
  EXPECT_FALSE(readBase("no-such-layout", base, error));
  EXPECT_NE(error.find("no-such-layout"), std::string::npos) << error;
  EXPECT_FALSE(readBase("de(", base, error));
}

}  // namespace
