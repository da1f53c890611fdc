/*
 * Holds the one console pointer the program shares, and turns code page 850 bytes into Unicode
 * before the virtual writeText and scrollRegion see them.
 */
#include "terminal/console.h"

#include <cstdio>
#include <vector>

#include "layout/command_failure.h"
#include "text/cp850.h"

namespace {
// Not owned: nothing here deletes it, so a console must outlive its installation.
Console* installed = nullptr;
}

Console* installConsole(Console* console) {
  Console* previous = installed;
  installed = console;
  return previous;
}

Console* installedConsole() { return installed; }

Console& currentConsole() {
  if (installed == nullptr) throw CommandFailure{"typewarp: no console installed\n"};
  return *installed;
}

void restoreConsole() {
  if (installed != nullptr) installed->restore();
}

int reportCommandFailure(const CommandFailure& failure) {
  // Buffered output has to leave before the restore changes the terminal's state, and ahead of the
  // message on stderr.
  std::fflush(stdout);
  restoreConsole();
  std::fputs(failure.message.c_str(), stderr);
  std::fflush(stderr);
  return failure.status;
}

void Console::writeCells(const std::uint8_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                         std::uint8_t attribute) {
  std::vector<char32_t> text(chars, chars + count);
  // Each element still holds its widened byte, 0 to 255, so the cast back loses nothing.
  for (char32_t& c : text) c = cp850ToUnicode(static_cast<std::uint8_t>(c));
  writeText(text.data(), count, row, column, attribute);
}

void Console::scrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                       std::uint16_t lines, std::uint8_t fillChar, std::uint8_t fillAttribute) {
  scrollRegion(top, left, bottom, right, lines, cp850ToUnicode(fillChar), fillAttribute);
}
