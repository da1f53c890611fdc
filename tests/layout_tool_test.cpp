// typewarp-layout as a program, and the bundled layout files it builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/layout_chars.h"
#include "layout/layout_file.h"
#include "layout/layout_source.h"
#include "layout_source_fixture.h"
#include "support/patterns.h"
#include "support/test_support.h"

namespace {

// Runs the built typewarp-layout with the arguments given.
ProcessResult runTool(const std::vector<std::string>& arguments) {
  return runProgram(builtFile("bin/typewarp-layout"), arguments);
}

std::string sourceOf(const std::string& bytes) {
  LayoutImage layout;
  EXPECT_TRUE(layoutFromBytes(bytes, layout));
  return writeLayoutSource(layout);
}

TEST(LayoutTool, ShowPrintsTheSourceAndBuildGivesTheBytesBack) {
  TempDir dir;
  writeFileBytes(dir / "FIX.KBD", fixtureBytes());
  const ProcessResult shown = runTool({"show", (dir / "FIX.KBD").string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out, readFileBytes(std::filesystem::path(TYPEWARP_GOLDEN_DIR) / FIXTURE_GOLDEN));

  writeFileBytes(dir / "fix.layout", shown.out);
  const ProcessResult built = runTool({"build", (dir / "fix.layout").string(), (dir / "OUT.KBD").string()});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.out + built.err, "");
  EXPECT_EQ(readFileBytes(dir / "OUT.KBD"), fixtureBytes());
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(LayoutTool, ShowRefusesFilesOfAnotherSize) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, LAYOUT_FILE_SIZE - 1, LAYOUT_FILE_SIZE + 1}) {
    const std::string file = (dir / "ODD.KBD").string();
    writeFileBytes(file, fixtureBytes().substr(0, size) + std::string(size > LAYOUT_FILE_SIZE ? 1 : 0, 'x'));
    const ProcessResult shown = runTool({"show", file});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, "typewarp-layout: " + file + " is not a layout file: " + std::to_string(size) +
                             " bytes instead of 306\n");
  }
  const ProcessResult missing = runTool({"show", (dir / "MISSING.KBD").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "typewarp-layout: cannot read " + (dir / "MISSING.KBD").string() + ": No such file or directory\n");
}

TEST(LayoutTool, BuildRefusalNamesTheCellAndLeavesTheOutputAlone) {
  TempDir dir;
  std::string source = sourceOf(fixtureBytes());
  const std::size_t at = source.find("AD02   w      W      none");
  ASSERT_NE(at, std::string::npos);
  source.replace(at, 25, "AD02   w      W      \xE2\x82\xAC ");
  writeFileBytes(dir / "bad.layout", source);

  writeFileBytes(dir / "OLD.KBD", "old content");
  for (const char* out : {"OLD.KBD", "NEW.KBD"}) {
    const ProcessResult built = runTool({"build", (dir / "bad.layout").string(), (dir / out).string()});
    EXPECT_EQ(built.status, 1);
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.err, "typewarp-layout: " + (dir / "bad.layout").string() +
                             ": AD02 level 3: U+20AC \xE2\x82\xAC (EuroSign) is not in code page 850\n"
                             "typewarp-layout: " +
                             (dir / "bad.layout").string() +
                             ": 1 characters are not in code page 850; add --drop to leave them out\n");
  }
  EXPECT_EQ(readFileBytes(dir / "OLD.KBD"), "old content");
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW.KBD"));
}

TEST(LayoutTool, BuildFailuresAndUsage) {
  TempDir dir;
  writeFileBytes(dir / "ok.layout", sourceOf(fixtureBytes()));
  writeFileBytes(dir / "kbd.layout", fixtureBytes());
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string usage = runTool({"--help"}).out.substr(0, runTool({"--help"}).out.find("\n\n") + 1);
  ASSERT_EQ(usage.rfind("Usage: typewarp-layout build SOURCE OUT.KBD [--drop] [--list-dropped]\n       typewarp-layout "
                        "show FILE.KBD\n",
                        0),
            0u);
  const Case cases[] = {
      {{"build", (dir / "ok.layout").string(), (dir / "no" / "OUT.KBD").string()},
       "typewarp-layout: cannot write " + (dir / "no" / "OUT.KBD").string() + ": No such file or directory\n"},
      {{"build", (dir / "none.layout").string(), (dir / "OUT.KBD").string()},
       "typewarp-layout: cannot read " + (dir / "none.layout").string() + ": No such file or directory\n"},
      {{"build", dir.path().string(), (dir / "OUT.KBD").string()},
       "typewarp-layout: " + dir.path().string() + " is not a regular file\n"},
      {{"build", (dir / "kbd.layout").string(), (dir / "OUT.KBD").string()},
       "typewarp-layout: " + (dir / "kbd.layout").string() + ": a 306-byte layout file; name it .KBD\n"},
      {{}, usage},
      {{"build", (dir / "ok.layout").string()}, "typewarp-layout: build: missing OUT.KBD\n" + usage},
      {{"show"}, "typewarp-layout: show: missing FILE.KBD\n" + usage},
      {{"show", "A.KBD", "extra"}, "typewarp-layout: show: unexpected word 'extra'\n" + usage},
      {{"show", "A.KBD", "--output=x"}, "typewarp-layout: show: unknown option '--output=x'\n" + usage},
      {{"to-klc", "A.KBD", "a.klc", "--drop"}, "typewarp-layout: to-klc: unknown option '--drop'\n" + usage},
      {{"convert", "x"}, "typewarp-layout: \"convert\" is not understood: it is not a command\n" + usage},
      {{"from-xkb"}, "typewarp-layout: from-xkb: missing LAYOUT\n" + usage},
      {{"to-xkb", "A.KBD", "name", "more"}, "typewarp-layout: to-xkb: unexpected word 'more'\n" + usage},
      {{"--help", "more"}, usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = runTool(c.arguments);
    // A command line refused with the usage exits 2, a command that failed 1.
    EXPECT_EQ(result.status, c.err.ends_with(usage) ? 2 : 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.KBD"));
}

// Every command refuses an option it does not take, before reading a word, rather than take it
// for a name; an option's value is the value whatever it looks like; --help anywhere is the
// command's help.
TEST(LayoutTool, EveryCommandRefusesUnknownOptions) {
  TempDir dir;
  const std::string help = runTool({"--help"}).out;
  const std::string usage = help.substr(0, help.find("\n\n") + 1);
  std::vector<std::string> commands;
  for (const PatternGroups& command : allMatches(usage, "typewarp-layout ([a-z-]+) ")) commands.push_back(command[1]);
  ASSERT_GT(commands.size(), 15u);
  for (const std::string& name : commands) {
    SCOPED_TRACE(name);
    const ProcessResult result = runTool({name, "de", "--nonsense"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "typewarp-layout: " + name + ": unknown option '--nonsense'\n" + usage);
    EXPECT_EQ(runTool({name, "de", "--help"}).out.rfind("Usage: typewarp-layout " + name + " ", 0), 0u);
  }
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string out = (dir / "x.layout").string();
  const Case cases[] = {
      {{"new", out, "--from"}, 2, "typewarp-layout: new: missing LAYOUT after --from\n" + usage},
      {{"install", "de", "--description"}, 2, "typewarp-layout: install: missing TEXT after --description\n" + usage},
      {{"new", out, "--from", "--odd"},
       1,
       "typewarp-layout: --odd is no layout file and no XKB layout; all of them: typewarp-layout list "
       "--available\n"},
      {{"activate", "de", "fr"},
       2,
       "typewarp-layout: activate: unexpected word 'fr'; use activate FILE|NAME [--add] [--persist] [--on "
       "x11|sway|gnome|kde|console]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = runTool(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

std::string bundledBytes(const std::string& file) { return readFileBytes(builtFile("layouts/" + file)); }

TEST(LayoutTool, HelpAndVersionOnStandardOutput) {
  const ProcessResult help = runTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: typewarp-layout build SOURCE OUT.KBD [--drop] [--list-dropped]\n", 0), 0u);
  EXPECT_NE(help.out.find("ISO_First_Group"), std::string::npos);  // what becomes of the SwitchKey
  const ProcessResult version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "typewarp-layout 2.00\n");
  for (const char* command :
       {"build", "show", "from-xkb", "to-xkb", "to-keymap", "install", "uninstall", "list", "new"}) {
    SCOPED_TRACE(command);
    const ProcessResult result = runTool({command, "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(std::string("Usage: typewarp-layout ") + command + " ", 0), 0u);
    // The note on the SwitchKey and AltUpper, once, under the commands that write for XKB and
    // the console.
    const bool noted = std::string(command) == "to-xkb" || std::string(command) == "to-keymap";
    EXPECT_EQ(result.out.find("AltGr+Shift") != std::string::npos, noted);
  }
}

TEST(LayoutTool, ShowRefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A large file is refused by its size, unread.
  std::filesystem::resize_file((writeFileBytes(dir / "BIG.KBD", ""), dir / "BIG.KBD"), 100 * 1024 * 1024);
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"/dev/zero", "typewarp-layout: /dev/zero is not a regular file\n"},
      {(dir / "fifo").string(), "typewarp-layout: " + (dir / "fifo").string() + " is not a regular file\n"},
      {dir.path().string(), "typewarp-layout: " + dir.path().string() + " is not a regular file\n"},
      {(dir / "BIG.KBD").string(),
       "typewarp-layout: " + (dir / "BIG.KBD").string() + " is not a layout file: 104857600 bytes instead of 306\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* command : {"show", "to-xkb", "to-keymap"}) {
      const ProcessResult result = runTool({command, c.path});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
    }
  }
}

TEST(LayoutTool, FromXkbWritesALayoutFileOrItsSource) {
  TempDir dir;
  const ProcessResult file = runTool({"from-xkb", "de", (dir / "GERMAN.KBD").string(), "--drop"});
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, "");
  // What code page 850 lacks: one line, and key by key with --list-dropped.
  const std::string euro =
      "typewarp-layout: de: AD03 level 3: U+20AC \xE2\x82\xAC (EuroSign) is not in code page 850\n";
  EXPECT_EQ(file.err.find(euro), std::string::npos);
  EXPECT_TRUE(searchPattern(
      file.err, "typewarp-layout: GERMAN.KBD: \\d+ characters beyond code page 850 left out; de keeps them\n"))
      << file.err;
  const ProcessResult listed = runTool({"from-xkb", "de", (dir / "LISTED.KBD").string(), "--drop", "--list-dropped"});
  EXPECT_NE(listed.err.find(euro), std::string::npos);
  // Named after its file, as the editor names a layout file; the keys are those of DE.KBD.
  EXPECT_EQ(readFileBytes(dir / "GERMAN.KBD"),
            std::string("GERMAN.KBD\0\0\0\0\0", LAYOUT_NAME_SIZE) + bundledBytes("DE.KBD").substr(LAYOUT_NAME_SIZE));
  // XKB's layout names are lower case: one typed in capitals is the same layout.
  ASSERT_EQ(runTool({"from-xkb", "DE", (dir / "CAPS.KBD").string(), "--drop"}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "CAPS.KBD").substr(LAYOUT_NAME_SIZE), bundledBytes("DE.KBD").substr(LAYOUT_NAME_SIZE));
  // Importing alone: last, one summary line, what was kept of how many, the difference being the
  // lines above it.
  const ProcessResult imported = runTool({"from-xkb", "de"});
  EXPECT_EQ(imported.status, 0);
  PatternGroups summary;
  ASSERT_TRUE(searchPattern(imported.err, "typewarp-layout: de: kept (\\d+) of (\\d+) characters\n$", &summary))
      << imported.err;
  const long lostLines = std::count(imported.err.begin(), imported.err.end(), '\n') - 1;
  EXPECT_GT(lostLines, 0);
  EXPECT_EQ(std::stol(summary[2]) - std::stol(summary[1]), lostLines);
  EXPECT_GT(std::stol(summary[1]), 48 * 2);

  const ProcessResult source = runTool({"from-xkb", "us(intl)"});
  EXPECT_EQ(source.status, 0);
  EXPECT_EQ(source.out, readFileBytes(sourceFile("layouts/us-intl.layout")));
  // A source written to a file is named after the file's stem.
  const ProcessResult named = runTool({"from-xkb", "us(dvorak)", (dir / "dvorak.layout").string()});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(readFileBytes(dir / "dvorak.layout"),
            replacePattern(readFileBytes(sourceFile("layouts/us-dvorak.layout")), "US-DVORAK[.]KBD", "dvorak"));
}

TEST(LayoutTool, BadInputsSayWhatIsWrongAndWriteNothing) {
  TempDir dir;
  const std::string NEAREST_RUS =
      " is no layout file and no XKB layout; nearest: ru, rs, us; all of them: typewarp-layout list --available\n";
  writeFileBytes(dir / "SHORT.KBD", std::string(305, '\0'));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"from-xkb", "zz", (dir / "OUT.KBD").string()},
       "typewarp-layout: unknown XKB layout or variant zz; "
       "nearest: az, cz, dz; all of them: typewarp-layout list --available\n"},
      {{"from-xkb", "de(nosuchvariant)", (dir / "OUT.KBD").string()},
       "typewarp-layout: unknown XKB layout or variant de(nosuchvariant) (Couldn't process include statement for "
       "'de(nosuchvariant)'); nearest: de(dvorak), de(nodeadkeys), de(dsb_qwertz); all of them: typewarp-layout "
       "list --available\n"},
      {{"from-xkb", "de(x", (dir / "OUT.KBD").string()},
       "typewarp-layout: bad XKB layout name \"de(x\": use LAYOUT or LAYOUT(VARIANT)\n"},
      {{"from-xkb", "../../etc/x", (dir / "OUT.KBD").string()},
       "typewarp-layout: bad XKB layout name \"../../etc/x\": use LAYOUT or LAYOUT(VARIANT)\n"},
      {{"to-xkb", (dir / "SHORT.KBD").string()},
       "typewarp-layout: " + (dir / "SHORT.KBD").string() + " is not a layout file: 305 bytes instead of 306\n"},
      {{"to-keymap", (dir / "MISSING.KBD").string()},
       "typewarp-layout: cannot read " + (dir / "MISSING.KBD").string() + ": No such file or directory\n"},
      // A bare name that is no layout: the nearest, wherever a layout is read.
      {{"to-keymap", "rus"}, "typewarp-layout: rus" + NEAREST_RUS},
      {{"new", (dir / "OUT.KBD").string(), "--from", "rus"}, "typewarp-layout: rus" + NEAREST_RUS},
      {{"how-to-type", "a", "rus"}, "typewarp-layout: rus" + NEAREST_RUS},
      {{"to-xkb", "rus.layout"},
       "typewarp-layout: cannot read rus.layout: No such file or directory; nearest: ru, rs, us; all of them: "
       "typewarp-layout list --available\n"},
      {{"from-xkb", "de", (dir / "no" / "OUT.KBD").string(), "--drop"},
       "typewarp-layout: cannot write " + (dir / "no" / "OUT.KBD").string() + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = runTool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), c.err.size())), c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.KBD"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A bare layout name missing from the current folder is the bundled layout of that name for
// every program, as for typewarp; one in the current folder comes first.
TEST(LayoutTool, BundledLayoutsFoundByNameInEveryProgram) {
  TempDir dir;
  const auto run = [&](const char* program, const std::vector<std::string>& words) {
    return runProgram(builtFile(std::string("bin/") + program), words, {}, dir.path());
  };
  const std::string source = sourceOf(bundledBytes("DE.KBD"));
  EXPECT_EQ(run("typewarp-layout", {"show", "DE.KBD"}).out, source);
  EXPECT_NE(run("typewarp-layout", {"to-keymap", "DE.KBD"}).out.find("keycode"), std::string::npos);
  EXPECT_NE(run("typewarp-layout", {"to-xkb", "DE.KBD"}).out.find("xkb_symbols"), std::string::npos);
  const ProcessResult made = run("typewarp-layout", {"new", "X.KBD", "--from", "DE.KBD"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(readFileBytes(dir / "X.KBD").substr(LAYOUT_NAME_SIZE), bundledBytes("DE.KBD").substr(LAYOUT_NAME_SIZE));
  // typewarp-shell takes its base layout and goes on to the next check (no terminal here).
  const ProcessResult shell = run("typewarp-shell", {"--base", "DE.KBD"});
  EXPECT_EQ(shell.status, 1);
  EXPECT_EQ(shell.err, "typewarp-shell: standard input is not a terminal; there are no keys to translate\n");

  writeFileBytes(dir / "DE.KBD", bundledBytes("FR.KBD"));
  EXPECT_EQ(run("typewarp-layout", {"show", "DE.KBD"}).out, sourceOf(bundledBytes("FR.KBD")));
  const ProcessResult missing = run("typewarp-layout", {"show", "NONE.KBD"});
  EXPECT_EQ(missing.err, "typewarp-layout: cannot read NONE.KBD: No such file or directory\n");

  // show takes a bundled layout's name in any case as its .KBD file; a source is said to be one;
  // a name that is nowhere gets the bundled layouts it may have meant.
  const std::string bundledSource = std::filesystem::canonical(builtFile("layouts/de.layout")).string();
  const ProcessResult fromSource = run("typewarp-layout", {"show", "de.layout"});
  EXPECT_EQ(fromSource.status, 1);
  EXPECT_EQ(fromSource.err, "typewarp-layout: " + bundledSource +
                                " is a layout source, not a layout file; typewarp-layout build de.layout FILE.KBD "
                                "makes a layout file of it\n");
  for (const char* name : {"fr", "Fr.kbd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run("typewarp-layout", {"show", name}).out, sourceOf(bundledBytes("FR.KBD")));
  }
  EXPECT_EQ(run("typewarp-layout", {"show", "rus"}).err,
            "typewarp-layout: cannot read rus: No such file or directory; nearest bundled layouts: us\n");
}

TEST(LayoutTool, NewStartsALayoutAndKeepsExistingFiles) {
  TempDir dir;
  const std::string file = (dir / "MINE.KBD").string();
  const ProcessResult made = runTool({"new", file, "--from", "fr"});
  EXPECT_EQ(made.status, 0);
  std::string bytes = readFileBytes(file);
  ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
  // Named after its file's own name, as the editor names what it saves; the keys are those of FR.KBD.
  const std::string name = "MINE.KBD";
  EXPECT_EQ(bytes.substr(0, LAYOUT_NAME_SIZE), name + std::string(LAYOUT_NAME_SIZE - name.size(), '\0'));
  EXPECT_EQ(bytes.substr(15), bundledBytes("FR.KBD").substr(15));

  const ProcessResult refused = runTool({"new", file});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "typewarp-layout: " + file + " exists; add --force to replace it\n");
  EXPECT_EQ(readFileBytes(file), bytes);
  // A folder is no file to start, --force or not.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"new", dir.path().string()}, {"new", dir.path().string() + "/", "--force"}}) {
    const ProcessResult folder = runTool(words);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "typewarp-layout: " + words[1] + " is a folder; name the new file in it (" +
                              dir.path().string() + "/NAME.layout)\n");
  }

  // --force, from a layout file; the default is us.
  EXPECT_EQ(runTool({"new", "--force", file, "--from", builtFile("layouts/DE.KBD").string()}).status, 0);
  EXPECT_EQ(readFileBytes(file).substr(15), bundledBytes("DE.KBD").substr(15));
  EXPECT_EQ(runTool({"new", (dir / "US.KBD").string()}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "US.KBD").substr(15), bundledBytes("US.KBD").substr(15));

  const ProcessResult bad = runTool({"new", (dir / "X.KBD").string(), "--from", "zz"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "X.KBD"));

  // Any other name is a source, named after its stem, keeping what code page 850 lacks (fr's
  // dead keys; ru's Cyrillic, read from the XKB data); typewarp loads it as it is.
  for (const auto& [from, kept] : {std::pair{"fr", "dead_circumflex"}, std::pair{"ru", "\xD0\xB9"}}) {
    SCOPED_TRACE(from);
    const std::string mine = (dir / (std::string(from) + "-mine.layout")).string();
    const ProcessResult source = runTool({"new", mine, "--from", from});
    EXPECT_EQ(source.status, 0) << source.err;
    const std::string text = readFileBytes(mine);
    EXPECT_NE(text.find("\nname      \"" + std::string(from) + "-mine\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(kept), std::string::npos);
    const ProcessResult load =
        runProgram(builtFile("bin/typewarp"), {mine}, {"XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(load.status, 0) << load.err;
  }
}

// The layouts built with the program, and the sources they come from: NAME.layout builds
// NAME.KBD in upper case (the default layout and every national layout).
struct BundledLayout {
  std::string file;
  std::string source;
};

std::vector<BundledLayout> bundledLayouts() {
  std::vector<BundledLayout> layouts;
  for (const auto& entry : std::filesystem::directory_iterator(sourceFile("layouts"))) {
    if (entry.path().extension() != ".layout") continue;
    std::string upper = entry.path().stem().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    layouts.push_back({upper + ".KBD", "layouts/" + entry.path().filename().string()});
  }
  return layouts;
}

TEST(BundledLayouts, AreBuiltFromTheirSourcesAndNamedAfterTheirFiles) {
  const std::vector<BundledLayout> bundled = bundledLayouts();
  ASSERT_GE(bundled.size(), 24u);
  for (const BundledLayout& layout : bundled) {
    SCOPED_TRACE(layout.file);
    const std::string bytes = bundledBytes(layout.file);
    ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
    UnicodeLayout unicode;
    SourceError error;
    ASSERT_TRUE(readLayoutSource(readFileBytes(sourceFile(layout.source)), unicode, error)) << error.message;
    std::vector<ProjectionLoss> lost;
    const LayoutImage image = fittedImage(unicode, lost);
    EXPECT_EQ(layoutBytes(image), bytes);
    const std::string name(layout.file);
    EXPECT_EQ(bytes.substr(0, LAYOUT_NAME_SIZE), name + std::string(LAYOUT_NAME_SIZE - name.size(), '\0'));
    // Alt+Shift, and the SwitchKey Shift+F9 on every bundled layout.
    EXPECT_EQ(bytes.substr(15, 3), std::string("\x01\x04\x43", 3));
    for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
      const KeyRecord& key = image.table.keys[slot];
      EXPECT_EQ(key.opaque, 0) << keySlotName(slot);
      // Caps Lock acts on the plain letter keys and on no digit or sign key (a Lower character
      // left out of code page 850 says nothing).
      const std::uint8_t lower = key.chars[0];
      const bool letter = lower >= 'a' && lower <= 'z';
      if (lower != 0 && (letter || lower < 0x80)) {
        EXPECT_EQ(key.capsLock, letter ? 1 : 0) << keySlotName(slot);
      }
    }
  }
}

TEST(BundledLayouts, DefaultIsUsWithLatinLettersOnAlt) {
  const std::string bytes = bundledBytes("TYPEWARP.KBD");
  ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
  EXPECT_EQ(bytes.substr(0, 18), std::string("TYPEWARP.KBD\0\0\0\x01\x04\x43", 18));  // Alt+Shift, Shift+F9
  const std::string usLower = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./\\";
  const std::string usUpper = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?|";
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    SCOPED_TRACE(keySlotName(slot));
    EXPECT_EQ(bytes[fileChar(slot, KEYTYPE_LOWER)], usLower[slot]);
    EXPECT_EQ(bytes[fileChar(slot, KEYTYPE_UPPER)], usUpper[slot]);
  }
  EXPECT_EQ(bytes.substr(fileKeyOffset(12), FILE_KEY_RECORD),
            std::string("\0\x01qQ\x84\x8E", 6));  // AD01: q Q ä Ä, CapsLock
  EXPECT_EQ(bytes.substr(fileKeyOffset(14), FILE_KEY_RECORD), std::string("\0\x01"
                                                                          "eE\x82\x90",
                                                                          6));                      // AD03: e E é É
  EXPECT_EQ(bytes.substr(fileKeyOffset(42), FILE_KEY_RECORD), std::string("\0\x01nN\xA4\xA5", 6));  // AB06: n N ñ Ñ
}

TEST(BundledLayouts, NationalKeys) {
  struct Case {
    const char* file;
    std::size_t slot;
    std::string record;  // capsLock and the four characters
  };
  const Case cases[] = {
      {"DE.KBD", 17, std::string("\x01zZ\0\xBE", 5)},      // AD06: z Z, AltUpper ¥
      {"DE.KBD", 37, std::string("\x01yY\xAF\0", 5)},      // AB01: y Y »
      {"DE.KBD", 10, std::string("\0\xE1?\\\xA8", 5)},     // AE11: ß ? \ ¿
      {"DE.KBD", 33, std::string("\x01\x94\x99\0\0", 5)},  // AC10: ö Ö
      {"DE.KBD", 12, std::string("\x01qQ@\0", 5)},         // AD01: q Q @
      {"FR.KBD", 12,
       std::string("\x01"
                   "aA\x91\x92",
                   5)},  // AD01: a A æ Æ
      {"FR.KBD", 1,
       std::string("\0\x82"
                   "2~\0",
                   5)},  // AE02: é 2 ~
      {"FR.KBD", 9,
       std::string("\0\x85"
                   "0@\xF8",
                   5)},                                   // AE10: à 0 @ °
      {"FR.KBD", 33, std::string("\x01mM\xE6\xA7", 5)},   // AC10: m M µ º
      {"FR.KBD", 46, std::string("\0!\xF5\0\0", 5)},      // AB10: ! §
      {"ES.KBD", 33, std::string("\x01\xA4\xA5~\0", 5)},  // AC10: ñ Ñ ~
      {"ES.KBD", 35, std::string("\0\xA7\xA6\\\\", 5)},   // TLDE: º ª and a backslash on Alt and AltUpper
      {"ES.KBD", 36, std::string("\x01\x87\x80}\0", 5)},  // BKSL: ç Ç }
      {"ES.KBD", 2,
       std::string("\0"
                   "3\xFA#\x9C",
                   5)},  // AE03: 3 · # £
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::string(keySlotName(c.slot)));
    const std::string bytes = bundledBytes(c.file);
    ASSERT_EQ(bytes.size(), LAYOUT_FILE_SIZE);
    EXPECT_EQ(bytes.substr(fileCapsLock(c.slot), 5), c.record);
  }
}

}  // namespace

namespace {

// The fixture's source with the key line of AD02 replaced, and the line it is on.
std::string fixtureSourceWith(const std::string& keyLine, int& line) {
  std::string source = sourceOf(fixtureBytes());
  const std::size_t at = source.find("AD02 ");
  const std::size_t end = source.find('\n', at);
  source.replace(at, end - at, keyLine);
  line = static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n')) + 1;
  return source;
}

// A source that cannot be read: FILE:LINE: and why, exit 1, and nothing written by any command.
TEST(LayoutToolUnicode, BadSourcesAreRefusedWithTheirLineByEveryCommand) {
  struct Case {
    std::string keyLine;  // replaces AD02 ("name" lines replace the name)
    std::string message;
  };
  const Case cases[] = {
      {"AD02 w W U+D834 none 0 0", "'U+D834' is a surrogate, not a character"},
      {"AD02 w W U+110000 none 0 0", "'U+110000' is beyond U+10FFFF"},
      {"AD02 w W dead_cedila none 0 0", "unknown dead key 'dead_cedila' (an XKB name like dead_acute)"},
      {"AD02 w W \xED\xA0\x80 none 0 0",
       "bad character '\\xED\\xA0\\x80' for Alt (a character, U+XXXX, none, space, 0xNN or a dead key like "
       "dead_acute)"},
      {"name \"R\xD1\x83\xD1\"", "name is not UTF-8 at '\\xD1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLine);
    TempDir dir;
    int line = 0;
    std::string source = fixtureSourceWith("AD02 w W none none 0 0", line);
    if (c.keyLine.rfind("name", 0) == 0) {
      const std::size_t at = source.find("name ");
      source.replace(at, source.find('\n', at) - at, c.keyLine);
      line = static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n')) + 1;
    } else {
      source = fixtureSourceWith(c.keyLine, line);
    }
    const std::string file = (dir / "bad.layout").string();
    writeFileBytes(file, source);
    const std::string err = "typewarp-layout: " + file + ":" + std::to_string(line) + ": " + c.message + "\n";
    const std::vector<std::vector<std::string>> commands = {{"build", file, (dir / "OUT.KBD").string()},
                                                            {"build", file, (dir / "OUT.KBD").string(), "--drop"},
                                                            {"to-xkb", file},
                                                            {"to-keymap", file},
                                                            {"install", file}};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0]);
      const ProcessResult result =
          runProgram(builtFile("bin/typewarp-layout"), command, {"XDG_CONFIG_HOME=" + dir.path().string()});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, err);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // bad.layout alone
  }
}

// build: a source beyond code page 850 is refused, cell by cell, or built with --drop; one within
// it is built whole, CapsLock 2 kept.
TEST(LayoutToolUnicode, BuildRefusesOrDropsWhatCodePage850Lacks) {
  TempDir dir;
  int line = 0;
  writeFileBytes(dir / "ru.layout", fixtureSourceWith("AD02 ц Ц dead_acute U+1F600 2 0", line));
  const std::string file = (dir / "ru.layout").string();
  const ProcessResult refused = runTool({"build", file, (dir / "RU.KBD").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "typewarp-layout: " + file + ": AD02 level 1: U+0446 ц (Cyrillic_tse) is not in code page 850\n" +
                "typewarp-layout: " + file + ": AD02 level 2: U+0426 Ц (Cyrillic_TSE) is not in code page 850\n" +
                "typewarp-layout: " + file + ": AD02 level 3: dead_acute is not in code page 850\n" +
                "typewarp-layout: " + file +
                ": AD02 level 4: U+1F600 \xF0\x9F\x98\x80 (U0001F600) is not in code page 850\n" +
                "typewarp-layout: " + file + ": 4 characters are not in code page 850; add --drop to leave them out\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "RU.KBD"));
  const ProcessResult dropped = runTool({"build", "--drop", file, (dir / "RU.KBD").string()});
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(dropped.err, "typewarp-layout: RU.KBD: 4 characters beyond code page 850 left out; ru.layout keeps them\n");
  std::string want = fixtureBytes();
  want.replace(fileCapsLock(13), 5, std::string("\x01\0\0\xEF\0", 5));  // ´ for dead_acute; 2 as 1
  want[fileCapsLock(24)] = 1;                                           // the fixture's AC01: 2 as 1
  EXPECT_EQ(readFileBytes(dir / "RU.KBD"), want);

  writeFileBytes(dir / "fits.layout", fixtureSourceWith("AD02 w W U+00E9 none 2 0", line));
  EXPECT_EQ(runTool({"build", (dir / "fits.layout").string(), (dir / "FITS.KBD").string()}).status, 0);
  want = fixtureBytes();
  want.replace(fileCapsLock(13), 5, std::string("\x02wW\x82\0", 5));
  EXPECT_EQ(readFileBytes(dir / "FITS.KBD"), want);
}

// from-xkb of a Cyrillic layout: a source keeping everything, a .KBD only when asked to drop.
TEST(LayoutToolUnicode, FromXkbKeepsEveryCharacterOfARussianLayout) {
  TempDir dir;
  const ProcessResult source = runTool({"from-xkb", "ru", (dir / "ru.layout").string()});
  EXPECT_EQ(source.status, 0);
  EXPECT_EQ(source.err, "typewarp-layout: ru: kept 99 of 99 characters\n");
  UnicodeLayout layout;
  std::string error;
  ASSERT_TRUE(readLayoutSourceFile((dir / "ru.layout").string(), layout, error)) << error;
  EXPECT_EQ(layout.keys[12].cells[0], U'й');
  EXPECT_EQ(layout.keys[12].cells[1], U'Й');
  EXPECT_EQ(layout.keys[12].capsLock, 1);
  const ProcessResult kbd = runTool({"from-xkb", "ru", (dir / "RU.KBD").string()});
  EXPECT_EQ(kbd.status, 1);
  EXPECT_NE(kbd.err.find("typewarp-layout: ru: AD01 level 1: U+0439 й (Cyrillic_shorti) is not in code page 850\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "RU.KBD"));
  // What from-xkb cannot keep is named: the sixth level of a layout with more levels.
  const ProcessResult neo = runTool({"from-xkb", "de(neo)"});
  EXPECT_EQ(neo.status, 0);
  EXPECT_NE(neo.err.find(" is beyond level 4\n"), std::string::npos);
  EXPECT_NE(neo.out.find("# Left out:\n"), std::string::npos);
}

// to-keymap of the bundled fr and cz, which compose more than the kernel's 256: the keymap is
// written (exit 0) with the 256 most worth having, loadkeys takes it, one line says how many were
// left out, and --list-dropped names each of those; no letter composed into Latin-1 or Latin
// Extended-A is among them.
TEST(LayoutToolUnicode, ToKeymapKeepsTheCompositionsMostWorthHaving) {
  const std::string composeLine("compose U\\+([0-9A-F]{4}) U\\+([0-9A-F]{4}) to U\\+([0-9A-F]{4,5})");
  for (const char* name : {"fr.layout", "cz.layout"}) {
    SCOPED_TRACE(name);
    const std::string file = sourceFile(std::string("layouts/") + name).string();
    const ProcessResult made = runTool({"to-keymap", file});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string summary("typewarp-layout: " + replacePattern(file, "[.]", "[.]") +
                              ": ([0-9]+) of ([0-9]+) compositions left out \\(the console holds 256; kept first: "
                              "letters into Latin-1 and Latin Extended-A\\); --list-dropped names them\n");
    PatternGroups counts;
    ASSERT_TRUE(searchPattern(made.err, summary, &counts)) << made.err;
    EXPECT_EQ(made.err.find("left out: compose"), std::string::npos);
    TempDir dir;
    writeFileBytes(dir / "layout.map", made.out);
    const ProcessResult table = runProgram("/usr/bin/loadkeys", {"-u", "--mktable", (dir / "layout.map").string()});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("accent_table_size = 256;"), std::string::npos);

    const ProcessResult listed = runTool({"to-keymap", file, "--list-dropped"});
    EXPECT_EQ(listed.out, made.out);
    std::size_t dropped = 0;
    for (const PatternGroups& line : allMatches(listed.err, composeLine)) {
      const unsigned long base = std::stoul(line[2], nullptr, 16);
      const unsigned long result = std::stoul(line[3], nullptr, 16);
      const bool letter = std::isalpha(static_cast<int>(base)) != 0;
      EXPECT_FALSE(letter && result >= 0xA0 && result <= 0x17F) << line[0];
      EXPECT_EQ(made.out.find(line[0] + "\n"), std::string::npos) << line[0];
      ++dropped;
    }
    EXPECT_EQ(std::to_string(dropped), counts[1]);
    EXPECT_EQ(std::to_string(dropped + 256), counts[2]);
  }
  // Kept: ê, ë, and the Czech carons on letters.
  EXPECT_NE(runTool({"to-keymap", "fr.layout"}).out.find("compose U+005E U+0065 to U+00EA\n"), std::string::npos);
  EXPECT_NE(runTool({"to-keymap", "cz.layout"}).out.find(" to U+0159\n"), std::string::npos);
}

}  // namespace

namespace {

// A file is the kind of layout its content shows, whatever its name, and a file that cannot be
// read says why in the same words in typewarp and typewarp-layout (and in the editor's load).
TEST(LayoutFileKinds, EveryProgramSaysWhatTheFileIsAndWhyItIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dir.layout");
  ASSERT_EQ(mkfifo((dir / "fifo.layout").c_str(), 0600), 0);
  std::filesystem::create_symlink("loop.KBD", dir / "loop.KBD");
  writeFileBytes(dir / "big.layout", std::string(SOURCE_FILE_MAX, '#') + "\n");
  writeFileBytes(dir / "utf16.layout", std::string("\xFF\xFE#\0 \0", 6));
  writeFileBytes(dir / "binary.layout", fixtureBytes());
  writeFileBytes(dir / "source.KBD", writeLayoutSource(unicodeFromImage([] {
                   LayoutImage image;
                   layoutFromBytes(fixtureBytes(), image);
                   return image;
                 }())));
  struct Case {
    std::string file;
    std::string said;  // in both programs' standard error; "" where both succeed
    std::string note;  // said besides, on success
  };
  const std::string LONG_NAME = std::string(300, 'n') + ".KBD";
  const Case cases[] = {
      {"dir.layout", "ot a regular file", ""},
      {"fifo.layout", "ot a regular file", ""},
      {"/dev/zero", "ot a regular file", ""},
      {"big.layout", "arger than 1048576 bytes", ""},
      {"loop.KBD", "Too many levels of symbolic links", ""},
      {LONG_NAME, "File name too long", ""},
      {"utf16.layout", "utf16.layout: UTF-16 text; save it as UTF-8", ""},
      {"binary.layout", "", "binary.layout: a 306-byte layout file; name it .KBD"},
      {"source.KBD", "", ""},
  };
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + dir.path().string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult tool =
        runProgram(builtFile("bin/typewarp-layout"), {"to-xkb", c.file}, environment, dir.path());
    const ProcessResult typewarp = runTypewarp({c.file}, environment, dir.path());
    EXPECT_EQ(tool.status, c.said.empty() ? 0 : 1) << tool.err;
    EXPECT_EQ(typewarp.status, c.said.empty() ? 0 : 1) << typewarp.err;
    const std::string expected = c.said.empty() ? c.note : c.said;
    EXPECT_NE(tool.err.find(expected), std::string::npos) << tool.err;
    EXPECT_NE(typewarp.err.find(expected), std::string::npos) << typewarp.err;
  }
}

// The editor's load of a source over the limit says so after its "Incorrect file" line.
TEST(LayoutFileKinds, EditorLoadOfALargeSourceSaysItsSize) {
  TempDir dir;
  const std::string big = (dir / "big.layout").string();
  writeFileBytes(big, std::string(SOURCE_FILE_MAX + 1, '#'));
  LayoutSession session;
  setLayoutFileName(session, big.c_str());
  EXPECT_EXIT(runAsCommand([&] { loadSourceForEdit(session, SOURCE_FILE_MAX); }), ::testing::ExitedWithCode(1),
              "^Incorrect file: .*big\\.layout\\.\nLarger than 1048576 bytes\\.\n$");
}

}  // namespace
