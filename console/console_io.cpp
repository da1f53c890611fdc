#include "console/console_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vio.h"

void writeAt(const char* text, USHORT row, USHORT column, BYTE attribute) {
  VioWrtCharStrAtt(text, static_cast<USHORT>(std::strlen(text)), row, column, &attribute, 0);
}

void printAt(USHORT row, USHORT column, BYTE attribute, const char* format, ...) {
  char buffer[PRINT_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  writeAt(buffer, row, column, attribute);
}

int keyCodeOf(const KBDKEYINFO& key) {
  if (key.chChar == 0x00 || key.chChar == 0xE0) return key.chScan << 8;
  return key.chChar;
}

int readKey() {
  KBDKEYINFO key;
  KbdCharIn(&key, IO_WAIT, 0);
  return keyCodeOf(key);
}
