/*
 * Passes drawing and key requests to the installed console, which is looked up and tested again on
 * each call, so no console pointer is kept between calls. Without an available one, drawing is
 * skipped and the key strokes report false. Formatted text goes out through writeAt, while readKey
 * takes its stroke through readKeyStroke and readAnyKeyStroke, which flushes before it reads.
 */
#include "console/console_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The installed console when it can be drawn on, else nullptr.
Console* availableConsole() {
  Console& console = currentConsole();
  return console.available() ? &console : nullptr;
}

}  // namespace

void writeAt(const char* text, std::uint16_t row, std::uint16_t column, std::uint8_t attribute) {
  if (Console* console = availableConsole()) {
    console->writeCells(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint16_t>(std::strlen(text)), row,
                        column, attribute);
  }
}

void printAt(std::uint16_t row, std::uint16_t column, std::uint8_t attribute, const char* format, ...) {
  char buffer[PRINT_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  // Longer output is cut to 254 bytes and still ends in NUL, which writeAt's strlen relies on.
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  writeAt(buffer, row, column, attribute);
}

int keyCodeOf(const KeyStroke& key) {
  // Both lead bytes mark a key without a character: scan 0x48 becomes 0x4800, CONSOLE_KEY_UP,
  // above any single-byte code.
  if (key.charByte == 0x00 || key.charByte == 0xE0) return key.scan << 8;
  return key.charByte;
}

void writeCharacterAt(char32_t c, std::uint16_t row, std::uint16_t column, std::uint8_t attribute) {
  if (Console* console = availableConsole()) console->writeText(&c, 1, row, column, attribute);
}

void moveCursor(std::uint16_t row, std::uint16_t column) {
  if (Console* console = availableConsole()) console->setCursor(row, column);
}

bool readAnyKeyStroke(KeyStroke& key) {
  Console* console = availableConsole();
  if (console == nullptr) return false;
  console->flush();
  return console->readKey(key);
}

bool readKeyStroke(KeyStroke& key) {
  while (readAnyKeyStroke(key)) {
    if (hasPcRecord(key)) return true;
  }
  return false;
}

int readKey() {
  KeyStroke key;
  readKeyStroke(key);
  return keyCodeOf(key);
}

bool consoleShowsStandardOutput() {
  Console* console = availableConsole();
  return console != nullptr && console->showsStandardOutput();
}
