/// The console the editor and /View draw on and read keys from: one interface, two
/// implementations (the terminal console for the program, the memory console for tests), the
/// one installed at start-up reached directly by console/ and editor/.
#pragma once
#include <cstdint>

#include "layout/layout_record.h"

// A key as a PC keyboard gives it (DESIGN's key record table): the code page 850 character byte
// (0x00 or 0xE0 for keys without one), the scan code, the shift state (STATE_* bits of
// layout/layout_record.h) and the typed character in Unicode (0 for a key without one).
struct KeyStroke {
  std::uint8_t charByte = 0;
  std::uint8_t scan = 0;
  std::uint16_t shiftState = 0;
  char32_t character = 0;
};

// Whether a key has a PC record: a character outside code page 850 has none (charByte and scan
// both 0) and only reaches readers of any character.
constexpr bool hasPcRecord(const KeyStroke& key) { return key.charByte != 0 || key.scan != 0; }

// What a console offers. Coordinates count from 0 at the top left. A cell holds one Unicode
// scalar value; code page 850 bytes become characters as they enter (writeCells, scrollUp), each
// byte as cp850ToUnicode gives it, so a cell tells 0x14 from 0xF4 and 0x00 from 0x20 and 0xFF.
class Console {
 public:
  virtual ~Console() = default;
  // False when there is no console to draw on (no terminal).
  virtual bool available() = 0;
  // Code page 850 bytes, each turned into its character.
  void writeCells(const std::uint8_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                  std::uint8_t attribute);
  virtual void writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                         std::uint8_t attribute) = 0;
  virtual void setCursor(std::uint16_t row, std::uint16_t column) = 0;
  virtual void getCursor(std::uint16_t& row, std::uint16_t& column) = 0;
  virtual void getSize(std::uint16_t& rows, std::uint16_t& columns) = 0;
  void scrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right, std::uint16_t lines,
                std::uint8_t fillChar, std::uint8_t fillAttribute);
  virtual void scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                            std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) = 0;
  // Waits for one key. False when no key can come any more (input closed).
  virtual bool readKey(KeyStroke& key) = 0;
  // Enter or leave the full-screen mode (the alternate screen on a terminal).
  virtual void beginFullScreen() {}
  virtual void endFullScreen() {}
  // Send what is pending to the screen.
  virtual void flush() {}
  // Put the terminal back as it was found; safe to call more than once.
  virtual void restore() {}
  // Whether standard output goes to this console, so that text printed there and cells written
  // here meet on one screen (a memory console stands for that screen).
  virtual bool showsStandardOutput() { return true; }
};

// Installs the console that console/ and editor/ use; returns the previous one.
Console* installConsole(Console* console);
// The installed console; a program that draws without one is a programming error, which ends
// the command with CommandFailure like any other failure below the programs' main.
Console& currentConsole();
// The installed console, or nullptr when none is.
Console* installedConsole();
// Puts the installed console back as it was found, so that a message after it is seen; nothing
// when none is installed.
void restoreConsole();

struct CommandFailure;
// How a program ends a command that failed (layout/command_failure.h): standard output flushed,
// the installed console put back so that the message is seen, the message on standard error.
// Returns the exit status.
int reportCommandFailure(const CommandFailure& failure);

// Installs a console for the object's lifetime and puts the previous one back, however the scope
// is left.
class ScopedConsole {
 public:
  explicit ScopedConsole(Console* console) : previous_(installConsole(console)) {}
  ~ScopedConsole() { installConsole(previous_); }
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  Console* previous_;
};
