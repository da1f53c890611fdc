/*
 * Passes the Vio and Kbd calls on to the one installed ConsoleBackend. The services that return an
 * APIRET fetch it through currentConsole, which aborts when none is installed, and return an error
 * code when it is not available. So installConsole must come before them, while VioRestore may be
 * called at any time. Code page 850 bytes become Unicode here, so backends draw characters only.
 */
#include "platform/vio.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/cp850.h"

namespace {
// Not owned: whoever installs a backend keeps it alive until another pointer is installed.
ConsoleBackend* backend = nullptr;
}

// Null is accepted and leaves no console installed. ScopedConsole puts back the pointer returned
// here, so nested scopes must end in reverse order.
ConsoleBackend* installConsole(ConsoleBackend* next) {
  ConsoleBackend* previous = backend;
  backend = next;
  return previous;
}

void ConsoleBackend::writeCells(const BYTE* chars, USHORT count, USHORT row, USHORT column, BYTE attribute) {
  std::vector<char32_t> text(chars, chars + count);
  // The cast loses nothing: each element still holds the byte it was widened from, 0 to 255.
  for (char32_t& c : text) c = cp850ToUnicode(static_cast<BYTE>(c));
  writeText(text.data(), count, row, column, attribute);
}

void ConsoleBackend::scrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, BYTE fillChar,
                              BYTE fillAttribute) {
  scrollRegion(top, left, bottom, right, lines, cp850ToUnicode(fillChar), fillAttribute);
}

ConsoleBackend* installedConsole() { return backend; }

ConsoleBackend& currentConsole() {
  if (backend == nullptr) {
    std::fputs("typewarp: no console installed\n", stderr);
    std::abort();
  }
  return *backend;
}

APIRET VioWrtCharStrAtt(const char* chars, USHORT count, USHORT row, USHORT column, const BYTE* attribute, HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  // Read as unsigned bytes, so that 0x80 and above are not sign-extended when widened.
  console.writeCells(reinterpret_cast<const BYTE*>(chars), count, row, column, *attribute);
  return NO_ERROR;
}

APIRET VioWrtUnicodeStrAtt(const char32_t* chars, USHORT count, USHORT row, USHORT column, const BYTE* attribute,
                           HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.writeText(chars, count, row, column, *attribute);
  return NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT column, HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.setCursor(row, column);
  return NO_ERROR;
}

APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.getCursor(*row, *column);
  return NO_ERROR;
}

APIRET VioGetMode(VIOMODEINFO* mode, HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  // Only row and col are filled; the other fields stay as the caller left them.
  console.getSize(mode->row, mode->col);
  return NO_ERROR;
}

APIRET VioScrollUp(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, const BYTE* fillCell, HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  // The fill cell is two bytes, the character and then its attribute.
  console.scrollUp(top, left, bottom, right, lines, fillCell[0], fillCell[1]);
  return NO_ERROR;
}

APIRET KbdUnicodeCharIn(KBDKEYINFO* key, USHORT, HKBD) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_KBD_NO_INPUT;
  // Pending output is sent before the wait, so that the user sees the screen the key answers.
  console.flush();
  if (!console.readKey(*key)) return ERROR_KBD_NO_INPUT;
  return NO_ERROR;
}

APIRET KbdCharIn(KBDKEYINFO* key, USHORT wait, HKBD handle) {
  for (;;) {
    const APIRET result = KbdUnicodeCharIn(key, wait, handle);
    // A key with chChar and chScan both 0 is dropped and the next one awaited. An error ends the
    // loop too, so closed input cannot keep it turning.
    if (result != NO_ERROR || hasPcRecord(*key)) return result;
  }
}

APIRET VioFlush(HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.flush();
  return NO_ERROR;
}

APIRET VioBeginFullScreen(HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.beginFullScreen();
  return NO_ERROR;
}

APIRET VioEndFullScreen(HVIO) {
  ConsoleBackend& console = currentConsole();
  if (!console.available()) return ERROR_VIO_INVALID_HANDLE;
  console.endFullScreen();
  return NO_ERROR;
}

bool VioShowsStandardOutput(HVIO) {
  ConsoleBackend& console = currentConsole();
  return console.available() && console.showsStandardOutput();
}

void VioRestore() {
  // Tests the pointer itself, since currentConsole would abort when nothing is installed.
  if (backend != nullptr) backend->restore();
}
