// typewarp-layout install / uninstall against a private $XDG_CONFIG_HOME: libxkbregistry lists
// what was installed, the user's own entries survive, a malformed registry or a folder that
// cannot be written changes nothing, and from-xkb reads the installed layout back.
#include <gtest/gtest.h>
#include <unistd.h>

#include "interchange/xkb_registry.h"
#include "interchange_test_support.h"
#include "layout_source_fixture.h"

namespace {

// The user's registry before an install: a layout of their own with a variant.
constexpr const char* USER_REGISTRY =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE xkbConfigRegistry SYSTEM \"xkb.dtd\">\n"
    "<xkbConfigRegistry version=\"1.1\">\n"
    "  <modelList/>\n"
    "  <layoutList>\n"
    "    <layout>\n"
    "      <configItem>\n"
    "        <name>mine</name>\n"
    "        <description>My own</description>\n"
    "      </configItem>\n"
    "      <variantList>\n"
    "        <variant><configItem><name>extra</name><description>Mine, extra</description></configItem></variant>\n"
    "      </variantList>\n"
    "    </layout>\n"
    "  </layoutList>\n"
    "  <optionList/>\n"
    "</xkbConfigRegistry>\n";

struct UserConfig {
  TempDir dir;
  std::filesystem::path xkb() const { return dir / "config" / "xkb"; }
  std::filesystem::path registry() const { return xkb() / "rules" / "evdev.xml"; }
  std::filesystem::path symbols(const std::string& name) const { return xkb() / "symbols" / name; }
  ProcessResult tool(const std::vector<std::string>& arguments) const {
    return runProgram(builtFile("bin/typewarp-layout"), arguments, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
  }
  std::string layoutFile(const std::string& name, const LayoutImage& layout) const {
    writeFileBytes(dir / name, layoutBytes(layout));
    return (dir / name).string();
  }
};

// Every layout and variant the registry lists with the user's folder first.
std::vector<std::string> listed(const UserConfig& config) {
  std::vector<XkbListedLayout> layouts;
  EXPECT_TRUE(listXkbLayouts(config.xkb().string(), layouts));
  std::vector<std::string> names;
  for (const XkbListedLayout& listed : layouts) names.push_back(xkbLayoutLabel(listed.name));
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(XkbInstall, ListedByTheRegistryMergedIdempotentAndTakenOutAgain) {
  UserConfig config;
  std::filesystem::create_directories(config.registry().parent_path());
  writeFileBytes(config.registry(), USER_REGISTRY);
  const std::string file = config.layoutFile("HIGH.KBD", highBytesLayout());

  const ProcessResult installed = config.tool({"install", file, "tw-high"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_NE(installed.out.find("Installed tw-high"), std::string::npos);
  EXPECT_NE(installed.out.find("loadkeys"), std::string::npos);
  EXPECT_TRUE(registryListsLayout(config.xkb().string(), "tw-high"));
  std::vector<std::string> names = listed(config);
  EXPECT_TRUE(contains(names, "tw-high"));
  EXPECT_TRUE(contains(names, "mine"));
  EXPECT_TRUE(contains(names, "mine(extra)"));
  EXPECT_TRUE(contains(names, "de(nodeadkeys)"));  // the system's layouts are still there

  // Installing again changes nothing.
  const std::string registry = readFileBytes(config.registry());
  const std::string symbols = readFileBytes(config.symbols("tw-high"));
  ASSERT_EQ(config.tool({"install", file, "tw-high"}).status, 0);
  EXPECT_EQ(readFileBytes(config.registry()), registry);
  EXPECT_EQ(readFileBytes(config.symbols("tw-high")), symbols);

  // from-xkb reads the installed layout back: the same 48 x 4 characters and CapsLock flags.
  const ProcessResult back = config.tool({"from-xkb", "tw-high", (config.dir / "BACK.KBD").string()});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "typewarp-layout: tw-high: kept 153 of 153 characters\n");  // nothing left out
  LayoutImage got;
  ASSERT_TRUE(layoutFromBytes(readFileBytes(config.dir / "BACK.KBD"), got));
  const LayoutImage want = highBytesLayout();
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    EXPECT_EQ(std::string(got.table.keys[slot].chars, got.table.keys[slot].chars + KEY_CHARS),
              std::string(want.table.keys[slot].chars, want.table.keys[slot].chars + KEY_CHARS))
        << keySlotName(slot);
    EXPECT_EQ(got.table.keys[slot].capsLock, want.table.keys[slot].capsLock == 1 ? 1 : 0) << keySlotName(slot);
  }

  const ProcessResult removed = config.tool({"uninstall", "tw-high"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(config.symbols("tw-high")));
  names = listed(config);
  EXPECT_FALSE(contains(names, "tw-high"));
  EXPECT_TRUE(contains(names, "mine(extra)"));

  const ProcessResult again = config.tool({"uninstall", "tw-high"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "typewarp-layout: tw-high is not installed in " + config.xkb().string() + "\n");
}

TEST(XkbInstall, StartsTheFoldersAndTheRegistryWhenThereAreNone) {
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  const ProcessResult installed = config.tool({"install", file});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(config.symbols("typewarp-de")));
  EXPECT_TRUE(registryListsLayout(config.xkb().string(), "typewarp-de"));
  // Nothing but the two files: no staged file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.xkb() / "symbols"), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.xkb() / "rules"), {}), 1);
}

TEST(XkbInstall, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    const char* registry;       // the user's evdev.xml before, or null for none
    bool foreignSymbols;        // a symbols file of the same name that is not ours
    std::string expectedError;  // after "typewarp-layout: " and the file's path
  };
  const Case cases[] = {
      {"malformed", "<xkbConfigRegistry><layoutList><layout></layoutList>", false,
       "rules/evdev.xml is not well-formed XML (line 1: Opening and ending tag mismatch: layout line 1 and "
       "layoutList); nothing was changed\n"},
      {"another root", "<?xml version=\"1.0\"?><html/>", false,
       "rules/evdev.xml is not an XKB registry (its root element is not xkbConfigRegistry); nothing was changed\n"},
      {"foreign symbols", nullptr, true,
       "symbols/tw-de exists and was not written by typewarp-layout; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserConfig config;
    std::filesystem::create_directories(config.registry().parent_path());
    std::filesystem::create_directories(config.symbols("x").parent_path());
    if (c.registry) writeFileBytes(config.registry(), c.registry);
    if (c.foreignSymbols) writeFileBytes(config.symbols("tw-de"), "// mine\n");
    const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
    const ProcessResult result = config.tool({"install", file, "tw-de"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "typewarp-layout: " + config.xkb().string() + "/" + c.expectedError);
    if (c.registry) {
      EXPECT_EQ(readFileBytes(config.registry()), c.registry);
      EXPECT_EQ(config.tool({"uninstall", "tw-de"}).status, 1);
      EXPECT_EQ(readFileBytes(config.registry()), c.registry);
    } else {
      EXPECT_FALSE(std::filesystem::exists(config.registry()));
    }
    EXPECT_EQ(readFileBytes(config.symbols("tw-de")), c.foreignSymbols ? "// mine\n" : "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.xkb() / "symbols"), {}),
              c.foreignSymbols ? 1 : 0);
  }
}

TEST(XkbInstall, FolderThatCannotBeWritten) {
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  // $XDG_CONFIG_HOME is a file: no folder can be made below it (as root too).
  writeFileBytes(config.dir / "config", "not a folder");
  const ProcessResult result = config.tool({"install", file, "tw-de"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "typewarp-layout: cannot create the folder " + (config.dir / "config" / "xkb").string() +
                            ": Not a directory\n");
  EXPECT_EQ(readFileBytes(config.dir / "config"), "not a folder");

  if (geteuid() != 0) {
    // A rules folder without write permission: the symbols file is not left behind either.
    UserConfig locked;
    std::filesystem::create_directories(locked.registry().parent_path());
    std::filesystem::permissions(locked.registry().parent_path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ProcessResult refused = locked.tool({"install", locked.layoutFile("DE.KBD", emptyLayout("DE.KBD")), "tw-de"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(locked.symbols("tw-de")));
  }
}

TEST(XkbInstall, BadNamesAndFiles) {
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  writeFileBytes(config.dir / "SHORT.KBD", std::string(305, 'x'));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"install", file, "../evil"},
       "typewarp-layout: bad layout name \"../evil\": use 1 to 64 of A-Z a-z 0-9 _ - (not starting with -)\n"},
      {{"install", file, "-x"},
       "typewarp-layout: bad layout name \"-x\": use 1 to 64 of A-Z a-z 0-9 _ - (not starting with -)\n"},
      {{"install", (config.dir / "SHORT.KBD").string()},
       "typewarp-layout: " + (config.dir / "SHORT.KBD").string() + " is not a layout file: 305 bytes instead of 306\n"},
      {{"uninstall", "a/b"}, "typewarp-layout: bad layout name \"a/b\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = config.tool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(config.dir / "config"));
}

}  // namespace
