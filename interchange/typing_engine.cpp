/*
 * Holds the table of engines and runs tests through those asked for. runTypingTests makes an
 * engine for the layout, types the tests with it and compares the text with what was expected;
 * reports follow the table's order, not the caller's.
 */
#include "interchange/typing_engine.h"

#include <algorithm>

const std::vector<TypingEngineKind>& typingEngines() {
  static const std::vector<TypingEngineKind> ENGINES = {
      {"session", makeSessionEngine},     {"xkb", makeXkbEngine},
      {"console", makeConsoleEngine},     {"klc", makeKlcEngine},
      {"keylayout", makeKeylayoutEngine},
  };
  return ENGINES;
}

std::vector<std::string> typingEngineNames() {
  std::vector<std::string> names;
  for (const TypingEngineKind& kind : typingEngines()) names.emplace_back(kind.name);
  return names;
}

std::vector<EngineReport> runTypingTests(const std::string& label, const UnicodeLayout& layout,
                                         const std::vector<TypingTest>& tests,
                                         const std::vector<std::string>& engines) {
  std::vector<EngineReport> reports;
  for (const TypingEngineKind& kind : typingEngines()) {
    // A name in engines that the table lacks is passed over without a report.
    if (std::find(engines.begin(), engines.end(), kind.name) == engines.end()) continue;
    EngineReport& report = reports.emplace_back();
    report.engine = kind.name;
    const std::unique_ptr<TypingEngine> engine = kind.make(layout, report.error);
    if (!engine) continue;
    // One engine types all its tests in turn, which is why type() has to start fresh at each call.
    for (const TypingTest& test : tests) {
      if (!test.engines.empty() && std::find(test.engines.begin(), test.engines.end(), kind.name) == test.engines.end())
        continue;
      // Counted after the engine filter, so a test meant for other engines is neither run nor
      // failed here.
      ++report.run;
      const std::u32string got = engine->type(test.presses);
      if (got == test.expected) {
        ++report.passed;
        continue;
      }
      report.failures.push_back(label + ":" + std::to_string(test.line) + ": " + kind.name + ": expected " +
                                quotedTypingText(test.expected) + " got " + quotedTypingText(got));
    }
  }
  return reports;
}
