// typewarp-layout activate and deactivate as programs: on a private X server (Xvfb) whose keymap
// is read back through libxkbcommon-x11 and setxkbmap -query; the console's commands and the
// console-setup edit on a copy of the system's file; sway, GNOME and KDE through stand-ins of
// their programs on PATH that record what they were asked.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "desktop/x_server.h"
#include "support/test_support.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;

// The X server's keymap as libxkbcommon-x11 reads it.
class ServerKeymap {
 public:
  explicit ServerKeymap(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    context_ = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (xcb_connection_has_error(connection_) != 0 ||
        xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0)
      return;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
    keymap_ = xkb_x11_keymap_new_from_device(context_, connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    state_ = keymap_ != nullptr ? xkb_x11_state_new_from_device(keymap_, connection_, device) : nullptr;
  }
  ~ServerKeymap() {
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
    xcb_disconnect(connection_);
  }
  ServerKeymap(const ServerKeymap&) = delete;
  ServerKeymap& operator=(const ServerKeymap&) = delete;

  bool read() const { return state_ != nullptr; }
  xkb_layout_index_t groups() const { return xkb_keymap_num_layouts(keymap_); }
  // The first keysym of a key (by XKB name) on a group's first level.
  xkb_keysym_t keysym(const char* key, xkb_layout_index_t group) const {
    const xkb_keysym_t* syms = nullptr;
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, key);
    return xkb_keymap_key_get_syms_by_level(keymap_, code, group, 0, &syms) > 0 ? syms[0] : XKB_KEY_NoSymbol;
  }
  xkb_layout_index_t lockedGroup() const { return xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LOCKED); }

 private:
  xcb_connection_t* connection_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

// The comparison that stands between loading a keymap and saying it worked names what differs.
TEST(KeymapComparison, NamesTheKeysThatDiffer) {
  XkbSession session;
  const auto compile = [&](const char* layout) {
    return compileRuleNames(session.context(), {"evdev", "pc105", layout, "", ""});
  };
  const XkbKeymapPtr us = compile("us");
  const XkbKeymapPtr de = compile("de");
  const XkbKeymapPtr both = compile("us,de");
  ASSERT_TRUE(us && de && both);
  EXPECT_EQ(keymapDifferences(us.get(), compile("us").get()), "");
  const std::string differences = keymapDifferences(us.get(), de.get());
  EXPECT_NE(differences.find("<AE02> group 1 level 2: quotedbl, not at\n"), std::string::npos) << differences;
  EXPECT_NE(differences.find(" more differences\n"), std::string::npos) << differences;
  EXPECT_EQ(keymapDifferences(both.get(), us.get()).rfind("1 groups, not 2\n", 0), 0u);
}

// A user with folders of their own, the built programs first on PATH, and no desktop named.
class ActivateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"config", "state", "runtime", "fakes"}) fs::create_directories(dir / folder);
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    ASSERT_EQ(runTool({"new", "mine.layout", "--from", "ru"}).status, 0);
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> entries = {
        "XDG_CONFIG_HOME=" + (dir / "config").string(),
        "XDG_STATE_HOME=" + (dir / "state").string(),
        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
        "HOME=" + dir.path().string(),
        "PATH=" + (dir / "fakes").string() + ":" + builtFile("bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin",
        "WAYLAND_DISPLAY=",
        "XDG_SESSION_TYPE=",
        "XDG_CURRENT_DESKTOP=",
        "SWAYSOCK=",
        "DISPLAY=" + display};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  }

  ProcessResult runTypewarpHere(const std::vector<std::string>& arguments) const {
    return runProgram(builtFile("bin/typewarp"), arguments, environment(), dir.path());
  }

  ProcessResult runTool(const std::vector<std::string>& arguments) const {
    return runProgram(builtFile("bin/typewarp-layout"), arguments, environment(), dir.path());
  }

  // A stand-in for a desktop's program: records its arguments, one call per line, and prints
  // the file NAME.out when there is one.
  void fake(const std::string& name, const std::string& script = "") const {
    const fs::path path = dir / "fakes" / name;
    writeFileBytes(path, "#!/bin/sh\necho \"$*\" >> '" + (dir / "calls").string() + "'\n" + script + "[ -f '" +
                             (dir / "fakes").string() + "/" + name + ".out' ] && cat '" + (dir / "fakes").string() +
                             "/" + name + ".out'\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string calls() const { return fs::exists(dir / "calls") ? readFileBytes(dir / "calls") : ""; }

  TempDir dir;
  std::string display;
  std::vector<std::string> extra;
};

std::string query(const std::string& display) {
  return runProgram("/usr/bin/setxkbmap", {"-display", display, "-query"}).out;
}

// The entries of the plain plane in a loadkeys --mktable output.
std::vector<unsigned> plainMap(const std::string& table) {
  const std::size_t start = table.find('{', table.find("plain_map[NR_KEYS]"));
  std::vector<unsigned> entries;
  std::istringstream items(table.substr(start + 1, table.find('}', start) - start - 1));
  for (std::string item; std::getline(items, item, ',');) {
    if (item.find("0x") != std::string::npos) entries.push_back(static_cast<unsigned>(std::stoul(item, nullptr, 16)));
  }
  return entries;
}

class X11Activate : public ActivateTest {
 protected:
  void SetUp() override {
    ActivateTest::SetUp();
    ASSERT_TRUE(x.started()) << "Xvfb did not start (setup.sh --test installs xvfb)";
    ASSERT_TRUE(x.setLayout("de"));
    display = x.display();
  }
  XvfbServer x;
};

// The layout becomes the X server's keymap, key by key, and deactivate puts back the German one
// it replaced, with the names setxkbmap reports.
TEST_F(X11Activate, LayoutReplacesTheKeymapAndDeactivatePutsItBack) {
  const ProcessResult activated = runTool({"activate", "mine.layout"});
  ASSERT_EQ(activated.status, 0) << activated.err << activated.out;
  EXPECT_NE(activated.out.find("Session: x11 (DISPLAY is set and WAYLAND_DISPLAY is not).\n"), std::string::npos);
  EXPECT_NE(activated.out.find("checked key by key"), std::string::npos) << activated.out;
  {
    ServerKeymap keymap(display);
    ASSERT_TRUE(keymap.read());
    EXPECT_EQ(keymap.groups(), 1u);
    EXPECT_EQ(keymap.keysym("AD01", 0), XKB_KEY_Cyrillic_shorti);
  }
  EXPECT_NE(query(display).find("layout:     typewarp-mine\n"), std::string::npos) << query(display);

  // Activating again keeps the German keymap as the one to put back.
  ASSERT_EQ(runTool({"activate", "mine.layout"}).status, 0);
  const ProcessResult deactivated = runTool({"deactivate"});
  ASSERT_EQ(deactivated.status, 0) << deactivated.err;
  ServerKeymap keymap(display);
  EXPECT_EQ(keymap.keysym("AD06", 0), XKB_KEY_z);  // German: z where US has y
  EXPECT_NE(query(display).find("layout:     de\n"), std::string::npos) << query(display);
  const ProcessResult again = runTool({"deactivate"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("nothing to put back on the X server"), std::string::npos) << again.err;
}

// --add puts the layout after the server's own, once, with a switch option only where none is
// set; an X server holds four groups at most.
TEST_F(X11Activate, AddPutsTheLayoutBesideTheOthers) {
  struct Case {
    std::string layouts;
    std::string options;
    std::string query;  // what setxkbmap -query says after --add
  };
  const Case cases[] = {
      {"de", "", "layout:     de,typewarp-mine\nvariant:    ,\noptions:    grp:alt_shift_toggle\n"},
      {"de,fr", "grp:caps_toggle", "layout:     de,fr,typewarp-mine\nvariant:    ,,\noptions:    grp:caps_toggle\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layouts);
    ASSERT_EQ(runProgram("/usr/bin/setxkbmap",
                         {"-display", display, "-layout", c.layouts, "-option", "", "-option", c.options})
                  .status,
              0);
    for (int time = 0; time < 2; ++time) {
      const ProcessResult added = runTool({"activate", "mine.layout", "--add"});
      ASSERT_EQ(added.status, 0) << added.err;
    }
    EXPECT_NE(query(display).find(c.query), std::string::npos) << query(display);
    ServerKeymap keymap(display);
    const xkb_layout_index_t ours = keymap.groups() - 1;
    EXPECT_EQ(keymap.keysym("AD06", 0), XKB_KEY_z);
    EXPECT_EQ(keymap.keysym("AD01", ours), XKB_KEY_Cyrillic_shorti);
    EXPECT_EQ(readFileBytes(dir / "runtime/typewarp/desktop-group"),
              "x11 " + display + " " + std::to_string(ours) + "\n");
    ASSERT_EQ(runTool({"deactivate"}).status, 0);
    // Nothing is left of what activation kept, not even the empty folders it was kept in.
    EXPECT_FALSE(fs::exists(dir / "runtime/typewarp"));
    EXPECT_FALSE(fs::exists(dir / "state/typewarp"));
    EXPECT_TRUE(fs::exists(dir / "state"));  // not ours
  }
  ASSERT_TRUE(x.setLayout("us,de,fr,it"));
  const ProcessResult full = runTool({"activate", "mine.layout", "--add"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("has 4 layouts (us,de,fr,it), as many as X allows"), std::string::npos) << full.err;
  EXPECT_NE(query(display).find("layout:     us,de,fr,it\n"), std::string::npos);
}

// With the layout added beside the desktop's own, typewarp locks the server on its group while
// a layout is loaded and redefined, and on the first group when it is not: a load, the toggle and
// /Kill alike.
TEST_F(X11Activate, LoadToggleAndKillSwitchTheAddedGroup) {
  ASSERT_EQ(runTool({"activate", "mine.layout", "--add"}).status, 0);
  const std::pair<std::vector<std::string>, xkb_layout_index_t> steps[] = {
      {{"mine.layout"}, 1}, {{"/Toggle"}, 0}, {{"/Toggle"}, 1}, {{"/Kill"}, 0}, {{"mine.layout"}, 1}};
  for (const auto& [words, group] : steps) {
    SCOPED_TRACE(words[0]);
    ASSERT_EQ(runTypewarpHere(words).status, 0);
    ServerKeymap keymap(display);
    EXPECT_EQ(keymap.lockedGroup(), group);
  }
  // A folder that still holds something (the loaded layout) stays after deactivate.
  ASSERT_EQ(runTool({"deactivate"}).status, 0);
  EXPECT_TRUE(fs::exists(dir / "runtime/typewarp"));
  EXPECT_FALSE(fs::exists(dir / "runtime/typewarp/desktop-group"));
}

// A name libxkbcommon cannot compile changes nothing on the server.
// The line to keep the layout in every session is a command a shell reads back as it was meant,
// a variant's parentheses and all.
TEST_F(X11Activate, SessionLineIsAShellCommand) {
  const ProcessResult done = runTool({"activate", "de(nodeadkeys)"});
  ASSERT_EQ(done.status, 0) << done.err;
  const std::string before = "run ";
  const std::string after = " from ~/.xsessionrc.";
  const std::size_t end = done.out.find(after);
  ASSERT_NE(end, std::string::npos) << done.out;
  const std::size_t start = done.out.rfind(before, end) + before.size();
  const std::string command = done.out.substr(start, end - start);
  const ProcessResult words = runProgram("/bin/sh", {"-c", "for word in " + command + "; do echo \"$word\"; done"});
  EXPECT_EQ(words.out, "typewarp-layout\nactivate\nde(nodeadkeys)\n") << command << words.err;
  ASSERT_EQ(runTool({"deactivate"}).status, 0);
}

// A name that is no layout (a near miss of ru) is said in one line with the nearest XKB names,
// and changes nothing on the server or on disk.
TEST_F(X11Activate, UnknownLayoutIsOneLineAndChangesNothing) {
  const ProcessResult refused = runTool({"activate", "rus", "--on", "x11"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "typewarp-layout: activate: rus is no layout file and no XKB layout; nearest: ru, rs, us; all of "
            "them: typewarp-layout list --available\n");
  EXPECT_NE(query(display).find("layout:     de\n"), std::string::npos);
  ServerKeymap keymap(display);
  EXPECT_EQ(keymap.keysym("AD06", 0), XKB_KEY_z);
  EXPECT_FALSE(fs::exists(dir / "state/typewarp"));
}

// The session is told by the environment, desktops that keep their own settings first.
TEST_F(ActivateTest, SessionFromTheEnvironment) {
  fake("swaymsg");
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {{"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "DISPLAY=:9"}, "Session: gnome (XDG_CURRENT_DESKTOP names GNOME).\n"},
      {{"XDG_CURRENT_DESKTOP=KDE"}, "Session: kde (XDG_CURRENT_DESKTOP names KDE).\n"},
      {{"SWAYSOCK=/nowhere", "WAYLAND_DISPLAY=wayland-1"}, "Session: sway (SWAYSOCK is set).\n"},
      {{"DISPLAY=:9"}, "Session: x11 (DISPLAY is set and WAYLAND_DISPLAY is not).\n"},
      {{"DISPLAY=:9", "WAYLAND_DISPLAY=wayland-1"},
       "Session: console (no desktop session is named in the environment).\n"},
  };
  for (const Case& c : cases) {
    extra = c.environment;
    const ProcessResult result = runTool({"deactivate"});
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.line) << result.err;
  }
  const ProcessResult unknown = runTool({"deactivate", "--on", "windows"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "typewarp-layout: --on takes x11|sway|gnome|kde|console, not \"windows\"\n");
  extra = {"DISPLAY="};
  const ProcessResult noServer = runTool({"deactivate", "--on", "x11"});
  EXPECT_EQ(noServer.status, 1);
  EXPECT_EQ(noServer.err, "typewarp-layout: DISPLAY is not set: no X server to put the keymap back on\n");
}

// Words that do not fit are refused before anything is installed or changed.
TEST_F(ActivateTest, WordsThatDoNotFitAreRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"activate", "mine.layout", "--persist", "--on", "sway"},
       "typewarp-layout: activate: --persist is for the console (--on console)\n"},
      {{"activate", "mine.layout", "--add", "--on", "console"},
       "typewarp-layout: activate: --add is for a desktop, not the console\n"},
      {{"activate", "--on", "x11"},
       "typewarp-layout: activate: use activate FILE|NAME [--add] [--persist] [--on x11|sway|gnome|kde|console]\n"},
      {{"activate", "mine.layout", "--adds"}, "typewarp-layout: activate: unknown option '--adds'\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runTool(c.words);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "config/xkb"));
}

// Without a virtual terminal (as here) the console's two commands are printed; they make a
// keymap that loadkeys reads, holding the layout.
TEST_F(ActivateTest, ConsoleCommandsArePrintedWhereNothingCanBeLoaded) {
  const ProcessResult printed = runTool({"activate", "mine.layout", "--on", "console"});
  EXPECT_EQ(printed.status, 1);
  const std::string sudo = getuid() == 0 ? "" : "sudo ";
  EXPECT_EQ(printed.out, "Session: console (--on).\ntypewarp-layout to-keymap mine.layout > typewarp-mine.map\n" +
                             sudo + "loadkeys typewarp-mine.map\n");
  EXPECT_NE(printed.err.find("; to load it now, run the two commands printed"), std::string::npos) << printed.err;
  const std::string first = printed.out.substr(printed.out.find('\n') + 1);
  ASSERT_EQ(runProgram("/bin/sh", {"-c", first.substr(0, first.find('\n'))}, environment(), dir.path()).status, 0);
  const ProcessResult table =
      runProgram("/usr/bin/loadkeys", {"-u", "--mktable", (dir / "typewarp-mine.map").string()});
  ASSERT_EQ(table.status, 0) << table.err;
  // Keycode 16 (the key of q on US) types U+0439 on the plain plane.
  EXPECT_EQ(plainMap(table.out).at(16), 0x0439u);
}

// deactivate on the console, where no keymap can be loaded here: the kept one's command, and with
// none kept, that nothing was activated there (no command to run).
TEST_F(ActivateTest, ConsoleDeactivateSaysWhenNothingWasActivated) {
  const std::string kept = (dir / "state/typewarp/console.before.map").string();
  struct Case {
    bool kept;
    std::string out;  // after the session line
    std::string err;  // how standard error begins
  };
  const Case cases[] = {
      {false, "", "typewarp-layout: nothing to put back on the console: no keymap kept in " + kept},
      {true, "sudo loadkeys " + kept + "\n", "typewarp-layout: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    if (c.kept) {
      fs::create_directories(fs::path(kept).parent_path());
      writeFileBytes(kept, "keymaps 0-2\n");
    }
    const ProcessResult result = runTool({"deactivate", "--on", "console"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Session: console (--on).\n" + c.out);
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
  }
}

// --persist sets KMAP in a copy of console-setup's file: the shell reads the keymap's path from it
// as setupcon does, loadkeys reads the keymap, and deactivate --persist gives back the file's
// very bytes, whatever it held.
TEST_F(ActivateTest, PersistEditsConsoleSetupAndUndoesItExactly) {
  const std::string kmap = "/etc/console-setup/typewarp-mine.kmap";
  const fs::path config = dir / "root/etc/default/console-setup";
  fs::create_directories(config.parent_path());
  extra = {"TYPEWARP_SYSTEM_ROOT=" + (dir / "root").string()};
  const std::string texts[] = {
      "# CONFIGURATION FILE FOR SETUPCON\n\nACTIVE_CONSOLES=\"/dev/tty[1-6]\"\nCHARMAP=\"UTF-8\"\n",
      "CHARMAP=\"UTF-8\"\n  KMAP=\"/etc/console-setup/mine.kmap.gz\"\nFONTSIZE=\"8x16\"\n",
      "CHARMAP=\"UTF-8\"",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    writeFileBytes(config, text);
    for (int time = 0; time < 2; ++time) {
      const ProcessResult persisted = runTool({"activate", "mine.layout", "--on", "console", "--persist"});
      ASSERT_EQ(persisted.status, 0) << persisted.err;
      EXPECT_NE(persisted.out.find("set KMAP=" + kmap + " in /etc/default/console-setup"), std::string::npos);
    }
    const ProcessResult read = runProgram("/bin/sh", {"-c", ". '" + config.string() + "' && echo \"$KMAP\""});
    EXPECT_EQ(read.out, kmap + "\n");
    const ProcessResult table = runProgram("/usr/bin/loadkeys", {"-u", "--mktable", (dir / "root").string() + kmap});
    EXPECT_EQ(table.status, 0) << table.err;
    const ProcessResult undone = runTool({"deactivate", "--on", "console", "--persist"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(readFileBytes(config), text);
    EXPECT_FALSE(fs::exists(dir / "root" / kmap.substr(1)));
  }
  const ProcessResult nothing = runTool({"deactivate", "--on", "console", "--persist"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err,
            "typewarp-layout: /etc/default/console-setup holds no KMAP set by typewarp-layout activate --persist\n");
  // A setting that cannot be written leaves no keymap file behind.
  fs::permissions(config, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ProcessResult readOnly = runTool({"activate", "mine.layout", "--on", "console", "--persist"});
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_NE(readOnly.err.find("read-only"), std::string::npos) << readOnly.err;
  EXPECT_EQ(readFileBytes(config), texts[3]);
  EXPECT_FALSE(fs::exists(dir / "root" / kmap.substr(1)));
  fs::remove(config);
  const ProcessResult missing = runTool({"activate", "mine.layout", "--on", "console", "--persist"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("console-setup is not installed"), std::string::npos) << missing.err;
}

// sway is asked through swaymsg; --add names sway's current layouts through the registry.
TEST_F(ActivateTest, SwayIsSetThroughSwaymsg) {
  fake("swaymsg");
  extra = {"SWAYSOCK=/run/sway.sock"};
  const ProcessResult set = runTool({"activate", "mine.layout", "--on", "sway"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(calls(),
            "-s /run/sway.sock input type:keyboard xkb_variant \"\"\n"
            "-s /run/sway.sock input type:keyboard xkb_layout \"typewarp-mine\"\n");
  EXPECT_NE(set.out.find("\ninput type:keyboard xkb_layout \"typewarp-mine\"\nUndo:"), std::string::npos) << set.out;
  fs::remove(dir / "calls");
  writeFileBytes(dir / "fakes/swaymsg.out",
                 "[ { \"identifier\": \"1:1:kbd\", \"type\": \"keyboard\", \"xkb_layout_names\": [ \"German "
                 "(no dead keys)\", \"English (US)\" ], \"xkb_active_layout_index\": 0 } ]\n");
  const ProcessResult added = runTool({"activate", "mine.layout", "--add", "--on", "sway"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(calls(),
            "-s /run/sway.sock -t get_inputs -r\n"
            "-s /run/sway.sock input type:keyboard xkb_variant \"nodeadkeys,,\"\n"
            "-s /run/sway.sock input type:keyboard xkb_layout \"de,us,typewarp-mine\"\n");
  EXPECT_EQ(readFileBytes(dir / "runtime/typewarp/desktop-group"), "sway /run/sway.sock 2\n");
  // typewarp's load and toggle switch sway's layout: the added one while redefined, else the first.
  fs::remove(dir / "calls");
  ASSERT_EQ(runTypewarpHere({"mine.layout"}).status, 0);
  EXPECT_EQ(calls(), "-s /run/sway.sock input type:keyboard xkb_switch_layout 2\n");
  fs::remove(dir / "calls");
  for (int time = 0; time < 2; ++time) ASSERT_EQ(runTypewarpHere({"/Toggle"}).status, 0);
  EXPECT_EQ(calls(),
            "-s /run/sway.sock input type:keyboard xkb_switch_layout 0\n"
            "-s /run/sway.sock input type:keyboard xkb_switch_layout 2\n");
  writeFileBytes(dir / "fakes/swaymsg.out", "[ { \"xkb_layout_names\": [ \"Klingon\" ] } ]");
  const ProcessResult unknown = runTool({"activate", "mine.layout", "--add", "--on", "sway"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("cannot tell the XKB name of sway's layout \"Klingon\""), std::string::npos);
  fs::remove(dir / "calls");
  ASSERT_EQ(runTool({"deactivate", "--on", "sway"}).status, 0);
  EXPECT_EQ(calls(), "-s /run/sway.sock reload\n");
  EXPECT_FALSE(fs::exists(dir / "runtime/typewarp/desktop-group"));
}

// GNOME gets the layout in its input sources where its version reads the user's layouts (45
// and later, on Wayland); elsewhere it says why and changes nothing.
TEST_F(ActivateTest, GnomeInputSourcesByVersion) {
  const std::string schema = "org.gnome.desktop.input-sources sources ";
  fake("gsettings");
  writeFileBytes(dir / "fakes/gsettings.out", "[('xkb', 'us'), ('ibus', 'anthy')]\n");
  extra = {"XDG_SESSION_TYPE=wayland"};
  struct Case {
    std::string version;
    std::vector<std::string> words;
    int status;
    std::string set;  // the value set, or what the error holds
  };
  const Case cases[] = {
      {"GNOME Shell 46.0", {}, 0, "[('xkb', 'typewarp-mine'), ('xkb', 'us'), ('ibus', 'anthy')]"},
      {"GNOME Shell 45.2", {"--add"}, 0, "[('xkb', 'us'), ('ibus', 'anthy'), ('xkb', 'typewarp-mine')]"},
      {"GNOME Shell 44.9", {}, 1, "GNOME 44 lists only the system's XKB layouts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fake("gnome-shell", "echo '" + c.version + "'; exit 0\n");
    fs::remove(dir / "calls");
    std::vector<std::string> words{"activate", "mine.layout", "--on", "gnome"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProcessResult result = runTool(words);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_NE(calls().find("set " + schema + c.set + "\n"), std::string::npos) << calls();
    } else {
      EXPECT_NE(result.err.find(c.set), std::string::npos) << result.err;
      EXPECT_EQ(calls().find("set "), std::string::npos);
    }
  }
  extra = {"XDG_SESSION_TYPE=x11"};
  fake("gnome-shell", "echo 'GNOME Shell 46.0'; exit 0\n");
  const ProcessResult onX11 = runTool({"activate", "mine.layout", "--on", "gnome"});
  EXPECT_EQ(onX11.status, 1);
  EXPECT_NE(onX11.err.find("GNOME on X11 sets the X server's keymap from the system's XKB data only"),
            std::string::npos);
  writeFileBytes(dir / "fakes/gsettings.out", "[('xkb', 'us'), ('xkb', 'typewarp-mine')]\n");
  fs::remove(dir / "calls");
  ASSERT_EQ(runTool({"deactivate", "--on", "gnome"}).status, 0);
  EXPECT_NE(calls().find("set " + schema + "[('xkb', 'us')]\n"), std::string::npos) << calls();
}

// KDE Plasma on X11 gets the kxkbrc entry through kwriteconfig; on Wayland the environment's way
// around is printed, and nothing is written.
TEST_F(ActivateTest, KdeLayoutListOrWhatToDo) {
  fake("kreadconfig5", "case \"$*\" in *LayoutList*) echo 'us';; esac\n");
  fake("kwriteconfig5");
  const ProcessResult written = runTool({"activate", "mine.layout", "--add", "--on", "kde"});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(calls().find("--file kxkbrc --group Layout --key LayoutList us,typewarp-mine\n"
                         "--file kxkbrc --group Layout --key VariantList ,\n"
                         "--file kxkbrc --group Layout --key Use true\n"),
            std::string::npos)
      << calls();
  extra = {"XDG_SESSION_TYPE=wayland"};
  fs::remove(dir / "calls");
  const ProcessResult wayland = runTool({"activate", "mine.layout", "--on", "kde"});
  EXPECT_EQ(wayland.status, 1);
  EXPECT_NE(wayland.out.find("XKB_DEFAULT_LAYOUT=typewarp-mine\n"), std::string::npos) << wayland.out;
  EXPECT_NE(wayland.err.find("~/.config/environment.d/typewarp-xkb.conf"), std::string::npos) << wayland.err;
  EXPECT_EQ(calls().find("kxkbrc"), std::string::npos) << calls();
  extra = {};
  fs::remove(dir / "fakes/kwriteconfig5");
  const ProcessResult printed = runTool({"activate", "mine.layout", "--on", "kde"});
  EXPECT_EQ(printed.status, 1);
  EXPECT_NE(printed.out.find("[Layout]\nLayoutList=typewarp-mine,us\nVariantList=,\nUse=true\n"), std::string::npos)
      << printed.out;
}

}  // namespace
