// typewarp-layout install / uninstall against a private $XDG_CONFIG_HOME: libxkbregistry lists
// what was installed, the user's own entries survive, a malformed registry or a folder that
// cannot be written changes nothing, and from-xkb reads the installed layout back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <xkbcommon/xkbregistry.h>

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
std::vector<std::string> listed(const std::filesystem::path& folder) {
  std::vector<XkbListedLayout> layouts;
  EXPECT_TRUE(listXkbLayouts(folder.string(), layouts));
  std::vector<std::string> names;
  for (const XkbListedLayout& listed : layouts) names.push_back(xkbLayoutLabel(listed.name));
  return names;
}
std::vector<std::string> listed(const UserConfig& config) { return listed(config.xkb()); }

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The short label (libxkbregistry's "brief") of each layout of the user's folder (variants left
// out), as "NAME=LABEL" lines in the registry's order.
std::string briefs(const std::filesystem::path& folder) {
  rxkb_context* context = rxkb_context_new(RXKB_CONTEXT_NO_DEFAULT_INCLUDES);
  rxkb_context_include_path_append(context, folder.c_str());
  std::string text;
  if (rxkb_context_parse(context, "evdev")) {
    for (rxkb_layout* layout = rxkb_layout_first(context); layout != nullptr; layout = rxkb_layout_next(layout)) {
      if (rxkb_layout_get_variant(layout) != nullptr) continue;
      const char* brief = rxkb_layout_get_brief(layout);
      text += std::string(rxkb_layout_get_name(layout)) + "=" + (brief != nullptr ? brief : "(none)") + "\n";
    }
  }
  rxkb_context_unref(context);
  return text;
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
  // The short labels an indicator shows: two letters, as the system's entries have them. The
  // file keeps to the registry's DTD, and libxkbregistry reads the labels back.
  EXPECT_EQ(briefs(config.xkb()), "mine=(none)\ntypewarp-my=my\nmy-ch=my\nsw=sw\n");
  const ProcessResult valid =
      runProgram("/usr/bin/xmllint",
                 {"--noout", "--nonet", "--dtdvalid", "/usr/share/X11/xkb/rules/xkb.dtd", config.registry().string()});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  const ProcessResult missingText = config.tool({"install", file, "x", "--description"});
  EXPECT_EQ(missingText.status, 2);
  EXPECT_EQ(missingText.err.rfind("typewarp-layout: install: missing TEXT after --description\nUsage:", 0), 0u);
}

// A layout of the system's XKB data and a bundled layout are listed by the system's description of
// the XKB layout they come from, not by a file's name; uninstall takes the word install was given
// for the name install made of it, and says which.
TEST(XkbInstall, NamedLayoutsListedByDescriptionAndUninstalledByTheSameWord) {
  UserConfig config;
  struct Case {
    std::string word;
    std::string name;
    std::string title;
  };
  const Case cases[] = {
      {"de", "typewarp-de", "German"},
      {"US-INTL.KBD", "typewarp-us-intl", "English (US, intl., with dead keys)"},
      {"ru", "typewarp-ru", "Russian"},
      {"typewarp.layout", "typewarp-typewarp", "English (US, Latin-1 letters on AltGr)"},
  };
  const std::string folder = config.xkb().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const ProcessResult installed = config.tool({"install", c.word});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(config.tool({"list"}).out,
              c.name + "\t" + c.title + " (Typewarp, " + c.name + ")\t" + folder + "/symbols/" + c.name + "\n");
    const ProcessResult removed = config.tool({"uninstall", c.word});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Removed " + c.name + " (the name install gave " + c.word + ") from " + folder + ".\n");
    const ProcessResult again = config.tool({"uninstall", c.word});
    EXPECT_EQ(again.status, 1);
    // A file's name stands for the name install gave it; an XKB name (ru, de) is itself.
    const std::string shown = c.word.find('.') == std::string::npos ? c.word : c.word + " (" + c.name + ")";
    EXPECT_EQ(again.err, "typewarp-layout: " + shown + " is not installed in " + folder + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(config.xkb()));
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
  EXPECT_FALSE(std::filesystem::exists(config.dir / "config"));  // install made it too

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
  const auto notInstalled = [&](const std::string& shown) {
    return "typewarp-layout: " + shown + " is not installed in " + config.xkb().string() + "\n";
  };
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
      // A layout file's name, in any case or by its path, stands for the name install gives it.
      {{"uninstall", "de.kbd"}, notInstalled("de.kbd (typewarp-de)")},
      {{"uninstall", builtFile("layouts/DE.KBD").string()},
       notInstalled(builtFile("layouts/DE.KBD").string() + " (typewarp-de)")},
      {{"uninstall", "mine.layout"}, notInstalled("mine.layout (typewarp-mine)")},
      {{"uninstall", "rus"}, notInstalled("rus")},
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

// Installs and uninstalls at once, each process its own name: an uninstall that empties the
// folders takes them away while another install waits for the lock, which then makes them again.
// Every install and uninstall succeeds, and nothing is left at the end.
TEST(XkbInstall, InstallsWhileUninstallsRemoveTheFoldersAllSucceed) {
  constexpr int PROCESSES = 4;
  constexpr int ROUNDS = 15;
  UserConfig config;
  const std::string folder = config.xkb().string();
  std::vector<pid_t> children;
  for (int process = 0; process < PROCESSES; ++process) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string name = "tw-" + std::to_string(process);
      const XkbRegistryEntry entry{name, "tw", name};
      for (int round = 0; round < ROUNDS; ++round) {
        std::string error;
        if (!installXkbLayout(folder, entry, std::string("// ") + TYPEWARP_SYMBOLS_SIGN + "\n", error) ||
            !uninstallXkbLayout(folder, name, error)) {
          std::fprintf(stderr, "%s, round %d: %s\n", name.c_str(), round, error.c_str());
          _exit(1);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_FALSE(std::filesystem::exists(config.xkb()));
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

// $XDG_CONFIG_HOME in a folder another user can write to, where they linked the registry and a
// symbols file to our own: refused, the link named; our files unchanged.
TEST(XkbInstall, RefusesAnotherUsersLinksToOurFiles) {
  NEED_OR_SKIP(geteuid() == 0, "needs root to plant links as another user");
  namespace fs = std::filesystem;
  constexpr uid_t OTHER_USER = 12345;
  UserConfig config;
  const std::string file = config.layoutFile("DE.KBD", emptyLayout("DE.KBD"));
  fs::create_directories(config.registry().parent_path());
  fs::create_directories(config.symbols("x").parent_path());
  fs::create_directories(config.dir / "ours");
  writeFileBytes(config.dir / "ours" / "evdev.xml", USER_REGISTRY);
  const std::string symbols = std::string("// ") + TYPEWARP_SYMBOLS_SIGN + "\n";
  writeFileBytes(config.dir / "ours" / "tw-de", symbols);
  for (const auto& [target, link] : {std::pair{config.dir / "ours" / "evdev.xml", config.registry()},
                                     std::pair{config.dir / "ours" / "tw-de", config.symbols("tw-de")}}) {
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
  }
  const ProcessResult refused = config.tool({"install", file, "tw-de"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("it is reached through a symbolic link of another user"), std::string::npos)
      << refused.err;
  EXPECT_EQ(readFileBytes(config.dir / "ours" / "evdev.xml"), USER_REGISTRY);
  EXPECT_EQ(readFileBytes(config.dir / "ours" / "tw-de"), symbols);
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

// A system's root folder of a test's own: install --system --root writes its etc/xkb, which
// libxkbcommon and libxkbregistry read for every user when it is the running system's /etc/xkb.
struct SystemRoot {
  TempDir dir;
  std::filesystem::path root() const { return dir / "root"; }
  std::filesystem::path xkb() const { return root() / "etc" / "xkb"; }
  std::filesystem::path registry() const { return xkb() / "rules" / "evdev.xml"; }
  ProcessResult tool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"--system", "--root", root().string()});
    // The user's own folder is elsewhere: nothing may be written there.
    return runProgram(builtFile("bin/typewarp-layout"), arguments, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
  }
};

std::filesystem::perms permissions(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

TEST(SystemInstall, ReadByTheRealEnginesFromEtcXkbForEveryUserAndTakenOutAgain) {
  SystemRoot system;
  std::filesystem::create_directories(system.registry().parent_path());
  writeFileBytes(system.registry(), USER_REGISTRY);  // the administrator's own entry
  const std::string file = (system.dir / "HIGH.KBD").string();
  writeFileBytes(file, layoutBytes(highBytesLayout()));

  // Made readable by every user, whatever the installer's umask.
  const mode_t umaskBefore = umask(077);
  const ProcessResult installed = system.tool({"install", file, "tw-high"});
  umask(umaskBefore);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  EXPECT_EQ(installed.out.substr(0, installed.out.find(':')), "Installed tw-high for every user");
  EXPECT_NE(
      installed.out.find("Undo: typewarp-layout uninstall --system --root " + system.root().string() + " tw-high\n"),
      std::string::npos);
  using std::filesystem::perms;
  const perms shared = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  const perms sharedFolder = shared | perms::owner_exec | perms::group_exec | perms::others_exec;
  EXPECT_EQ(permissions(system.xkb() / "symbols" / "tw-high"), shared);
  EXPECT_EQ(permissions(system.xkb() / "symbols"), sharedFolder);
  EXPECT_FALSE(std::filesystem::exists(system.dir / "config"));

  // libxkbcommon with only that folder and the system's data, and libxkbregistry over the same.
  XkbKeymapPtr keymap = compiledFromFolder(system.xkb(), "tw-high");
  ASSERT_TRUE(keymap);
  EXPECT_EQ(keysymsDiffering(keymap.get(), highBytesLayout()), "");
  const std::vector<std::string> names = listed(system.xkb());
  EXPECT_TRUE(contains(names, "tw-high"));
  EXPECT_TRUE(contains(names, "mine(extra)"));
  const ProcessResult list = system.tool({"list"});
  EXPECT_EQ(list.out,
            "tw-high\tHIGH.KBD (Typewarp, tw-high)\t" + (system.xkb() / "symbols" / "tw-high").string() + "\n");

  const ProcessResult removed = system.tool({"uninstall", "tw-high"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(std::filesystem::exists(system.xkb() / "symbols"));
  EXPECT_FALSE(contains(listed(system.xkb()), "tw-high"));
  EXPECT_TRUE(contains(listed(system.xkb()), "mine(extra)"));
}

// The last uninstall takes out the folders install made above etc/xkb (an empty image's etc),
// once the record of them is all that is left, and never a folder that was there before.
TEST(SystemInstall, LastUninstallRemovesTheFoldersInstallMadeAndNoOther) {
  struct Case {
    bool etcBefore;  // the image's etc is there, empty, before the install
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.etcBefore ? "etc there before" : "etc made by install");
    SystemRoot system;
    std::filesystem::create_directories(c.etcBefore ? system.root() / "etc" : system.root());
    const std::string file = (system.dir / "DE.KBD").string();
    writeFileBytes(file, layoutBytes(emptyLayout("DE.KBD")));
    for (const char* name : {"tw-one", "tw-two"}) ASSERT_EQ(system.tool({"install", file, name}).status, 0);
    ASSERT_EQ(system.tool({"uninstall", "tw-one"}).status, 0);
    EXPECT_TRUE(registryListsLayout(system.xkb().string(), "tw-two"));
    const ProcessResult last = system.tool({"uninstall", "tw-two"});
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_FALSE(std::filesystem::exists(system.xkb()));
    EXPECT_EQ(std::filesystem::exists(system.root() / "etc"), c.etcBefore);
    EXPECT_TRUE(std::filesystem::is_directory(system.root()));
  }
}

// Both libraries read the folder in place of /etc/xkb by default: XKB_CONFIG_EXTRA_PATH names
// another in its place, so the defaults read the test's root as they read /etc/xkb.
TEST(SystemInstall, TheLibrariesDefaultsReadTheSystemFolder) {
  SystemRoot system;
  std::filesystem::create_directories(system.root());
  const std::string file = (system.dir / "HIGH.KBD").string();
  writeFileBytes(file, layoutBytes(highBytesLayout()));
  ASSERT_EQ(system.tool({"install", file, "tw-high"}).status, 0);
  const char* before = std::getenv("XKB_CONFIG_EXTRA_PATH");
  const std::string saved = before != nullptr ? before : "";
  setenv("XKB_CONFIG_EXTRA_PATH", system.xkb().c_str(), 1);
  XkbSession session;
  XkbKeymapPtr keymap(session.compile("tw-high", ""));
  std::vector<XkbListedLayout> layouts;
  const bool read = listXkbLayouts("", layouts);
  before != nullptr ? setenv("XKB_CONFIG_EXTRA_PATH", saved.c_str(), 1) : unsetenv("XKB_CONFIG_EXTRA_PATH");
  ASSERT_TRUE(keymap) << session.problems();
  EXPECT_EQ(keysymsDiffering(keymap.get(), highBytesLayout()), "");
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::any_of(layouts.begin(), layouts.end(),
                          [](const XkbListedLayout& layout) { return layout.name.layout == "tw-high"; }));
}

// The real /etc/xkb, in a mount namespace of the test's own where /etc is an overlay whose
// changes go to a folder of the test: the libraries' defaults find what install --system wrote
// there (libxkbregistry through list --available, libxkbcommon through from-xkb), and uninstall
// takes it all out again.
TEST(SystemInstall, TheRealEtcXkbIsReadByTheLibrariesDefaults) {
  NEED_OR_SKIP(geteuid() == 0, "needs root for a mount namespace");
  TempDir dir;
  const std::string file = (dir / "DE.KBD").string();
  writeFileBytes(file, layoutBytes(highBytesLayout()));
  // $1 typewarp-layout, $2 the layout file, $3 the folder of the overlay's changes.
  constexpr const char* SCRIPT = R"SCRIPT(mkdir -p "$3/upper" "$3/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$3/upper,workdir=$3/work" /etc || exit 77
[ ! -e /etc/xkb/symbols/tw-etc ] || exit 78
[ -e /etc/xkb ] && before=yes
export HOME=/nonexistent
unset XDG_CONFIG_HOME XKB_CONFIG_EXTRA_PATH XKB_CONFIG_ROOT
"$1" install --system "$2" tw-etc >/dev/null || exit 1
"$1" list --available tw-etc
"$1" from-xkb tw-etc >/dev/null
"$1" uninstall --system tw-etc >/dev/null || exit 1
[ -n "$before" ] || [ ! -e /etc/xkb ] || echo 'left behind:' /etc/xkb
)SCRIPT";
  const ProcessResult run = runProgram(
      "/usr/bin/unshare",
      {"--mount", "sh", "-c", SCRIPT, "sh", builtFile("bin/typewarp-layout").string(), file, dir.path().string()});
  if (run.status == 77) GTEST_SKIP() << "cannot mount an overlay here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "tw-etc\tHIGH.KBD (Typewarp, tw-etc)\n");
  std::size_t characters = 0;
  for (const KeyRecord& key : highBytesLayout().table.keys)
    characters += KEY_CHARS - std::count(key.chars, key.chars + KEY_CHARS, 0);
  const std::string typing = std::to_string(characters);
  EXPECT_EQ(run.err, "typewarp-layout: tw-etc: kept " + typing + " of " + typing + " characters\n");
  EXPECT_FALSE(std::filesystem::exists("/etc/xkb/symbols/tw-etc"));
}

// Runs the tool as an ordinary user (root's tests drop to nobody), with the arguments given.
ProcessResult asOrdinaryUser(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {builtFile("bin/typewarp-layout").string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (geteuid() != 0) return runProgram(command[0], {command.begin() + 1, command.end()});
  command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
  return runProgram("/usr/bin/setpriv", command);
}

TEST(SystemInstall, RefusedWithTheReasonAndNothingChanged) {
  SystemRoot system;
  const std::string file = (system.dir / "DE.KBD").string();
  writeFileBytes(file, layoutBytes(emptyLayout("DE.KBD")));
  std::filesystem::permissions(system.dir.path(), std::filesystem::perms::all);
  struct Case {
    std::vector<std::string> arguments;
    bool asUser;
    std::string err;
    int status = 1;  // 2: the words do not fit the usage line
  };
  const std::string missing = (system.dir / "missing").string();
  const std::string usage =
      runProgram(builtFile("bin/typewarp-layout"), {"install", "--nonsense"})
          .err.substr(std::string("typewarp-layout: install: unknown option '--nonsense'\n").size());
  const Case cases[] = {
      {{"install", file, "tw-refused", "--system"},
       true,
       "typewarp-layout: install --system changes /etc/xkb for every user, which only root may do: run it as root "
       "(sudo typewarp-layout install --system ...); nothing was changed\n"},
      {{"uninstall", "tw-refused", "--system", "--root", "/"},
       true,
       "typewarp-layout: uninstall --system changes /etc/xkb for every user, which only root may do: run it as root "
       "(sudo typewarp-layout uninstall --system ...); nothing was changed\n"},
      {{"install", file, "tw-refused", "--root", system.root().string()},
       false,
       "typewarp-layout: install: --root goes with --system\n"},
      {{"install", file, "tw-refused", "--system", "--root", missing},
       false,
       "typewarp-layout: install: --root " + missing + ": no such folder\n"},
      {{"install", file, "tw-refused", "--system", "--root"},
       false,
       "typewarp-layout: install: missing DIR after --root\n" + usage,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result =
        c.asUser ? asOrdinaryUser(c.arguments) : runProgram(builtFile("bin/typewarp-layout"), c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists("/etc/xkb/symbols/tw-refused"));
    EXPECT_FALSE(std::filesystem::exists(system.root()));
  }
  // Listing needs no privilege.
  EXPECT_EQ(asOrdinaryUser({"list", "--system"}).status, 0);
}

}  // namespace
