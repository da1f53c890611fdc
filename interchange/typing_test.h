/// Typing tests: a file of "press these keys, expect this text" lines, read, then replayed
/// through typing engines (typewarp-shell's translation, XKB, the console, ...), each judged
/// against the expected text. The notation is in docs/TYPING-TESTS.md.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "layout/key_levels.h"
#include "layout/layout_record.h"

// The space bar, a key beside the 48 slots.
constexpr std::size_t SPACE_BAR = KEY_SLOTS;

// One press: a key (a slot, or SPACE_BAR) with Shift and the layout's Alt level (AltGr) held, or
// Caps Lock, which toggles.
struct TypingPress {
  bool capsLockToggle = false;
  std::size_t key = 0;
  bool shift = false;
  bool altGr = false;
};

struct TypingTest {
  std::size_t line = 0;
  std::string name;
  std::vector<TypingPress> presses;
  std::u32string expected;
  std::vector<std::string> engines;  // the engines it is limited to; empty: every engine
};

struct TypingTestError {
  std::size_t line;
  std::string message;
};

// Reads a test file; engineNames are the names a line may be limited to. Every bad line is
// listed in errors (and left out of tests).
void readTypingTests(std::string_view text, const std::vector<std::string>& engineNames, std::vector<TypingTest>& tests,
                     std::vector<TypingTestError>& errors);

// A press as a test file writes it ("Shift+AltGr+AD03", "SPCE", "Caps").
std::string pressText(const TypingPress& press);
// Text as a report quotes it: printable characters as themselves, \ as \\, " and the rest as
// \u{XXXX}.
std::string quotedTypingText(const std::u32string& text);
