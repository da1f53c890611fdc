// typewarp-layout activate and deactivate as programs: on a private X server (Xvfb) whose keymap
// is read back through libxkbcommon-x11 and setxkbmap -query; the console's commands and the
// console-setup edit on a copy of the system's file; sway, GNOME and KDE through stand-ins of
// their programs on PATH that record what they were asked.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>
#include <filesystem>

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
    EXPECT_FALSE(fs::exists(dir / "runtime/typewarp/desktop-group"));
  }
  ASSERT_TRUE(x.setLayout("us,de,fr,it"));
  const ProcessResult full = runTool({"activate", "mine.layout", "--add"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("has 4 layouts (us,de,fr,it), as many as X allows"), std::string::npos) << full.err;
  EXPECT_NE(query(display).find("layout:     us,de,fr,it\n"), std::string::npos);
}

// A name libxkbcommon cannot compile changes nothing on the server.
TEST_F(X11Activate, UnknownLayoutChangesNothing) {
  const ProcessResult refused = runTool({"activate", "typewarp-none", "--on", "x11"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("libxkbcommon cannot compile"), std::string::npos) << refused.err;
  EXPECT_NE(query(display).find("layout:     de\n"), std::string::npos);
  ServerKeymap keymap(display);
  EXPECT_EQ(keymap.keysym("AD06", 0), XKB_KEY_z);
}

}  // namespace
