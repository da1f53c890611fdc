// What lies under a typewarp-shell session: the base layout a session reads keys through (XKB
// layouts read through libxkbcommon as bases, typing keys found by what the terminal sends), and
// the Compose table its dead keys compose through when the user's own file fails or none is found.
#include "shell/base_layout.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/dead_keys.h"
#include "layout/key_slots.h"
#include "layout/xkb_import.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"
#include "support/test_support.h"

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
  const char* display;
  std::string_view file;
  std::string base;
  std::string reason;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class BaseChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(BaseChoiceTest, ChoosesInOrder) {
  const ChoiceCase& c = GetParam();
  const BaseChoice choice = chooseBase(c.option, c.variable, c.ssh, c.display, c.file);
  EXPECT_EQ(choice.name, c.base);
  EXPECT_EQ(choice.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Order, BaseChoiceTest,
    testing::Values(
        ChoiceCase{"Option", "fr(bepo)", "de", nullptr, ":0", DEBIAN_GERMAN, "fr(bepo)", "--base"},
        ChoiceCase{"Variable", nullptr, "ch(fr)", nullptr, ":0", DEBIAN_GERMAN, "ch(fr)", "TYPEWARP_BASE"},
        // On a desktop the X server knows the keyboard; the system's file is the console's.
        ChoiceCase{"XServerWhenLocal", nullptr, nullptr, nullptr, ":0", DEBIAN_GERMAN, "", X_SERVER_KEYMAP},
        ChoiceCase{"EmptyVariable", "", "", nullptr, "", DEBIAN_GERMAN, "de(nodeadkeys)", "/etc/default/keyboard"},
        ChoiceCase{"SystemWhenLocal", nullptr, nullptr, nullptr, nullptr, DEBIAN_GERMAN, "de(nodeadkeys)",
                   "/etc/default/keyboard"},
        // Over SSH neither the system's keyboard nor a forwarded display's is the user's.
        ChoiceCase{"NotOverSsh", nullptr, nullptr, "10.0.0.1 5000 10.0.0.2 22", "localhost:10", DEBIAN_GERMAN, "",
                   DEFAULT_BASE},
        ChoiceCase{"VariableOverSsh", nullptr, "de", "10.0.0.1 5000 10.0.0.2 22", nullptr, "", "de", "TYPEWARP_BASE"},
        ChoiceCase{"NoConfiguration", nullptr, nullptr, nullptr, nullptr, "", "", DEFAULT_BASE}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(KeyboardFile, LayoutAndVariant) {
  EXPECT_EQ(keyboardFileLayout("XKBLAYOUT=fr\nXKBVARIANT=bepo\n"), "fr(bepo)");
  EXPECT_EQ(keyboardFileLayout("  XKBLAYOUT='us'\nXKBVARIANT=\"\"\n"), "us");
  EXPECT_EQ(keyboardFileLayout("#XKBLAYOUT=de\nXKBMODEL=pc105\n"), "");
  EXPECT_EQ(keyboardFileLayout("XKBLAYOUT=\"de\"\nXKBLAYOUT=\"ch\"\r\n"), "ch");
}

std::string typed(const BaseLayout& base, const std::string& keys) {
  // A layout that types each key's slot as a letter from A, Alt from a: what key was found.
  LayoutSnapshot layout;
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    layout.table.keys[slot].chars[KEYTYPE_LOWER - 1] = static_cast<std::uint8_t>('A' + slot % 26);
    layout.table.keys[slot].chars[KEYTYPE_UPPER - 1] = static_cast<std::uint8_t>('A' + slot % 26);
    layout.table.keys[slot].chars[KEYTYPE_ALT - 1] = static_cast<std::uint8_t>('a' + slot % 26);
  }
  layout.status = STATUS_LOADED | STATUS_REDEFINED;
  KeyFilter filter(base.table, "xterm");
  filter.setLayout(layout);
  filter.push(keys);
  std::string out;
  filter.flush(out);
  return out;
}

TEST(XkbBase, GermanKeysFoundByWhatTheTerminalSends) {
  BaseLayout base;
  std::string error;
  ASSERT_TRUE(readBase("de", base, error)) << error;
  // z is the key in y's place (slot 17, 'R'), ö is AC10 (slot 33, 'H'), < the key beside the
  // left Shift (slot 47, 'V'), @ is AltGr+q: the Alt level of q (slot 12, 'm').
  EXPECT_EQ(typed(base, "z\xc3\xb6<@"), "RHVm");
}

TEST(XkbBase, UsHasNoKeyBesideTheLeftShift) {
  // On a US keyboard < is Shift+, (slot 44, 'S'), never the 102nd key.
  BaseLayout base;
  std::string error;
  ASSERT_TRUE(readBase("us", base, error)) << error;
  EXPECT_EQ(typed(base, "<\\"), "SK");
  // The same read from XKB, where the keyboard model adds that key: Dvorak's < is Shift on the
  // key in w's place (slot 13, 'N').
  ASSERT_TRUE(readBase("us(dvorak)", base, error)) << error;
  EXPECT_EQ(typed(base, "<"), "N");
}

// A name is an XKB layout even where the current folder holds a 306-byte file of that name (one
// another user left in a shared folder, US keys: z on z's key); only a path reads a file.
TEST(XkbBase, NeverAFileOfTheCurrentFolder) {
  TempDir dir;
  const std::string planted = readFileBytes(builtFile("layouts/TYPEWARP.KBD"));
  for (const char* name : {"de", "de(nodeadkeys)"}) writeFileBytes(dir / name, planted);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  struct Case {
    const char* name;
    const char* typed;  // for z: the key in y's place is 'R', z's own key 'L'
  };
  for (const Case& c : {Case{"de", "R"}, Case{"de(nodeadkeys)", "R"}, Case{"./de", "L"}}) {
    BaseLayout base;
    std::string error;
    EXPECT_TRUE(readBase(c.name, base, error)) << c.name << ": " << error;
    EXPECT_EQ(typed(base, "z"), c.typed) << c.name;
  }
  std::filesystem::current_path(before);
}

TEST(XkbBase, VariantAndUnknownNames) {
  BaseLayout base;
  std::string error;
  ASSERT_TRUE(readBase("fr(bepo)", base, error)) << error;
  EXPECT_EQ(base.table.keys[12].chars[KEYTYPE_LOWER - 1], 'b');  // bépo's first letter key
  EXPECT_FALSE(readBase("no-such-layout", base, error));
  EXPECT_NE(error.find("no-such-layout"), std::string::npos) << error;
  // An unknown name: the nearest XKB layouts, as typewarp gives them, and not libxkbcommon's log.
  error.clear();
  EXPECT_FALSE(readBase("rus", base, error));
  EXPECT_EQ(error,
            "unknown XKB layout or variant rus; nearest: ru, rs, us; all of them: typewarp-layout list --available");
  EXPECT_FALSE(readBase("de(", base, error));
}

struct AdviceCase {
  const char* base;
  const char* loaded;  // an XKB layout, as typewarp loads it
  const char* advice;  // what the line holds; "" for no line
};

// A keyboard whose dead keys (plain or Shift) are where the loaded layout types hides those keys
// from the terminal: one line names them and the variant to choose.
TEST(XkbBase, DeadKeysUnderneathNameTheVariantToChoose) {
  const AdviceCase cases[] = {
      {"de", "ru",
       "typewarp-shell: de's dead keys hide keys RU.KBD types (AE12, TLDE) from the terminal; choose "
       "de(nodeadkeys) as your keyboard's layout."},
      {"fr", "ru", "(AD11) from the terminal; choose fr(nodeadkeys)"},
      {"ch(fr)", "ru", "choose ch(fr_nodeadkeys)"},
      {"de(nodeadkeys)", "ru", ""},
      {"us", "ru", ""},
      // Where the layout leaves those keys alone, they hide nothing.
      {"de", "us", "(AE12, TLDE)"},
  };
  for (const AdviceCase& c : cases) {
    BaseLayout base;
    std::string error;
    ASSERT_TRUE(readBase(c.base, base, error)) << error;
    XkbSession session;
    XkbImport loaded;
    XkbLayoutName name;
    ASSERT_TRUE(parseXkbLayoutName(c.loaded, name));
    ASSERT_TRUE(importXkbLayout(session, name, loaded, error)) << error;
    const std::string advice = deadKeyAdvice(base, loaded.layout, importedLayoutName(name));
    if (c.advice[0] == '\0') {
      EXPECT_EQ(advice, "") << c.base << " " << c.loaded;
    } else {
      EXPECT_NE(advice.find(c.advice), std::string::npos) << c.base << " " << c.loaded << ": " << advice;
    }
  }
}

// Sets environment entries for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  void remember(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr LayoutCell DEAD_CIRCUMFLEX = deadKeyCell(XKB_KEY_dead_circumflex);
constexpr LayoutCell DEAD_ACUTE = deadKeyCell(XKB_KEY_dead_acute);
constexpr LayoutCell DEAD_CARON = deadKeyCell(XKB_KEY_dead_caron);

std::u32string typedThrough(const ComposeTable& table, std::initializer_list<LayoutCell> keys) {
  DeadKeys deadKeys(table);
  std::u32string out;
  for (LayoutCell key : keys) deadKeys.take(key, out);
  return out;
}

struct ComposeCase {
  const char* name;
  const char* composeFile;  // XCOMPOSEFILE, "" for none; "@" stands for the test's folder
  const char* homeFile;     // ~/.XCompose's text, nullptr for none ("@" as above)
  bool systemTables;        // the system's Compose tables are there (XLOCALEDIR otherwise points at nothing)
  const char* noticeHas;    // nullptr: no notice
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ComposeTableTest : public testing::TestWithParam<ComposeCase> {};

std::string atFolder(std::string text, const TempDir& dir) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path().string());
  return text;
}

// A Compose file of the user's that cannot be used is said once, with its name and why, and the
// system's table composes; with no table at all, that is said, and a dead key types its accent
// followed by the next key rather than nothing.
TEST_P(ComposeTableTest, SaysWhatFailedAndDeadKeysStillType) {
  const ComposeCase& c = GetParam();
  TempDir dir;
  writeFileBytes(dir / "binary", std::string("\x7f"
                                             "ELF\x02\x01\x01\0\0\0\xff\xfe<\x01\0\x80\x03",
                                             18));
  writeFileBytes(dir / "self", atFolder("include \"@/self\"\n<dead_acute> <a> : \"x\"\n", dir));
  writeFileBytes(dir / "own", "include \"%L\"\n<Multi_key> <x> <x> : \"\u00D7\"\n");
  writeFileBytes(dir / "other", atFolder("include \"@/.XCompose\"\n", dir));
  ScopedEnvironment environment;
  environment.set("HOME", dir.path().string());
  environment.set("XDG_CONFIG_HOME", (dir / "config").string());
  if (c.composeFile[0] != '\0') {
    environment.set("XCOMPOSEFILE", atFolder(c.composeFile, dir));
  } else {
    environment.unset("XCOMPOSEFILE");
  }
  if (c.homeFile != nullptr) writeFileBytes(dir / ".XCompose", atFolder(c.homeFile, dir));
  if (!c.systemTables) environment.set("XLOCALEDIR", (dir / "no-locales").string());

  const ComposeTable table = findComposeTable("en_US.UTF-8");
  if (c.noticeHas == nullptr) {
    EXPECT_EQ(table.notice(), "");
  } else {
    EXPECT_NE(table.notice().find(atFolder(c.noticeHas, dir)), std::string::npos) << table.notice();
  }
  if (c.systemTables) {
    EXPECT_EQ(typedThrough(table, {DEAD_CIRCUMFLEX, U'e'}), U"ê");
    EXPECT_EQ(typedThrough(table, {DEAD_CIRCUMFLEX, U'x'}), U"^x");
  } else {
    EXPECT_EQ(typedThrough(table, {DEAD_CIRCUMFLEX, U'e'}), U"^e");
    EXPECT_EQ(typedThrough(table, {DEAD_ACUTE, U'a', DEAD_CARON, U' '}), U"´aˇ ");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fallback, ComposeTableTest,
    testing::Values(ComposeCase{"SystemTable", "", nullptr, true, nullptr},
                    ComposeCase{"OwnFileIncludingTheSystems", "@/own", nullptr, true, nullptr},
                    ComposeCase{"DevZero", "/dev/zero", nullptr, true, "Compose file /dev/zero cannot be used"},
                    ComposeCase{"BinaryFile", "@/binary", nullptr, true,
                                "Compose file @/binary cannot be used (@/binary:"},
                    ComposeCase{"SelfInclude", "@/self", nullptr, true, "include loop"},
                    ComposeCase{"CyclicHomeFile", "", "include \"@/other\"\n", true, "Compose file @/.XCompose cannot"},
                    ComposeCase{"NoTableAtAll", "", nullptr, false, "no Compose table can be used"}),
    [](const testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

}  // namespace
