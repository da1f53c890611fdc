// typewarp-layout package: a Debian package of one layout, judged by lintian, then installed,
// installed again, removed and purged by dpkg in a scratch root, where libxkbcommon compiles the
// layout and libxkbregistry lists it; removal leaves every other entry and no file of ours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "interchange/xkb_registry.h"
#include "interchange_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* MAINTAINER = "Test Maintainer <test@example.org>";
constexpr const char* DEB = "xkb-layout-tw-high_2.1~b_all.deb";
constexpr const char* PACKAGE = "xkb-layout-tw-high";
// A fixed date in the past, so that the package is the same bytes each time (dpkg-deb gives every
// newer file this time).
constexpr const char* DATE = "SOURCE_DATE_EPOCH=1700000000";

// An administrator's own registry in /etc/xkb, written as the system's is: it must come back
// byte for byte.
constexpr const char* ADMIN_REGISTRY =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE xkbConfigRegistry SYSTEM \"xkb.dtd\">\n"
    "<xkbConfigRegistry version=\"1.1\">\n"
    "  <modelList>\n"
    "  </modelList>\n"
    "  <layoutList>\n"
    "    <layout>\n"
    "      <configItem>\n"
    "        <name>school</name>\n"
    "        <description>The school's own</description>\n"
    "      </configItem>\n"
    "    </layout>\n"
    "  </layoutList>\n"
    "  <optionList/>\n"
    "</xkbConfigRegistry>\n";

ProcessResult layoutTool(const std::vector<std::string>& arguments, const fs::path& folder,
                         const std::vector<std::string>& environment = {DATE}) {
  return runProgram(builtFile("bin/typewarp-layout"), arguments, environment, folder);
}

// The tool run by an ordinary user in folder (root's tests drop to nobody, and give it the folder).
ProcessResult layoutToolAsUser(const std::vector<std::string>& arguments, const fs::path& folder) {
  if (geteuid() != 0) return layoutTool(arguments, folder);
  fs::permissions(folder, fs::perms::all);
  std::vector<std::string> command = {
      "--reuid=65534", "--regid=65534", "--clear-groups", "env", DATE, builtFile("bin/typewarp-layout").string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProgram("/usr/bin/setpriv", command, {}, folder);
}

// A folder holding the package of highBytesLayout as tw-high, built by an ordinary user.
struct BuiltPackage {
  TempDir dir;
  ProcessResult made;
  BuiltPackage() {
    writeFileBytes(dir / "HIGH.KBD", layoutBytes(highBytesLayout()));
    made = layoutToolAsUser({"package", "HIGH.KBD", "tw-high", "--version", "2.1~b", "--maintainer", MAINTAINER,
                             "--description", "High bytes\nEND_OF_ENTRY"},
                            dir.path());
  }
  fs::path deb() const { return dir / DEB; }
};

std::string field(const fs::path& deb, const std::string& name) {
  const ProcessResult run = runProgram("/usr/bin/dpkg-deb", {"--field", deb.string(), name});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(LayoutPackage, LintianCleanWithTheFilesAConffileAndRootsOwnership) {
  BuiltPackage built;
  ASSERT_EQ(built.made.status, 0) << built.made.err;
  EXPECT_EQ(built.made.out.substr(0, built.made.out.find(':')), std::string("Wrote ") + DEB);
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(built.dir.path())) entries.insert(entry.path().filename());
  EXPECT_EQ(entries, (std::set<std::string>{"HIGH.KBD", DEB}));  // no scratch file left beside it

  // Debian's checker: no error, no warning, nothing overridden.
  const ProcessResult lintian =
      runProgram("/usr/bin/lintian", {"--fail-on", "error,warning", "--no-override", built.deb().string()});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  for (const char* tag : {"E: ", "W: "}) {
    EXPECT_FALSE(lintian.out.rfind(tag, 0) == 0 || lintian.out.find(std::string("\n") + tag) != std::string::npos)
        << lintian.out;
  }

  EXPECT_EQ(field(built.deb(), "Package"), std::string(PACKAGE) + "\n");
  EXPECT_EQ(field(built.deb(), "Maintainer"), std::string(MAINTAINER) + "\n");
  const ProcessResult contents = runProgram("/usr/bin/dpkg-deb", {"--contents", built.deb().string()});
  ASSERT_EQ(contents.status, 0);
  for (const char* file :
       {"./etc/xkb/symbols/tw-high", "./usr/share/keymaps/typewarp/tw-high.map",
        "./usr/share/doc/xkb-layout-tw-high/copyright", "./usr/share/doc/xkb-layout-tw-high/changelog.gz"}) {
    EXPECT_NE(contents.out.find(std::string(" ") + file + "\n"), std::string::npos) << file;
  }
  // Built by an ordinary user, every file is root's in the package.
  std::istringstream lines(contents.out);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.substr(11, 10), "root/root ") << line;

  // Another name of the same package name (tw_high is xkb-layout-tw-high too) replaces nothing.
  const std::string first = readFileBytes(built.deb());
  const ProcessResult same = layoutTool(
      {"package", "HIGH.KBD", "tw_high", "--version", "2.1~b", "--maintainer", MAINTAINER}, built.dir.path());
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, std::string("typewarp-layout: package: ") + DEB +
                          " is here already; add --force to replace it, or give another NAME or --version\n");
  EXPECT_TRUE(readFileBytes(built.deb()) == first) << "a refused package changed the file";
  // Built again with --force from the same layout and date: the same bytes.
  ASSERT_EQ(layoutTool({"package", "HIGH.KBD", "tw-high", "--version", "2.1~b", "--maintainer", MAINTAINER,
                        "--description", "High bytes\nEND_OF_ENTRY", "--force"},
                       built.dir.path())
                .status,
            0);
  EXPECT_TRUE(readFileBytes(built.deb()) == first) << "built again, the package differs";
}

TEST(LayoutPackage, RefusalsWriteNothing) {
  TempDir dir;
  writeFileBytes(dir / "DE.KBD", layoutBytes(emptyLayout("DE.KBD")));
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string err;
  };
  const std::string email = "DEBEMAIL=A <a@example.org>";
  const std::string maintainerUse = ": use --maintainer 'NAME <ADDRESS>' (or set DEBFULLNAME and DEBEMAIL)\n";
  const std::string help = layoutTool({"--help"}, dir.path(), {}).out;
  const std::string usage = help.substr(0, help.find("\n\n") + 1);
  const Case cases[] = {
      {{"package", "DE.KBD"}, {"DEBEMAIL="}, "package: no maintainer named" + maintainerUse},
      {{"package", "DE.KBD", "--maintainer", "nobody"}, {}, "package: bad maintainer \"nobody\"" + maintainerUse},
      {{"package", "DE.KBD", "--version", "1.0-1"},
       {email},
       "package: bad version \"1.0-1\": use a digit, then letters, digits and . + ~\n"},
      {{"package", "DE.KBD", "--version"}, {email}, "package: missing V after --version\n" + usage},
      // A name of the system's XKB data would hide the system's layout for every user.
      {{"package", "DE.KBD", "de"},
       {email},
       "de is a layout of the system's XKB data; a package's de in /etc/xkb would hide it: choose another name\n"},
      {{"package", "MISSING.KBD"},
       {email},
       "cannot read MISSING.KBD: No such file or directory; all of them: typewarp-layout list --available\n"},
      {{"package", "DE.KBD"},
       {email, "SOURCE_DATE_EPOCH=99999999999999999999"},
       "package: SOURCE_DATE_EPOCH is not a time in seconds since 1970\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = layoutTool(c.arguments, dir.path(), c.environment);
    // Words that do not fit the usage line exit 2, with the usage.
    EXPECT_EQ(result.status, c.err.ends_with(usage) ? 2 : 1);
    EXPECT_EQ(result.err, "typewarp-layout: " + c.err);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  }
  // Without --maintainer, Debian's own variables name the maintainer.
  const ProcessResult named =
      layoutTool({"package", "DE.KBD"}, dir.path(), {"DEBFULLNAME=Ann Other", "DEBEMAIL=ann@example.org", DATE});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(field(dir / "xkb-layout-typewarp-de_1.0_all.deb", "Maintainer"), "Ann Other <ann@example.org>\n");
}

// A root folder in which dpkg installs: its database initialised, maintainer scripts run without
// chroot with $DPKG_ROOT set (dpkg's chrootless mode), as an image is built.
struct ScratchRoot {
  TempDir dir;
  fs::path root() const { return dir / "root"; }
  fs::path registry() const { return root() / "etc" / "xkb" / "rules" / "evdev.xml"; }
  ScratchRoot() {
    const fs::path admin = root() / "var" / "lib" / "dpkg";
    for (const char* folder : {"info", "updates", "triggers"}) fs::create_directories(admin / folder);
    for (const char* file : {"status", "available"}) writeFileBytes(admin / file, "");
  }
  ProcessResult dpkg(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"--root=" + root().string(), "--force-script-chrootless", "--log=/dev/null"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/dpkg", all);
  }
  // Every file under the root but dpkg's own database.
  std::set<std::string> files() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      const std::string path = fs::relative(entry.path(), root()).string();
      if (path.rfind("var", 0) != 0) found.insert(path);
    }
    return found;
  }
  std::string status(const std::string& package) const {
    return runProgram("/usr/bin/dpkg-query",
                      {"--admindir=" + (root() / "var/lib/dpkg").string(), "-W", "-f=${db:Status-Abbrev}", package})
        .out;
  }
};

bool lists(const fs::path& xkb, const std::string& name) {
  std::vector<XkbListedLayout> layouts;
  EXPECT_TRUE(listXkbLayouts(xkb.string(), layouts));
  return std::any_of(layouts.begin(), layouts.end(),
                     [&](const XkbListedLayout& layout) { return xkbLayoutLabel(layout.name) == name; });
}

void expectInstalled(const ScratchRoot& scratch) {
  const fs::path xkb = scratch.root() / "etc" / "xkb";
  XkbKeymapPtr keymap = compiledFromFolder(xkb, "tw-high");
  ASSERT_TRUE(keymap);
  EXPECT_EQ(keysymsDiffering(keymap.get(), highBytesLayout()), "");
  EXPECT_TRUE(lists(xkb, "tw-high"));
  // The description came in as one line.
  EXPECT_NE(readFileBytes(scratch.registry()).find("<description>High bytes END_OF_ENTRY</description>"),
            std::string::npos);
  // loadkeys makes the console's tables of the keymap, found where the package put it.
  const ProcessResult table = runProgram(
      "/usr/bin/loadkeys", {"-u", "--mktable", (scratch.root() / "usr/share/keymaps/typewarp/tw-high.map").string()});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(scratch.status(PACKAGE), "ii ");
}

TEST(LayoutPackage, InstalledRemovedAndPurgedByDpkgInAScratchRoot) {
  NEED_OR_SKIP(geteuid() == 0, "dpkg -i needs root");
  BuiltPackage built;
  ASSERT_EQ(built.made.status, 0) << built.made.err;

  // Into a root with nothing of XKB: after the purge nothing is left of it.
  {
    ScratchRoot scratch;
    const std::set<std::string> before = scratch.files();
    const ProcessResult installed = scratch.dpkg({"-i", built.deb().string()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    expectInstalled(scratch);
    const std::string registry = readFileBytes(scratch.registry());
    // Installed again (dpkg runs the old postrm and the new postinst): one entry, the same file.
    ASSERT_EQ(scratch.dpkg({"-i", built.deb().string()}).status, 0);
    EXPECT_EQ(readFileBytes(scratch.registry()), registry);

    const ProcessResult removed = scratch.dpkg({"-r", PACKAGE});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    // The symbols are a conffile: kept until the purge, no longer listed.
    EXPECT_EQ(scratch.status(PACKAGE), "rc ");
    EXPECT_EQ(scratch.files(), (std::set<std::string>{"etc", "etc/xkb", "etc/xkb/symbols", "etc/xkb/symbols/tw-high"}));
    ASSERT_EQ(scratch.dpkg({"--purge", PACKAGE}).status, 0);
    EXPECT_EQ(scratch.files(), before);
  }

  // Beside the administrator's own entry and one of install --system: both stay as they were.
  ScratchRoot scratch;
  fs::create_directories(scratch.registry().parent_path());
  writeFileBytes(scratch.registry(), ADMIN_REGISTRY);
  const ProcessResult installed = scratch.dpkg({"-i", built.deb().string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  expectInstalled(scratch);
  EXPECT_TRUE(lists(scratch.root() / "etc" / "xkb", "school"));
  const ProcessResult removed = scratch.dpkg({"--purge", PACKAGE});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(readFileBytes(scratch.registry()), ADMIN_REGISTRY);

  // A registry whose layout list closes on no line of its own: left as it is, and dpkg says why.
  {
    ScratchRoot odd;
    const std::string oneLine = "<xkbConfigRegistry><layoutList></layoutList></xkbConfigRegistry>\n";
    fs::create_directories(odd.registry().parent_path());
    writeFileBytes(odd.registry(), oneLine);
    const ProcessResult refused = odd.dpkg({"-i", built.deb().string()});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("evdev.xml has no line </layoutList> or <layoutList/> to list tw-high before"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(readFileBytes(odd.registry()), oneLine);
    ASSERT_EQ(odd.dpkg({"--purge", PACKAGE}).status, 0);
    EXPECT_EQ(readFileBytes(odd.registry()), oneLine);
    EXPECT_EQ(odd.files(), (std::set<std::string>{"etc", "etc/xkb", "etc/xkb/rules", "etc/xkb/rules/evdev.xml"}));
  }

  // install --system rewrites the registry with the package's entry in it; the package's
  // removal still finds its own entry, and the other two stay listed.
  ASSERT_EQ(scratch.dpkg({"-i", built.deb().string()}).status, 0);
  const ProcessResult other =
      layoutTool({"install", "HIGH.KBD", "tw-other", "--system", "--root", scratch.root().string()}, built.dir.path());
  ASSERT_EQ(other.status, 0) << other.err;
  ASSERT_EQ(scratch.dpkg({"--purge", PACKAGE}).status, 0);
  const fs::path xkb = scratch.root() / "etc" / "xkb";
  EXPECT_FALSE(lists(xkb, "tw-high"));
  EXPECT_TRUE(lists(xkb, "tw-other"));
  EXPECT_TRUE(lists(xkb, "school"));
  EXPECT_EQ(readFileBytes(scratch.registry()).find(PACKAGE), std::string::npos);
}

// As a machine of a fleet takes it: apt installs the package on the running system, in a mount
// namespace of the test's own where /etc, /usr and /var are overlays whose changes go to a folder
// of the test. The libraries' defaults read /etc/xkb, loadkeys finds the keymap by its bare name;
// remove keeps the symbols (a conffile), purge leaves nothing.
TEST(LayoutPackage, InstalledByAptOnTheRunningSystem) {
  NEED_OR_SKIP(geteuid() == 0, "apt install needs root");
  BuiltPackage built;
  ASSERT_EQ(built.made.status, 0) << built.made.err;
  TempDir layers;
  // $1 the package, $2 typewarp-layout, $3 the folder of the overlays' changes.
  constexpr const char* SCRIPT = R"SCRIPT(set -e
for folder in etc usr var; do
  mkdir -p "$3/$folder/upper" "$3/$folder/work"
  mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$3/$folder/upper,workdir=$3/$folder/work" "/$folder" || exit 77
done
[ ! -e /etc/xkb/symbols/tw-high ] && [ ! -e /usr/share/keymaps/typewarp ] || exit 78
export HOME=/nonexistent DEBIAN_FRONTEND=noninteractive
unset XDG_CONFIG_HOME XKB_CONFIG_EXTRA_PATH
apt-get install -y -q "$1" >/dev/null
"$2" list --available tw-high
"$2" from-xkb tw-high >/dev/null
loadkeys -u --mktable tw-high >"$3/by-name"
loadkeys -u --mktable /usr/share/keymaps/typewarp/tw-high.map >"$3/by-path"
cmp "$3/by-name" "$3/by-path" && echo 'found by name'
apt-get remove -y -q xkb-layout-tw-high >/dev/null
find /etc/xkb /usr/share/keymaps/typewarp 2>/dev/null | sort
apt-get purge -y -q xkb-layout-tw-high >/dev/null
find /etc/xkb /usr/share/keymaps/typewarp /usr/share/doc/xkb-layout-tw-high 2>/dev/null | sort
)SCRIPT";
  const ProcessResult run =
      runProgram("/usr/bin/unshare", {"--mount", "sh", "-c", SCRIPT, "sh", built.deb().string(),
                                      builtFile("bin/typewarp-layout").string(), layers.path().string()});
  if (run.status == 77) GTEST_SKIP() << "cannot mount an overlay here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "tw-high\tHigh bytes END_OF_ENTRY\n"
            "found by name\n"
            "/etc/xkb\n/etc/xkb/symbols\n/etc/xkb/symbols/tw-high\n");
  EXPECT_NE(run.err.find("typewarp-layout: tw-high: kept "), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists("/etc/xkb/symbols/tw-high"));
}

}  // namespace
