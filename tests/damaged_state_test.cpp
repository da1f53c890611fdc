// A resident state holding a Unicode layout, damaged byte by byte in its later keys and checksum, with
// the checksum made right again so that the damage reaches the readers: every reader of the state
// (the library, /View's picture, typewarp-shell's key filter, the prompt's indicator) either sees
// nothing loaded or a layout it can use whole. Run under the sanitizers, any read out of bounds or
// undefined step fails the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/view.h"
#include "layout/layout_source.h"
#include "layout/unicode_resident.h"
#include "resident/state_file.h"
#include "resident/typewarp_resident.h"
#include "shell/indicator.h"
#include "shell/translate.h"
#include "support/test_support.h"
#include "unicode_layout_fixture.h"

namespace fs = std::filesystem;

namespace {

// The first byte damaged: the keys from AD03 on (slot 14), where the dead keys, the wide
// characters and the combining marks of the fixture lie, and the checksum.
constexpr std::size_t FIRST_DAMAGED = STATE_UNICODE_OFFSET + UNICODE_KEYS_OFFSET + 14 * UNICODE_KEY_SIZE;
static_assert(FIRST_DAMAGED == 826 && STATE_UNICODE_FILE_SIZE == 1442);

// The checksum field (FNV-1a of the bytes before it) made right for the bytes.
std::string withChecksum(std::string bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>(hash >> (8 * i));
  return bytes;
}

// The state file that loading the fixture's layout stores.
std::string goodStateFile() {
  UnicodeLayout layout;
  SourceError error;
  EXPECT_TRUE(readLayoutSource(unicodeSource(), layout, error)) << error.message;
  LayoutHeader header;
  KeyTable table;
  kbdFromUnicode(layout, header, table);
  return withChecksum(std::string("TWRS", 4)                                                // magic
                      + std::string("\x02\x00\x00\x00", 4)                                  // format 2
                      + std::string("\x03\x00\x00\x00", 4)                                  // loaded, redefined
                      + std::string(reinterpret_cast<const char*>(&header), sizeof header)  // V1
                      + std::string(reinterpret_cast<const char*>(&table), sizeof table)    // V2
                      + unicodeLayoutBytes(layout) + std::string(4, '\0'));
}

// The bytes with one changed; outside the checksum field, the checksum made right again.
std::string damaged(std::string bytes, std::size_t offset, unsigned char value) {
  bytes[offset] = static_cast<char>(value);
  return offset < STATE_UNICODE_CHECKSUM_OFFSET ? withChecksum(bytes) : bytes;
}

// What a terminal on a US keyboard sends for every typing key at every level (Alt as ESC
// prefix), each key twice so that a dead key has a key to compose with.
std::string everyKeyTwice() {
  const std::string keys =
      "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
  std::string bytes;
  for (const char key : keys) bytes += std::string(2, key) + "\x1b" + key + "\x1b" + key + " ";
  return bytes;
}

class DamagedUnicodeState : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    fs::create_directories(dir_ / "typewarp");
  }
  void TearDown() override {
    if (oldRuntime_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }
  }
  void store(const std::string& bytes) { writeFileBytes(dir_ / "typewarp" / "state", bytes); }

  TempDir dir_;
  std::string oldRuntime_;
};

TEST_F(DamagedUnicodeState, EveryByteValuePastTheFirstKeysIsReadAsNothingOrAsAWholeLayout) {
  const std::string good = goodStateFile();
  ASSERT_EQ(good.size(), STATE_UNICODE_FILE_SIZE);
  KeyFilter filter(usBaseTable(), "xterm");
  const std::string keys = everyKeyTwice();
  ScopedMemoryConsole console;
  // By default the values at a cell's edges (the dead key flag, U+10FFFF, surrogates, the top
  // bit); TYPEWARP_STATE_SWEEP_ALL=1 tries all 256 at every offset.
  std::vector<unsigned> values = {0x00, 0x01, 0x10, 0x11, 0x40, 0x7F, 0x80, 0xD8, 0xFF};
  if (std::getenv("TYPEWARP_STATE_SWEEP_ALL") != nullptr) {
    values.resize(256);
    for (unsigned value = 0; value < 256; ++value) values[value] = value;
  }
  std::size_t loaded = 0;
  std::size_t refused = 0;
  for (std::size_t offset = FIRST_DAMAGED; offset < good.size(); ++offset) {
    for (const unsigned value : values) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " value " + std::to_string(value));
      store(damaged(good, offset, static_cast<unsigned char>(value)));
      const std::uint32_t status = F3(0);
      const auto& header = *reinterpret_cast<const LayoutHeader*>(V1);
      const auto& table = *reinterpret_cast<const KeyTable*>(V2);
      UnicodeLayout stored;
      if (status == 0) {
        ++refused;
        ASSERT_FALSE(storedUnicodeLayout(stored));
        continue;
      }
      ++loaded;
      ASSERT_EQ(status, STATUS_LOADED | STATUS_REDEFINED);
      LayoutSnapshot snapshot;
      snapshot.header = header;
      snapshot.table = table;
      snapshot.status = status;
      snapshot.unicode = residentUnicodeLayout(header, table);
      filter.setLayout(snapshot);
      filter.push(keys);
      std::string out;
      while (filter.translate(out) == FilterEvent::SWITCH_KEY) {
      }
      filter.flush(out);
      EXPECT_FALSE(indicatorText(status, header, "").empty());
      console->setCursor(0, 0);
      StdoutCapture captured;
      WorkingLayout copies;
      LayoutView view(copies);
      EXPECT_TRUE(showUnicodeLayout(view, header, table, *snapshot.unicode));
      EXPECT_NE(captured.text().find("Layout"), std::string::npos);
    }
  }
  // Both ways were taken: the sweep reached the readers of a layout, not only the refusal.
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(refused, 0u);
  std::printf("%zu damaged states loaded whole, %zu read as nothing loaded\n", loaded, refused);
}

}  // namespace
