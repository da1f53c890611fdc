/*
 * Gives the benchmarks a pty pair with plain byte transfer, a console that draws everything twice,
 * and a private layout copy to edit. Drawing calls reach the inner console first, then the memory
 * copy with the same arguments, which keeps the two in step. The folder name is shared by
 * prepareLayoutCopy and its exit handler, and its template is used up by the first call, so a
 * process can prepare only one copy.
 */
#include "bench_console.h"

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

PtyPair::PtyPair() {
  winsize size{};
  size.ws_row = BENCH_ROWS;
  size.ws_col = BENCH_COLUMNS;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
}

PtyPair::~PtyPair() {
  closeSlave();
  if (master_ >= 0) close(master_);
}

void PtyPair::closeSlave() {
  if (slave_ >= 0) close(slave_);
  // Marks the slave as closed, so the destructor's later call does not close a descriptor number
  // that has since been reused.
  slave_ = -1;
}

void writeBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Discards the data and returns only the total: a count of 10000 takes reads of at most 4096, 4096
// and 1808 bytes.
std::size_t readBytes(int fd, std::size_t count) {
  char buffer[4096];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t want = std::min(count - done, sizeof buffer);
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

namespace {
constexpr KeyStroke keyRecord(std::uint8_t ch, std::uint8_t scan) {
  KeyStroke key;
  key.charByte = ch;
  key.scan = scan;
  return key;
}
}  // namespace

const ScriptKey KEY_RECORD_RIGHT{keyRecord(0xE0, 0x4D), "\x1b[C"};
const ScriptKey KEY_RECORD_LEFT{keyRecord(0xE0, 0x4B), "\x1b[D"};
const ScriptKey KEY_RECORD_ENTER{keyRecord(0x0D, 0x1C), "\r"};
const ScriptKey KEY_RECORD_ESC{keyRecord(0x1B, 0x01), "\x1b"};
const ScriptKey KEY_RECORD_DELETE{keyRecord(0xE0, 0x53), "\x1b[3~"};
const ScriptKey KEY_RECORD_NO{keyRecord('n', 0x31), "n"};
const ScriptKey KEY_RECORD_LETTER{keyRecord('a', 0x1E), "a"};

void ScriptedConsole::writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                                std::uint8_t attribute) {
  inner_.writeText(chars, count, row, column, attribute);
  screen_.writeText(chars, count, row, column, attribute);
}

void ScriptedConsole::setCursor(std::uint16_t row, std::uint16_t column) {
  inner_.setCursor(row, column);
  screen_.setCursor(row, column);
}

void ScriptedConsole::scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                                   std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) {
  inner_.scrollRegion(top, left, bottom, right, lines, fill, fillAttribute);
  screen_.scrollRegion(top, left, bottom, right, lines, fill, fillAttribute);
}

namespace {
// A writable array, because mkdtemp replaces the Xs in place.
char copyFolder[] = "/tmp/typewarp-bench-XXXXXX";
void removeLayoutCopy() {
  std::error_code ignored;
  std::filesystem::remove_all(copyFolder, ignored);
}
}  // namespace

const char* prepareLayoutCopy(const char* layoutFile) {
  namespace fs = std::filesystem;
  static const char* const NAME = "TYPEWARP.KBD";
  std::error_code error;
  if (mkdtemp(copyFolder) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  // Registered once the folder exists and before the copy, so the exit below removes it too.
  std::atexit(removeLayoutCopy);
  // The copy comes before chdir because layoutFile may be relative to the old current folder.
  if (!fs::copy_file(layoutFile, fs::path(copyFolder) / NAME, error) || chdir(copyFolder) != 0) {
    std::fprintf(stderr, "cannot copy %s into %s\n", layoutFile, copyFolder);
    std::exit(1);
  }
  return NAME;
}
