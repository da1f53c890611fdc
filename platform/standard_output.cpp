// Standard output checked at the end of a program.
#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool standardOutputWritten(const char* program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return true;
  // A write that failed before, with nothing left to flush, leaves no reason behind.
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", program, error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return false;
}
