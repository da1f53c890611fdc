/// Typing engines: each types a test's presses through one place a layout goes (typewarp-shell's
/// translation, libxkbcommon, the Linux console's tables) and returns the text that results. An
/// engine is one row of typingEngines() and a file of its own.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "interchange/typing_test.h"
#include "layout/unicode_layout.h"

// The locale whose Compose table every engine's dead keys go through (typewarp-shell falls back
// to it; to-keymap takes its compose lines from it).
constexpr const char* TYPING_COMPOSE_LOCALE = "en_US.UTF-8";

class TypingEngine {
 public:
  virtual ~TypingEngine() = default;
  // The text the presses type, from a fresh start: Caps Lock off, no dead key waiting.
  virtual std::u32string type(const std::vector<TypingPress>& presses) = 0;
};

struct TypingEngineKind {
  const char* name;
  // The engine for a layout; null with error saying why it cannot run.
  std::unique_ptr<TypingEngine> (*make)(const UnicodeLayout& layout, std::string& error);
};

// typewarp-shell's translation: levels and dead keys as the relay types them.
std::unique_ptr<TypingEngine> makeSessionEngine(const UnicodeLayout& layout, std::string& error);
// to-xkb's symbols compiled by libxkbcommon, typed through xkb_state and its compose module.
std::unique_ptr<TypingEngine> makeXkbEngine(const UnicodeLayout& layout, std::string& error);
// to-keymap's keymap as `loadkeys -u --mktable` makes it the kernel's tables, applied as the
// kernel's keyboard driver applies them.
std::unique_ptr<TypingEngine> makeConsoleEngine(const UnicodeLayout& layout, std::string& error);
// to-klc and to-keylayout read back by from-klc and from-keylayout, then typed as the session types.
std::unique_ptr<TypingEngine> makeKlcEngine(const UnicodeLayout& layout, std::string& error);
std::unique_ptr<TypingEngine> makeKeylayoutEngine(const UnicodeLayout& layout, std::string& error);

// Every engine, in the order reports list them.
const std::vector<TypingEngineKind>& typingEngines();
std::vector<std::string> typingEngineNames();

// What one engine made of a test file.
struct EngineReport {
  std::string engine;
  std::string error;  // why it could not run; empty when it ran
  std::size_t passed = 0;
  std::size_t run = 0;
  std::vector<std::string> failures;  // FILE:LINE: ENGINE: expected "..." got "..."
};

// Runs every test through each engine named (a test limited to some engines only through
// those); label is the test file's name in the failures.
std::vector<EngineReport> runTypingTests(const std::string& label, const UnicodeLayout& layout,
                                         const std::vector<TypingTest>& tests, const std::vector<std::string>& engines);
