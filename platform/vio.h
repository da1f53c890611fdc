/// The OS/2 video and keyboard services (Vio*, KbdCharIn) over one console interface.
/// A backend is installed at start-up: the terminal one for the program, the memory one for tests.
#pragma once
#include "platform/os2types.h"

// Key record filled by KbdCharIn, as on a PC.
struct KBDKEYINFO {
  UCHAR chChar = 0;  // character byte (code page 850), 0x00 or 0xE0 for keys without one
  UCHAR chScan = 0;  // scan code
  UCHAR fbStatus = 0;
  UCHAR bNlsShift = 0;
  USHORT fsState = 0;  // shift state, KBDSTF_* bits
  ULONG time = 0;
  char32_t character = 0;  // the typed character in Unicode, any character (0: a key without one)
};

// Whether a record is a PC key record: a character outside code page 850 has none (chChar and
// chScan both 0) and only reaches KbdUnicodeCharIn.
constexpr bool hasPcRecord(const KBDKEYINFO& key) { return key.chChar != 0 || key.chScan != 0; }

constexpr USHORT KBDSTF_RIGHTSHIFT = 0x0001;
constexpr USHORT KBDSTF_LEFTSHIFT = 0x0002;
constexpr USHORT KBDSTF_CONTROL = 0x0004;
constexpr USHORT KBDSTF_ALT = 0x0008;

constexpr USHORT IO_WAIT = 0;

struct VIOMODEINFO {
  USHORT cb = sizeof(VIOMODEINFO);  // the caller sets this to the record's size
  UCHAR fbType = 0;
  UCHAR color = 0;
  USHORT col = 0;  // text columns
  USHORT row = 0;  // text rows
};

// What a console must offer. Coordinates count from 0 at the top left. A cell holds one Unicode
// scalar value; code page 850 bytes become characters as they enter (writeCells, scrollUp), each
// byte as cp850ToUnicode gives it, so a cell tells 0x14 from 0xF4 and 0x00 from 0x20 and 0xFF.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // False when there is no console to draw on (no terminal).
  virtual bool available() = 0;
  // Code page 850 bytes, each turned into its character.
  void writeCells(const BYTE* chars, USHORT count, USHORT row, USHORT column, BYTE attribute);
  virtual void writeText(const char32_t* chars, USHORT count, USHORT row, USHORT column, BYTE attribute) = 0;
  virtual void setCursor(USHORT row, USHORT column) = 0;
  virtual void getCursor(USHORT& row, USHORT& column) = 0;
  virtual void getSize(USHORT& rows, USHORT& columns) = 0;
  void scrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, BYTE fillChar, BYTE fillAttribute);
  virtual void scrollRegion(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, char32_t fill,
                            BYTE fillAttribute) = 0;
  // Waits for one key. False when no key can come any more (input closed).
  virtual bool readKey(KBDKEYINFO& key) = 0;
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

// Installs the backend that the services below use; returns the previous one.
ConsoleBackend* installConsole(ConsoleBackend* backend);
ConsoleBackend& currentConsole();
// The installed backend, or nullptr when none is.
ConsoleBackend* installedConsole();

// Installs a backend for the object's lifetime and puts the previous one back, however the
// scope is left.
class ScopedConsole {
 public:
  explicit ScopedConsole(ConsoleBackend* backend) : previous_(installConsole(backend)) {}
  ~ScopedConsole() { installConsole(previous_); }
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  ConsoleBackend* previous_;
};

APIRET VioWrtCharStrAtt(const char* chars, USHORT count, USHORT row, USHORT column, const BYTE* attribute, HVIO handle);
// Unicode text: one scalar value per cell.
APIRET VioWrtUnicodeStrAtt(const char32_t* chars, USHORT count, USHORT row, USHORT column, const BYTE* attribute,
                           HVIO handle);
APIRET VioSetCurPos(USHORT row, USHORT column, HVIO handle);
APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO handle);
APIRET VioGetMode(VIOMODEINFO* mode, HVIO handle);
APIRET VioScrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, const BYTE* fillCell,
                   HVIO handle);
// The next PC key record; characters outside code page 850 are passed over.
APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD handle);
// The next key, a character outside code page 850 included (its record has only `character`).
APIRET KbdUnicodeCharIn(KBDKEYINFO* key, USHORT wait, HKBD handle);
// Sends what is pending to the screen.
APIRET VioFlush(HVIO handle);
// Enters or leaves the full-screen mode (the alternate screen on a terminal).
APIRET VioBeginFullScreen(HVIO handle);
APIRET VioEndFullScreen(HVIO handle);
// Whether there is a console and standard output is shown on it (not redirected elsewhere).
bool VioShowsStandardOutput(HVIO handle);
// Puts the console back as it was found, so that a message after it is seen; nothing when no
// console is installed. Safe to call more than once.
void VioRestore();
