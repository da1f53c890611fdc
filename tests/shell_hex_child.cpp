// A child for typewarp-shell's tests: puts its terminal in raw mode, turns on bracketed paste
// (unless its second argument is "--no-paste"), and appends the bytes of each read, in hex, as
// one line to the file named by its first argument. Ctrl+D (0x04) alone ends it.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  termios mode{};
  tcgetattr(0, &mode);
  cfmakeraw(&mode);
  tcsetattr(0, TCSANOW, &mode);
  std::FILE* log = std::fopen(argv[1], "a");
  if (log == nullptr) return 2;
  const bool paste = argc < 3 || std::strcmp(argv[2], "--no-paste") != 0;
  const char* ready = paste ? "\x1b[?2004hready\r\n" : "ready\r\n";
  [[maybe_unused]] ssize_t ignored = write(1, ready, std::strlen(ready));
  unsigned char buffer[4096];
  for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;) {
    if (n == 1 && buffer[0] == 0x04) break;
    for (ssize_t i = 0; i < n; ++i) std::fprintf(log, "%02x", buffer[i]);
    std::fputc('\n', log);
    std::fflush(log);
  }
  return 0;
}
