// Typing tests: the test file's notation and its refusals, the engines on real layouts
// (where they differ, each gives its own engine's answer), the session engine against
// typewarp-shell's key filter itself, `typewarp-layout test` and `how-to-type` as programs.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "interchange/how_to_type.h"
#include "interchange/typing_engine.h"
#include "layout/key_slots.h"
#include "layout/layout_source.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"
#include "support/test_support.h"
#include "text/cp850.h"

namespace {

UnicodeLayout bundled(const std::string& name) {
  UnicodeLayout layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(readFileBytes(sourceFile("layouts/" + name + ".layout")), layout, error))
      << name << ":" << error.line << ": " << error.message;
  return layout;
}

std::vector<TypingTest> readGood(const std::string& text) {
  std::vector<TypingTest> tests;
  std::vector<TypingTestError> errors;
  readTypingTests(text, typingEngineNames(), tests, errors);
  EXPECT_TRUE(errors.empty()) << errors.front().message;
  return tests;
}

std::string utf8(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) bytes += encodeUtf8(c);
  return bytes;
}

TEST(TypingTestFile, ReadsPressesEscapesAndEngineLimits) {
  const std::vector<TypingTest> tests = readGood(
      "# a comment\n"
      "\n"
      "e-circumflex:   AD11 AD03   => ê\n"
      "  both:\tShift+AltGr+LSGT AltGr+Shift+SPCE Caps=>  \\u{20}x\\\\\\u{1F600} \n"
      "nothing: AD11 =>\n"
      "limited: TLDE => ] [console xkb]\n"
      "bracket: TLDE => \\u{5B}session]\n");
  ASSERT_EQ(tests.size(), 5u);
  EXPECT_EQ(tests[0].line, 3u);
  EXPECT_EQ(tests[0].name, "e-circumflex");
  EXPECT_EQ(tests[0].expected, U"ê");
  ASSERT_EQ(tests[1].presses.size(), 3u);
  EXPECT_EQ(pressText(tests[1].presses[0]), "Shift+AltGr+LSGT");
  EXPECT_EQ(pressText(tests[1].presses[1]), "Shift+AltGr+SPCE");
  EXPECT_EQ(pressText(tests[1].presses[2]), "Caps");
  EXPECT_EQ(tests[1].expected, U" x\\\U0001F600");
  EXPECT_EQ(tests[2].expected, U"");
  EXPECT_EQ(tests[3].expected, U"]");
  EXPECT_EQ(tests[3].engines, (std::vector<std::string>{"console", "xkb"}));
  EXPECT_EQ(tests[4].expected, U"[session]");
  EXPECT_TRUE(tests[4].engines.empty());
}

TEST(TypingTestFile, EveryBadLineIsNamedWithWhy) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"AD01 => a", "a test is NAME: PRESSES => TEXT"},
      {"two words: AD01 => a", "the test's name must be one word"},
      {": AD01 => a", "the test's name must be one word"},
      {"x: AD01 a", "no '=>'"},
      {"x: => a", "no key pressed"},
      {"x: AD13 => a", "unknown key 'AD13'"},
      {"x: ad01 => a", "unknown key 'ad01'"},
      {"x: Ctrl+AD01 => a", "unknown modifier 'Ctrl'"},
      {"x: Shift+Shift+AD01 => a", "Shift given twice"},
      {"x: Shift+Caps => a", "Caps toggles Caps Lock alone"},
      {"x: Caps+AD01 => a", "unknown modifier 'Caps'"},
      {"x: Shift+ => a", "unknown key ''"},
      {"x: AD01 => \\n", "bad escape"},
      {"x: AD01 => \\u{D800}", "bad escape"},
      {"x: AD01 => \\u{110000}", "bad escape"},
      {"x: AD01 => \\u{}", "bad escape"},
      {"x: AD01 => \\u{1234567}", "bad escape"},
      {"x: AD01 => \\u{12", "bad escape"},
      {"x: AD01 => a [kitty]", "unknown engine 'kitty'"},
      {"x: AD01 => a [ ]", "no engine named"},
      {"x: AD01 => \xff", "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<TypingTest> tests;
    std::vector<TypingTestError> errors;
    readTypingTests(std::string("ok: AD01 => a\n") + c.line + "\nok: AD02 => b\n", typingEngineNames(), tests, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 2u);
    EXPECT_NE(errors[0].message.find(c.why), std::string::npos) << errors[0].message;
    EXPECT_EQ(tests.size(), 2u);
  }
}

// Where the engines part, each gives what its own engine types: proof that each runs its own
// path (the kernel's tables, libxkbcommon's compose module, the session's dead keys).
TEST(TypingEngines, EachTypesAsItsEngineDoes) {
  struct Case {
    const char* layout;
    const char* presses;
    const char* session;
    const char* xkb;
    const char* console;
  };
  const Case cases[] = {
      // Agreed: a dead key composes, a capital by Caps Lock, an AltGr sign.
      {"fr", "AD11 AD03", "ê", "ê", "ê"},
      {"fr", "Caps AD01 Shift+AD01", "Aa", "Aa", "Aa"},
      {"de", "AltGr+AD03 AltGr+LSGT", "€|", "€|", "€|"},
      // A dead key then a key it does not compose with.
      {"fr", "AD11 AC01", "^q", "", "^q"},
      {"us-intl", "AC11 AC03", "´d", "", "'d"},
      // The same dead key twice: its accent; the console waits on for the next key.
      {"fr", "AD11 AD11 AD03", "^e", "^e", "ê"},
      // Caps Lock on a letter beyond U+00FF, or whose capital is: the console's letters end there.
      {"tr", "Caps AD08", "I", "I", "ı"},
      // i, whose capital İ is beyond U+00FF, is no console letter: else the kernel types the low
      // byte of İ, "0".
      {"tr", "Caps AC11 Shift+AC11", "İi", "İi", "iİ"},
      {"pl", "Caps AltGr+AD03", "Ę", "Ę", "ę"},
  };
  std::map<std::string, std::vector<std::unique_ptr<TypingEngine>>> engines;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + ": " + c.presses);
    auto& made = engines[c.layout];
    if (made.empty()) {
      for (const TypingEngineKind& kind : typingEngines()) {
        std::string error;
        made.push_back(kind.make(bundled(c.layout), error));
        ASSERT_TRUE(made.back()) << kind.name << ": " << error;
      }
    }
    const std::vector<TypingTest> tests = readGood(std::string("t: ") + c.presses + " => x\n");
    // The klc and keylayout engines type what they read back as the session types it.
    const char* expected[] = {c.session, c.xkb, c.console, c.session, c.session};
    ASSERT_EQ(made.size(), std::size(expected));
    for (std::size_t engine = 0; engine < made.size(); ++engine) {
      EXPECT_EQ(utf8(made[engine]->type(tests[0].presses)), expected[engine]) << typingEngines()[engine].name;
    }
  }
}

// The kitty key report of a press, as the terminal sends it where the session's flags are in
// force: right Alt pressed around the key for AltGr, Caps Lock as the report's lock bit.
std::string kittyReport(const TypingPress& press, bool capsLock) {
  constexpr long RIGHT_ALT = 57449;
  constexpr int SHIFT = 1, ALT = 2, CAPS = 64;
  const long key = press.key == SPACE_BAR ? ' ' : press.key == KEY_SLOTS - 1 ? '<' : KEY_SLOT_TABLE[press.key].usLower;
  const int mods = (press.shift ? SHIFT : 0) | (capsLock ? CAPS : 0);
  const auto report = [](long code, int modifiers, const char* event) {
    return "\x1b[" + std::to_string(code) + ";" + std::to_string(modifiers + 1) + event + "u";
  };
  if (!press.altGr) return report(key, mods, "");
  return report(RIGHT_ALT, mods | ALT, "") + report(key, mods | ALT, "") + report(RIGHT_ALT, mods, ":3");
}

// The session engine types what typewarp-shell's key filter sends the child for the same keys:
// every key on every level with Caps Lock off and on, and every dead key before every key.
TEST(TypingEngines, SessionTypesAsTheShellsKeyFilter) {
  for (const char* name : {"fr", "cz", "tr", "us-intl"}) {
    SCOPED_TRACE(name);
    const UnicodeLayout layout = bundled(name);
    LayoutSnapshot snapshot;
    kbdFromUnicode(layout, snapshot.header, snapshot.table);
    snapshot.status = STATUS_LOADED | STATUS_REDEFINED;
    snapshot.unicode = layout;
    std::string error;
    const std::unique_ptr<TypingEngine> session = makeSessionEngine(layout, error);
    std::vector<std::vector<TypingPress>> sequences;
    std::vector<TypingPress> deadKeys;
    for (std::size_t key = 0; key <= SPACE_BAR; ++key) {
      for (int level = 0; level < 4; ++level) {
        const TypingPress press{false, key, (level & 1) != 0, (level & 2) != 0};
        sequences.push_back({press});
        sequences.push_back({{true}, press});
        if (key == SPACE_BAR) continue;
        const UnicodeKey& cells = layout.keys[key];
        if (isDeadKeyCell(cells.cells[keyTypeOfPress(cells.capsLock, {press.shift, press.altGr}) - 1]))
          deadKeys.push_back(press);
      }
    }
    for (const TypingPress& dead : deadKeys) {
      for (std::size_t key = 0; key <= SPACE_BAR; ++key) sequences.push_back({dead, {false, key}});
    }
    KeyFilter filter(usBaseTable(), "xterm", Recognition::KITTY);
    filter.setSession("UTF-8", TYPING_COMPOSE_LOCALE);
    for (const std::vector<TypingPress>& presses : sequences) {
      filter.setLayout(snapshot);  // no dead key waits
      bool capsLock = false;
      for (const TypingPress& press : presses) {
        if (press.capsLockToggle)
          capsLock = !capsLock;
        else
          filter.push(kittyReport(press, capsLock));
      }
      std::string typed;
      EXPECT_EQ(filter.translate(typed), FilterEvent::DONE);
      std::string text;
      for (const TypingPress& press : presses) text += pressText(press) + " ";
      EXPECT_EQ(utf8(session->type(presses)), typed) << text;
    }
  }
}

ProcessResult runTool(const std::vector<std::string>& arguments) {
  return runProgram(builtFile("bin/typewarp-layout"), arguments);
}

TEST(TypingTestCommand, ReportsFailuresPerEngineAndExitStatus) {
  TempDir dir;
  const std::string tests = (dir / "fr.tests").string();
  writeFileBytes(tests,
                 "ok: AD11 AD03 => ê\n"
                 "wrong: AD11 AC01 => \\u{22}q\n"
                 "desktop: AD11 AC01 => [xkb]\n");
  const std::string layout = sourceFile("layouts/fr.layout").string();
  const ProcessResult all = runTool({"test", layout, tests});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, tests + ":2: session: expected \"\\u{22}q\" got \"^q\"\n" + "session: 1 of 2 pass\n" + tests +
                         ":2: xkb: expected \"\\u{22}q\" got \"\"\n" + "xkb: 2 of 3 pass\n" + tests +
                         ":2: console: expected \"\\u{22}q\" got \"^q\"\n" + "console: 1 of 2 pass\n" + tests +
                         ":2: klc: expected \"\\u{22}q\" got \"^q\"\n" + "klc: 1 of 2 pass\n" + tests +
                         ":2: keylayout: expected \"\\u{22}q\" got \"^q\"\n" + "keylayout: 1 of 2 pass\n");

  writeFileBytes(tests, "ok: AD11 AD03 => ê\ndesktop: AD11 AC01 => [xkb]\n");
  EXPECT_EQ(runTool({"test", layout, tests}).status, 0);
  const ProcessResult one = runTool({"test", layout, tests, "--engine", "console"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "console: 1 of 1 pass\n");
}

TEST(TypingTestCommand, RefusesBadLinesAndBadEngines) {
  TempDir dir;
  const std::string tests = (dir / "bad.tests").string();
  writeFileBytes(tests, "ok: AD01 => a\nbad: AD99 => a\n# fine\nworse: AD01\n");
  const std::string layout = sourceFile("layouts/us.layout").string();
  const ProcessResult bad = runTool({"test", layout, tests});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, tests + ":2: unknown key 'AD99' (AE01..LSGT as in sources, or SPCE)\n" + tests +
                         ":4: no '=>' before the expected text\ntypewarp-layout: " + tests +
                         ": 2 bad test lines; nothing run\n");
  const ProcessResult engine = runTool({"test", layout, tests, "--engine", "kitty"});
  EXPECT_EQ(engine.status, 1);
  EXPECT_EQ(engine.err, "typewarp-layout: test: --engine takes session|xkb|console|klc|keylayout|all\n");
  EXPECT_EQ(runTool({"test", layout, (dir / "missing.tests").string()}).status, 1);
  // An engine that cannot run fails the run.
  writeFileBytes(tests, "ok: AD01 => a\n");
  const ProcessResult noLoadkeys = runProgram(builtFile("bin/typewarp-layout"),
                                              {"test", layout, tests, "--engine", "console"}, {"PATH=/nonexistent"});
  EXPECT_EQ(noLoadkeys.status, 1);
  EXPECT_EQ(noLoadkeys.out,
            "console: cannot run: loadkeys could not be started (the console engine needs it: Debian package kbd)\n");
}

TEST(HowToType, NamesEveryWayToTypeEachCharacter) {
  const ProcessResult fr = runTool({"how-to-type", "êê€ я", sourceFile("layouts/fr.layout").string()});
  EXPECT_EQ(fr.status, 1);
  EXPECT_EQ(fr.out,
            "ê\tU+00EA\tAD11 AD03\tdead_circumflex then e\n"
            "ê\tU+00EA\tAltGr+AC11 AD03\tdead_circumflex then e\n"
            "€\tU+20AC\tAltGr+AD03\tlevel 3\n"
            "space\tU+0020\tSPCE\tthe space bar\n"
            "я\tU+044F\tnot typed by this layout\n");
  // Without a layout, the default one.
  const ProcessResult standard = runTool({"how-to-type", "ÉA"});
  EXPECT_EQ(standard.status, 0);
  EXPECT_EQ(standard.out,
            "É\tU+00C9\tShift+AltGr+AD03\tlevel 4\n"
            "A\tU+0041\tShift+AC01\tlevel 2\n");
}

// how-to-type's ways, typed by libxkbcommon on the layout's to-xkb output, give the character.
TEST(HowToType, EveryWayTypesItsCharacterOnTheDesktop) {
  const UnicodeLayout layout = bundled("cz");
  const TypingWays ways(layout, TYPING_COMPOSE_LOCALE);
  std::string error;
  const std::unique_ptr<TypingEngine> xkb = makeXkbEngine(layout, error);
  ASSERT_TRUE(xkb) << error;
  for (char32_t c : std::u32string(U"ěščřžýáíéúůĚŠČŘŽÝÁÍÉÚŮďťňĎŤŇ€")) {
    SCOPED_TRACE(encodeUtf8(c));
    ASSERT_FALSE(ways.of(c).empty());
    for (const TypingWay& way : ways.of(c)) EXPECT_EQ(xkb->type(way.presses), std::u32string(1, c)) << way.how;
  }
}

}  // namespace
