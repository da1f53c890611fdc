// The command line: banner, option letters, usage text, file name words.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

const std::string BANNER_TITLE = "\nTypewarp 2.00. ";

TEST(Dispatch, HelpWordsPrintBannerAndUsageOnly) {
  for (const char* word : {"/?", "-h", "/HELP", "/hello", "-H"}) {
    SCOPED_TRACE(word);
    ProcessResult result = runTypewarp({word});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.rfind(BANNER_TITLE, 0), 0u);
    // The banner is four lines: empty, title, a second line, empty.
    const std::size_t usage = result.out.find("Usage: ");
    ASSERT_NE(usage, std::string::npos);
    EXPECT_EQ(std::count(result.out.begin(), result.out.begin() + static_cast<long>(usage), '\n'), 4);
    EXPECT_EQ(result.out.substr(usage - 2, 2), "\n\n");
    EXPECT_EQ(result.out.substr(usage),
              "Usage: typewarp [options] | [kbdfile]\n\n"
              " Options are:\n\n"
              "    /Kill           -  Unloads TYPEWARP and restores original\n"
              "                       keyboard layout.\n"
              "    /View           -  Shows the current active layout. This option only\n"
              "                       works when TYPEWARP is active.\n"
              "    /Edit [kbdfile] -  Activates the Layout Editor. If you specify\n"
              "                       a filename, then loads the starting layout\n"
              "                       from that file.\n"
              "    /Status         -  Display status information.\n"
              "    /Toggle         -  Toggle between new and original layout.\n"
              "    /Help           -  Shows this help.\n");
  }
}

TEST(Dispatch, NameOfMoreThan255BytesIsRefused) {
  TempDir dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{std::string(256, 'a')}, {"/Edit", std::string(300, 'b')}}) {
    ProcessResult result = runTypewarp(words, {"XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File name too long"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("has been loaded"), std::string::npos);
  }
}

// Which file a run loads, seen from its message, for words that choose the load command.
TEST(Dispatch, WordsThatLoadAndTheFileTheyName) {
  TempDir dir;
  std::string layout(306, '\0');
  for (const char* name : {"TYPEWARP.KBD", "my.kbd", "HU.KBD", "-x.kbd"}) writeFileBytes(dir / name, layout);
  struct Case {
    std::vector<std::string> words;
    std::string out;  // the end of standard output
    std::string err;
  };
  const std::string absolute = (dir / "my.kbd").string();
  const std::string missing = (dir / "missing.kbd").string();
  const Case cases[] = {
      {{}, "with TYPEWARP.KBD layout.\n", ""},
      // A first word with a second "/" is a path, never an option.
      {{absolute}, "with " + absolute + " layout.\n", ""},
      {{missing}, "", "Cannot open " + missing + ".\nNo such file.\n"},
      {{"/a/"}, "", "Cannot open /a/.\nNo such file.\n"},
      // So is one that names a folder or file at the root: /tmp is no /T(oggle).
      {{"/tmp"}, "", "Cannot open /tmp.\nNot a regular file.\n"},
      // After "--" a word is a file name, whatever it starts with.
      {{"--", "my.kbd"}, "with my.kbd layout.\n", ""},
      {{"--", "-x.kbd"}, "with -x.kbd layout.\n", ""},
      {{"--", "/Kill"}, "", "Cannot open /Kill.\nNo such file.\n"},
      {{"/x"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"/"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"-"}, "with TYPEWARP.KBD layout.\n", ""},
      {{"--"}, "with TYPEWARP.KBD layout.\n", ""},
      // Bundled layouts are offered only when near: none for a name like none of them.
      {{"RU.KBD"}, "", "Cannot open RU.KBD.\n" + noBundledLayoutHint("", false, "ru, au, hu")},
      {{"--", "-my.kbd"}, "", "Cannot open -my.kbd.\n" + noBundledLayoutHint("", false, "my, am, by")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
    ProcessResult result = runTypewarp(c.words, {"XDG_RUNTIME_DIR=" + dir.path().string()}, dir.path());
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    if (c.err.empty()) {
      const std::string tail = result.out.substr(result.out.find("\nTypewarp has been loaded") + 1);
      EXPECT_EQ(tail, "Typewarp has been loaded into memory " + c.out);
    } else {
      EXPECT_EQ(result.out.find("has been loaded"), std::string::npos);
    }
  }
}

// GNU long options run the command they name, as the one-letter forms do.
TEST(Dispatch, LongOptionsNameTheCommands) {
  TempDir dir;
  writeFileBytes(dir / "my.kbd", std::string(306, '\0'));
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  const std::vector<std::string> pairs[] = {
      {"--status", "/Status"},
      {"--toggle", "/T"},
      {"--view", "-v"},
      {"--kill", "/K"},
      {"--edit", "my.kbd", "/Edit", "my.kbd"},
      {"--edit=my.kbd", "/E", "my.kbd"},
  };
  for (const std::vector<std::string>& pair : pairs) {
    SCOPED_TRACE(pair[0]);
    const std::size_t split = pair[0] == "--edit" ? 2 : 1;
    const std::vector<std::string> longWords(pair.begin(), pair.begin() + static_cast<long>(split));
    const std::vector<std::string> letterWords(pair.begin() + static_cast<long>(split), pair.end());
    const ProcessResult byLong = runTypewarp(longWords, environment, dir.path());
    const ProcessResult byLetter = runTypewarp(letterWords, environment, dir.path());
    EXPECT_EQ(byLong.out, byLetter.out);
    EXPECT_EQ(byLong.err, byLetter.err);
    EXPECT_EQ(byLong.status, byLetter.status);
    EXPECT_EQ(byLong.out.find("has been loaded"), std::string::npos);
  }
}

// An unknown long option, and a word beyond what the command takes, are refused before anything
// runs: the reason and the usage on standard error, exit 2, nothing loaded though a TYPEWARP.KBD
// lies ready.
TEST(Dispatch, UnknownLongOptionsAndExtraWordsAreRefused) {
  TempDir dir;
  writeFileBytes(dir / "TYPEWARP.KBD", std::string(306, '\0'));
  writeFileBytes(dir / "my.kbd", std::string(306, '\0'));
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  const std::string helpOut = runTypewarp({"/?"}).out;
  const std::string banner = helpOut.substr(0, helpOut.find("Usage: "));
  const std::string usage = helpOut.substr(banner.size());
  const std::string extra = "': give one layout or one option (a file after /Edit)\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frobnicate"}, "unrecognized option '--frobnicate'\n"},
      {{"--Kill"}, "unrecognized option '--Kill'\n"},
      {{"--kill", "extra"}, "unexpected word 'extra" + extra},
      {{"--edit", "my.kbd", "more"}, "unexpected word 'more" + extra},
      {{"--edit=my.kbd", "more"}, "unexpected word 'more" + extra},
      {{"my.kbd", "extra"}, "unexpected word 'extra" + extra},
      {{"my.kbd", "/Kill"}, "unexpected word '/Kill" + extra},
      {{"/Kill", "my.kbd"}, "unexpected word 'my.kbd" + extra},
      {{"/Edit", "my.kbd", "extra"}, "unexpected word 'extra" + extra},
      {{"/x", "my.kbd"}, "unexpected word 'my.kbd" + extra},
      {{"-", "a", "b"}, "unexpected word 'a" + extra},
      {{"--", "my.kbd", "b"}, "unexpected word 'b" + extra},
  };
  for (const auto& [words, why] : cases) {
    SCOPED_TRACE(words[0] + " " + (words.size() > 1 ? words[1] : ""));
    const ProcessResult result = runTypewarp(words, environment, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "typewarp: " + why + usage);
  }
  EXPECT_NE(runTypewarp({"/Status"}, environment).out.find("Not Loaded"), std::string::npos);
}

// --help (the usage and what a Linux user needs besides) and --version (the banner, which
// holds the version) as whole words: exit 0, and nothing loaded even where a TYPEWARP.KBD lies
// ready.
TEST(Dispatch, LongHelpAndVersionLoadNothing) {
  TempDir dir;
  writeFileBytes(dir / "TYPEWARP.KBD", std::string(306, '\0'));
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  const std::string usage = runTypewarp({"/?"}).out;
  const std::string banner = usage.substr(0, usage.find("Usage: "));
  for (const auto& [word, out] : {std::pair{"--help", usage}, std::pair{"--version", banner}}) {
    SCOPED_TRACE(word);
    const ProcessResult result = runTypewarp({word}, environment, dir.path());
    EXPECT_EQ(result.out.substr(0, out.size()), out);
    const std::string added = result.out.substr(out.size());
    if (std::string(word) == "--version") {
      EXPECT_EQ(added, "");
    } else {
      for (const char* named : {"--version", "--edit", ".layout", "typewarp-shell", "typewarp-layout"}) {
        EXPECT_NE(added.find(named), std::string::npos) << named;
      }
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(runTypewarp({"/Status"}, environment).out.find("Not Loaded"), std::string::npos);
  }
  EXPECT_EQ(banner.rfind(BANNER_TITLE, 0), 0u);
}

// The three programs spell the version as the banner and the editor's title do.
TEST(Dispatch, OneVersionSpellingInEveryProgram) {
  EXPECT_STREQ(TYPEWARP_VERSION, "2.00");
  EXPECT_EQ(runTypewarp({"--version"}).out.rfind(BANNER_TITLE, 0), 0u);
  EXPECT_EQ(runProgram(builtFile("bin/typewarp-shell"), {"--version"}).out, "typewarp-shell " TYPEWARP_VERSION "\n");
  EXPECT_EQ(runProgram(builtFile("bin/typewarp-layout"), {"--version"}).out, "typewarp-layout " TYPEWARP_VERSION "\n");
}

// A bare name missing from the current folder is looked for among the bundled layouts (here the
// build tree's), without regard to case and a name without extension as the source; the current
// folder comes first, and a name with a "/" is taken as it is. A name that is none of those but
// a layout of the system's XKB data is read from there in one step, and the load says so.
TEST(Dispatch, BundledAndXkbLayoutsFoundByName) {
  TempDir dir;
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  // The name /Status reports after the load, and what the load said after its first line.
  const auto load = [&](const std::string& word, std::string& said) {
    ProcessResult result = runTypewarp({word}, environment, dir.path());
    EXPECT_EQ(result.err, "");
    const std::string loaded = "Typewarp has been loaded into memory with " + word + " layout.\n";
    const std::size_t at = result.out.find(loaded);
    EXPECT_NE(at, std::string::npos) << result.out;
    said = at == std::string::npos ? "" : result.out.substr(at + loaded.size());
    const std::string status = runTypewarp({"/Status"}, environment).out;
    const std::size_t name = status.find("Layout  : ");
    return name == std::string::npos ? status : status.substr(name + 10, status.find('\n', name) - name - 10);
  };
  const std::string bundled = readFileBytes(builtFile("layouts/DE.KBD"));
  std::string own = readFileBytes(builtFile("layouts/FR.KBD"));
  own.replace(0, 6, std::string("Own\0\0\0", 6));
  const std::string xkbSaid = "No file of that name: read from the system's XKB layout ";
  struct Case {
    std::string word;
    std::string name;  // as /Status reports it
    std::string said;  // the start of what the load says after its first line
  };
  const Case cases[] = {
      {"DE.KBD", bundled.substr(0, bundled.find('\0')), ""},
      {"de.kbd", "DE.KBD", ""},
      {"De", "DE.KBD", ""},
      {"fr.LAYOUT", "FR.KBD", ""},
      {"ru", "ru", xkbSaid + "ru (kept "},
      {"de(nodeadkeys)", "de(nodeadkeys)", xkbSaid + "de(nodeadkeys) (kept "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string said;
    EXPECT_EQ(load(c.word, said), c.name);
    EXPECT_EQ(said.substr(0, c.said.size()), c.said);
  }
  // What ru types, read back by /View: Cyrillic (Й) from the XKB data.
  std::string said;
  EXPECT_EQ(load("ru", said), "ru");
  std::vector<std::string> utf8 = environment;
  utf8.push_back("LC_ALL=C.UTF-8");
  EXPECT_NE(runTypewarp({"/View"}, utf8).out.find("\u0419"), std::string::npos);
  writeFileBytes(dir / "DE.KBD", own);
  EXPECT_EQ(load("DE.KBD", said), "Own");

  const std::pair<const char*, std::string> refused[] = {
      {"./FR.KBD", "No such file.\n"},
      {"sub/FR.KBD", "No such file.\n"},
      {"layouts", noBundledLayoutHint("", true)},
      // A near miss of an XKB name, a variant the layout lacks, a language: the XKB layouts too.
      {"rus", noBundledLayoutHint("us", true, "ru, rs, us")},
      {"de(nosuchvariant)", noBundledLayoutHint("de", true, "de(dvorak), de(nodeadkeys), de(dsb_qwertz)")},
      {"russian", noBundledLayoutHint("", true, "ru")},
  };
  for (const auto& [word, hint] : refused) {
    SCOPED_TRACE(word);
    const ProcessResult result = runTypewarp({word}, environment, dir.path());
    EXPECT_EQ(result.err, "Cannot open " + std::string(word) + ".\n" + hint);
    EXPECT_EQ(result.status, 1);
  }
}

// Both streams into one pipe: the banner comes first, before any message on standard error.
TEST(Dispatch, BannerComesFirstWithBothStreamsInOnePipe) {
  TempDir dir;
  writeFileBytes(dir / "short.kbd", std::string(305, '\0'));
  writeFileBytes(dir / "TYPEWARP.KBD", std::string(306, '\0'));
  writeFileBytes(dir / "edit.kbd", std::string(306, '\0'));
  struct Case {
    std::vector<std::string> words;
    std::string runtime;  // XDG_RUNTIME_DIR
    std::string message;
  };
  const std::string missingRuntime = (dir / "missing").string();
  const Case cases[] = {
      {{"missing.kbd"}, dir.path().string(), "Cannot open missing.kbd.\n"},
      {{"short.kbd"}, dir.path().string(), "Incorrect file: short.kbd.\n"},
      {{}, missingRuntime, "Error in Initializing.\n"},
      {{"/Status"}, missingRuntime, "XDG_RUNTIME_DIR names"},
      {{"/Edit", "edit.kbd"}, dir.path().string(), "The Layout Editor needs a terminal"},
      {{std::string(300, 'x')}, dir.path().string(), "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments{"-c", "exec \"$0\" \"$@\" 2>&1", builtFile("bin/typewarp").string()};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    const ProcessResult result = runProgram("/bin/sh", arguments, {"XDG_RUNTIME_DIR=" + c.runtime}, dir.path());
    EXPECT_EQ(result.out.rfind(BANNER_TITLE, 0), 0u) << result.out;
    const std::size_t banner = result.out.find("\n\n", BANNER_TITLE.size());
    EXPECT_NE(result.out.find(c.message, banner), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 1);
  }
}

TEST(Dispatch, OptionLettersIgnoreCase) {
  TempDir dir;
  const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.path().string()};
  struct Case {
    const char* lower;
    const char* upper;
    const char* says;  // what the chosen command prints
  };
  for (const auto& [lower, upper, says] : {Case{"/k", "/K", "has been unloaded"},
                                           Case{"-s", "/S", "Status information"}, Case{"/t", "-T", "is not loaded"}}) {
    SCOPED_TRACE(lower);
    const ProcessResult a = runTypewarp({lower}, environment);
    const ProcessResult b = runTypewarp({upper}, environment);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.status, b.status);
    EXPECT_NE(a.out.find(says), std::string::npos) << a.out;
  }
}

}  // namespace
