/// Helpers of the editor benchmarks: a pty of 80 x 25, and a console that forwards to a real
/// backend, keeps a memory copy of the cells and hands the editor its keys from a script.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "terminal/memory_console.h"

constexpr std::uint16_t BENCH_ROWS = 25;
constexpr std::uint16_t BENCH_COLUMNS = 80;

// A pseudo-terminal pair of 80 x 25; the slave side is what the program draws on.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  int master() const { return master_; }
  int slave() const { return slave_; }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  // Closes the slave side, so that reads on the master end.
  void closeSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
};

void writeBytes(int fd, std::string_view bytes);
// Reads exactly count bytes (fewer only when the descriptor ends).
std::size_t readBytes(int fd, std::size_t count);

// A key of the editor's scripts: its PC record and the bytes an xterm sends for it.
struct ScriptKey {
  KeyStroke record;
  std::string_view bytes;
};
extern const ScriptKey KEY_RECORD_RIGHT;
extern const ScriptKey KEY_RECORD_LEFT;
extern const ScriptKey KEY_RECORD_ENTER;
extern const ScriptKey KEY_RECORD_ESC;
extern const ScriptKey KEY_RECORD_DELETE;
extern const ScriptKey KEY_RECORD_NO;      // 'n', No in the save prompt
extern const ScriptKey KEY_RECORD_LETTER;  // 'a', ignored by the key loop

// Forwards every call to the inner backend and mirrors the cells into a memory copy. Each key
// read calls onKey instead, which fills the record (or returns false: no more keys).
class ScriptedConsole : public Console {
 public:
  using KeyHook = std::function<bool(KeyStroke&)>;
  ScriptedConsole(Console& inner, KeyHook onKey) : inner_(inner), onKey_(std::move(onKey)) {}

  bool available() override { return inner_.available(); }
  void writeText(const char32_t* chars, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                 std::uint8_t attribute) override;
  void setCursor(std::uint16_t row, std::uint16_t column) override;
  void getCursor(std::uint16_t& row, std::uint16_t& column) override { inner_.getCursor(row, column); }
  void getSize(std::uint16_t& rows, std::uint16_t& columns) override { inner_.getSize(rows, columns); }
  void scrollRegion(std::uint16_t top, std::uint16_t left, std::uint16_t bottom, std::uint16_t right,
                    std::uint16_t lines, char32_t fill, std::uint8_t fillAttribute) override;
  bool readKey(KeyStroke& key) override { return onKey_(key); }
  void beginFullScreen() override { inner_.beginFullScreen(); }
  void endFullScreen() override { inner_.endFullScreen(); }
  void flush() override { inner_.flush(); }
  void restore() override { inner_.restore(); }

  Console& inner() { return inner_; }
  const MemoryConsole& screen() const { return screen_; }

 private:
  Console& inner_;
  KeyHook onKey_;
  MemoryConsole screen_{BENCH_ROWS, BENCH_COLUMNS};
};

// Copies the layout file into a fresh temporary folder and makes it the current folder, so
// that the editor's title shows the plain file name. Returns that name.
const char* prepareLayoutCopy(const char* layoutFile);
