// typewarp-layout install / uninstall against a private $XDG_CONFIG_HOME: libxkbregistry lists
// what was installed, the user's own entries survive, a malformed registry or a folder that
// cannot be written changes nothing, and from-xkb reads the installed layout back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "interchange/xkb_install.h"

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
  const LayoutImage want = highBytesLayout();
  // Every character of the layout is a keysym of the installed one, and all are kept.
  std::size_t characters = 0;
  for (const KeyRecord& key : want.table.keys)
    characters += KEY_CHARS - std::count(key.chars, key.chars + KEY_CHARS, 0);
  const std::string typing = std::to_string(characters);
  EXPECT_EQ(back.err, "typewarp-layout: tw-high: kept " + typing + " of " + typing + " characters\n");
  LayoutImage got;
  ASSERT_TRUE(layoutFromBytes(readFileBytes(config.dir / "BACK.KBD"), got));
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

// Two installs of one file differ in the desktop's list (their labels come from the names), a
// description can be given, and list shows what was installed, not the user's own entries.
TEST(XkbInstall, InstallsNeverLookTheSameAndListShowsThem) {
  UserConfig config;
  std::filesystem::create_directories(config.registry().parent_path());
  writeFileBytes(config.registry(), USER_REGISTRY);
  const std::string file = config.layoutFile("MY.KBD", emptyLayout("MY.KBD"));
  const ProcessResult none = config.tool({"list"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "typewarp-layout: no layout installed in " + config.xkb().string() + "\n");

  for (const std::vector<std::string>& words : {std::vector<std::string>{"install", file},
                                                {"install", file, "my-ch"},
                                                {"install", "--description", "Swiss, mine", file, "sw"}}) {
    const ProcessResult installed = config.tool(words);
    ASSERT_EQ(installed.status, 0) << installed.err;
  }
  const std::string symbols = (config.xkb() / "symbols").string();
  const ProcessResult listed = config.tool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, "typewarp-my\tMY.KBD (Typewarp, typewarp-my)\t" + symbols +
                            "/typewarp-my\n"
                            "my-ch\tMY.KBD (Typewarp, my-ch)\t" +
                            symbols +
                            "/my-ch\n"
                            "sw\tSwiss, mine\t" +
                            symbols + "/sw\n");
  const std::string registry = readFileBytes(config.registry());
  for (const char* label : {"<shortDescription>my</shortDescription>", "<shortDescription>my-c</shortDescription>",
                            "<shortDescription>sw</shortDescription>"}) {
    EXPECT_NE(registry.find(label), std::string::npos) << label;
  }
  const ProcessResult missingText = config.tool({"install", file, "x", "--description"});
  EXPECT_EQ(missingText.status, 1);
  EXPECT_EQ(missingText.err, "typewarp-layout: install: --description needs a TEXT\n");
}

// Uninstalling the last layout takes away what install made: the registry file and the
// folders. A registry with the user's own entries stays.
TEST(XkbInstall, UninstallOfTheLastLayoutLeavesNothingBehind) {
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  ASSERT_EQ(config.tool({"install", file}).status, 0);
  ASSERT_EQ(config.tool({"install", file, "second"}).status, 0);
  ASSERT_EQ(config.tool({"uninstall", "typewarp-de"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(config.registry()));
  const ProcessResult removed = config.tool({"uninstall", "second"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(config.xkb()));

  std::filesystem::create_directories(config.registry().parent_path());
  writeFileBytes(config.registry(), USER_REGISTRY);
  ASSERT_EQ(config.tool({"install", file}).status, 0);
  ASSERT_EQ(config.tool({"uninstall", "typewarp-de"}).status, 0);
  EXPECT_TRUE(registryListsLayout(config.xkb().string(), "mine"));
  EXPECT_FALSE(std::filesystem::exists(config.xkb() / "symbols"));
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
       // Text, whatever its name: read as a source (the kind is the content's).
       "typewarp-layout: " + (config.dir / "SHORT.KBD").string() + ":1: line too long (over 256 bytes)\n"},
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

// The user's own entries are theirs: install and uninstall touch only entries typewarp-layout
// wrote, and a name of the system's registry is not installed again (it would hide the system's
// layout of that name from this user).
TEST(XkbInstall, LeavesTheUsersOwnEntriesAndTheSystemsNamesAlone) {
  UserConfig config;
  std::filesystem::create_directories(config.registry().parent_path());
  std::string registry = USER_REGISTRY;
  registry.replace(registry.find("<name>mine</name>"), 17, "<name>us</name>");
  writeFileBytes(config.registry(), registry);
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  const std::string path = config.registry().string();
  const std::string foreign =
      "typewarp-layout: " + path + " lists us in an entry that typewarp-layout did not write; nothing was changed\n";
  const std::string system = "typewarp-layout: us is a layout of the system's XKB data; one of that name in " +
                             config.xkb().string() +
                             " would hide it from you: choose another name; nothing was changed\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"uninstall", "us"}, foreign},
      {{"install", file, "us"}, system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ProcessResult result = config.tool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(readFileBytes(config.registry()), registry);
    EXPECT_FALSE(std::filesystem::exists(config.symbols("us")));
  }
  // A name of the user's own that the system does not know: refused too, both ways.
  registry = USER_REGISTRY;
  writeFileBytes(config.registry(), registry);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"install", file, "mine"}, {"uninstall", "mine"}}) {
    SCOPED_TRACE(arguments[0]);
    const ProcessResult result = config.tool(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "typewarp-layout: " + path +
                              " lists mine in an entry that typewarp-layout did not write; nothing was changed\n");
    EXPECT_EQ(readFileBytes(config.registry()), registry);
  }
}

// Eight installs at once, twenty rounds: the read-merge-write of evdev.xml is done under a lock,
// so every entry is there after every round.
TEST(XkbInstall, ParallelInstallsKeepEveryEntry) {
  constexpr int PROCESSES = 8;
  constexpr int ROUNDS = 20;
  UserConfig config;
  const std::string folder = config.xkb().string();
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<pid_t> children;
    for (int process = 0; process < PROCESSES; ++process) {
      const std::string name = "tw-" + std::to_string(round) + "-" + std::to_string(process);
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        std::string error;
        const XkbRegistryEntry entry{name, "tw", name};
        _exit(installXkbLayout(folder, entry, std::string("// ") + TYPEWARP_SYMBOLS_SIGN + "\n", error) ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    const std::string text = readFileBytes(config.registry());
    for (int upTo = 0; upTo <= round; ++upTo) {
      for (int process = 0; process < PROCESSES; ++process) {
        const std::string name = "tw-" + std::to_string(upTo) + "-" + std::to_string(process);
        ASSERT_NE(text.find("<name>" + name + "</name>"), std::string::npos) << name << " lost in round " << round;
      }
    }
  }
  EXPECT_TRUE(registryListsLayout(folder, "tw-19-7"));
}

// Written through a symbolic link to its target, with the target's mode; a file the user made
// read-only is refused and left as it is.
TEST(XkbInstall, WritesThroughLinksKeepsModesRefusesReadOnlyFiles) {
  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
  };
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  fs::create_directories(config.registry().parent_path());
  fs::create_directories(config.symbols("x").parent_path());
  fs::create_directories(config.dir / "kept");
  writeFileBytes(config.dir / "kept" / "evdev.xml", USER_REGISTRY);
  fs::permissions(config.dir / "kept" / "evdev.xml", fs::perms(0600));
  fs::create_symlink(config.dir / "kept" / "evdev.xml", config.registry());
  writeFileBytes(config.dir / "kept" / "tw-de", std::string("// ") + TYPEWARP_SYMBOLS_SIGN + "\n");
  fs::permissions(config.dir / "kept" / "tw-de", fs::perms(0640));
  fs::create_symlink("../../../kept/tw-de", config.symbols("tw-de"));

  const ProcessResult installed = config.tool({"install", file, "tw-de"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_TRUE(fs::is_symlink(config.registry()));
  EXPECT_TRUE(fs::is_symlink(config.symbols("tw-de")));
  EXPECT_NE(readFileBytes(config.dir / "kept" / "evdev.xml").find("<name>tw-de</name>"), std::string::npos);
  EXPECT_NE(readFileBytes(config.dir / "kept" / "tw-de").find("xkb_symbols"), std::string::npos);
  EXPECT_EQ(mode(config.dir / "kept" / "evdev.xml"), 0600u);
  EXPECT_EQ(mode(config.dir / "kept" / "tw-de"), 0640u);

  // build: the layout file behind a link, its mode kept.
  const ProcessResult source = config.tool({"show", file});
  ASSERT_EQ(source.status, 0);
  writeFileBytes(config.dir / "de.layout", source.out);
  writeFileBytes(config.dir / "kept" / "OUT.KBD", "");
  fs::permissions(config.dir / "kept" / "OUT.KBD", fs::perms(0600));
  fs::create_symlink(config.dir / "kept" / "OUT.KBD", config.dir / "OUT.KBD");
  ASSERT_EQ(config.tool({"build", (config.dir / "de.layout").string(), (config.dir / "OUT.KBD").string()}).status, 0);
  EXPECT_TRUE(fs::is_symlink(config.dir / "OUT.KBD"));
  EXPECT_EQ(readFileBytes(config.dir / "kept" / "OUT.KBD"), readFileBytes(file));
  EXPECT_EQ(mode(config.dir / "kept" / "OUT.KBD"), 0600u);

  // A read-only registry: refused, nothing changed (the symbols file is not written either).
  fs::permissions(config.dir / "kept" / "evdev.xml", fs::perms(0444));
  const std::string before = readFileBytes(config.dir / "kept" / "evdev.xml");
  const ProcessResult refused = config.tool({"install", file, "tw-other"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "typewarp-layout: cannot write " + config.registry().string() + ": it is read-only\n");
  EXPECT_EQ(readFileBytes(config.dir / "kept" / "evdev.xml"), before);
  EXPECT_EQ(mode(config.dir / "kept" / "evdev.xml"), 0444u);
  EXPECT_FALSE(fs::exists(config.symbols("tw-other")));
}

// Installs and uninstalls killed at random moments: the registry always parses and lists what the
// last completed step left, and the staged copies a kill leaves are gone after the next install.
// TYPEWARP_INSTALL_KILLS sets the number of kills (default 100).
TEST(XkbInstall, KilledInstallsLeaveAParsableRegistryAndNoStagedCopies) {
  const char* rounds = std::getenv("TYPEWARP_INSTALL_KILLS");
  const int kills = rounds != nullptr ? std::atoi(rounds) : 100;
  UserConfig config;
  const std::string folder = config.xkb().string();
  const XkbRegistryEntry entry{"tw-killed", "tw", "Killed"};
  const std::string symbols = std::string("// ") + TYPEWARP_SYMBOLS_SIGN + "\n";
  std::string error;
  ASSERT_TRUE(installXkbLayout(folder, entry, symbols, error)) << error;
  std::mt19937 random(11);
  int seen = 0;
  const auto staged = [&] {
    int count = 0;
    for (const char* sub : {"rules", "symbols"}) {
      // A kill just after an uninstall leaves the folder removed: none there then.
      std::error_code missing;
      for (const auto& file : std::filesystem::directory_iterator(config.xkb() / sub, missing)) {
        count += file.path().filename().string().rfind(".typewarp-", 0) == 0 ? 1 : 0;
      }
    }
    return count;
  };
  for (int round = 0; round < kills; ++round) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (std::string ignored;;) {
        installXkbLayout(folder, entry, symbols, ignored);
        uninstallXkbLayout(folder, entry.name, ignored);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string merged;
    bool removed = false;
    ASSERT_TRUE(mergeRegistryEntry(readFileBytes(config.registry()), nullptr, "none", merged, removed, error))
        << "round " << round << ": " << error;
    seen += staged();
  }
  ASSERT_TRUE(installXkbLayout(folder, entry, symbols, error)) << error;
  EXPECT_EQ(staged(), 0);
  RecordProperty("staged_copies_seen", seen);
  std::printf("kills: %d, staged copies seen after a kill: %d, none after the next install\n", kills, seen);
}

}  // namespace
