// The console engine: the layout's to-keymap output given to `loadkeys -u --mktable`, which
// prints the kernel's key tables and accent table as loadkeys would load them; the presses then
// applied to those tables as the kernel's keyboard driver applies them: the plane chosen by Shift
// and AltGr, Caps Lock taking the Shift plane's entry for a letter (of that entry only its low
// byte), a dead key waiting for the next key and the accent table, Unicode entries typed as
// themselves.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "interchange/keymap_export.h"
#include "interchange/typing_engine.h"
#include "layout/key_slots.h"
#include "layout/xkb_session.h"
#include "platform/external_program.h"

namespace {

// The kernel's key table entries (linux/keyboard.h): a type in the high byte (0xF0 and up; below,
// the entry is a Unicode character) and a value in the low byte.
constexpr unsigned TYPE_SHIFT = 8;
constexpr unsigned VALUE_MASK = 0xFF;
constexpr unsigned FIRST_TYPED_ENTRY = 0xF0;
constexpr unsigned KT_LATIN = 0, KT_DEAD = 4, KT_LETTER = 11, KT_DEAD2 = 13;
// The accents of the kernel's dead keys (KT_DEAD), by value.
constexpr std::string_view DEAD_KEY_ACCENTS = "`'^~\",_U.*=cki#o!?+-)(:n;$@";
// The planes by Shift (bit 0) and AltGr (bit 1), as loadkeys names them.
constexpr std::array<const char*, CONSOLE_PLANES> PLANE_NAMES = {"plain_map", "shift_map", "altgr_map",
                                                                 "shift_altgr_map"};
constexpr unsigned SHIFT_PLANE_BIT = 1, ALTGR_PLANE_BIT = 2;
// The space bar keeps the kernel's default entry, which the keymap leaves alone.
constexpr const char* SPACE_BAR_ENTRY = "keycode 57 = space\n";

// "0x" and at most eight hex digits: an accent table entry's result.
constexpr std::size_t RESULT_DIGITS_MAX = 10;

struct Accent {
  char32_t accent;
  char32_t base;
  char32_t result;
};

// A character between quotes as --mktable prints it: itself, \\ \' or an octal escape.
char32_t quotedCharacter(std::string_view text, std::size_t& at) {
  char32_t c = 0;
  if (at >= text.size()) return 0;
  if (text[at] != '\\') return static_cast<unsigned char>(text[at++]);
  if (++at >= text.size()) return 0;
  if (text[at] < '0' || text[at] > '7') return static_cast<unsigned char>(text[at++]);
  while (at < text.size() && text[at] >= '0' && text[at] <= '7') c = c * 8 + static_cast<char32_t>(text[at++] - '0');
  return c;
}

class ConsoleEngine : public TypingEngine {
 public:
  bool start(const UnicodeLayout& layout, std::string& error) {
    XkbSession session;
    const XkbComposeTablePtr compose = session.ok() ? loadComposeTable(session.context()) : nullptr;
    const std::string keymap = writeConsoleKeymap(layout, compose.get()).text + SPACE_BAR_ENTRY;
    const ProgramOutput tables = runProgramWithInput({"loadkeys", "-u", "--mktable", "-"}, keymap);
    if (!tables.ran) {
      error = tables.error + " (the console engine needs it: Debian package kbd)";
      return false;
    }
    if (tables.exitStatus != 0) {
      error = "loadkeys -u --mktable refused the layout's to-keymap output: " + tables.err;
      return false;
    }
    readTables(tables.out);
    return true;
  }

  std::u32string type(const std::vector<TypingPress>& presses) override {
    out_.clear();
    diacr_ = 0;
    capsLock_ = false;
    for (const TypingPress& press : presses) {
      if (press.capsLockToggle) {
        capsLock_ = !capsLock_;
        continue;
      }
      const unsigned keycode = press.key == SPACE_BAR ? KEY_SPACE : slotLinuxKeycode(press.key);
      key(keycode, (press.shift ? SHIFT_PLANE_BIT : 0) | (press.altGr ? ALTGR_PLANE_BIT : 0));
    }
    return out_;
  }

 private:
  void readTables(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::vector<unsigned short>* current = nullptr;
    while (std::getline(lines, line)) {
      if (line.find("[NR_KEYS] = {") != std::string::npos) {
        current = nullptr;
        for (std::size_t plane = 0; plane < CONSOLE_PLANES; ++plane) {
          if (line.find(std::string(" ") + PLANE_NAMES[plane] + "[") != std::string::npos) {
            current = &planes_[plane].emplace();
          }
        }
        continue;
      }
      if (line.rfind("};", 0) == 0) current = nullptr;
      if (current == nullptr) continue;
      std::istringstream entries(line);
      std::string entry;
      while (entries >> entry)
        current->push_back(static_cast<unsigned short>(std::strtoul(entry.c_str(), nullptr, 16)));
    }
    readAccents(text);
  }

  // Entries {'a', 'b', 0x1234} between "accent_table[MAX_DIACR] = {" and "};".
  void readAccents(std::string_view text) {
    const std::size_t start = text.find("accent_table[MAX_DIACR] = {");
    if (start == std::string_view::npos) return;
    const std::size_t end = std::min(text.find("};", start), text.size());
    for (std::size_t at = text.find("{'", start); at < end; at = text.find("{'", at)) {
      at += 2;
      Accent accent{};
      accent.accent = quotedCharacter(text.substr(0, end), at);
      const std::size_t quote = text.find('\'', std::min(text.find(',', at), end));
      if (quote >= end) break;
      at = quote + 1;
      accent.base = quotedCharacter(text.substr(0, end), at);
      at = text.find("0x", at);
      if (at >= end) break;
      accent.result =
          static_cast<char32_t>(std::strtoul(std::string(text.substr(at, RESULT_DIGITS_MAX)).c_str(), nullptr, 16));
      accents_.push_back(accent);
    }
  }

  unsigned short entry(unsigned plane, unsigned keycode) const {
    const std::optional<std::vector<unsigned short>>& map = planes_[plane];
    return map && keycode < map->size() ? (*map)[keycode] : 0;
  }

  // A key pressed with the shift state plane: kbd_keycode.
  void key(unsigned keycode, unsigned plane) {
    if (!planes_[plane]) return;  // no table for this shift state: nothing
    unsigned short keysym = entry(plane, keycode);
    unsigned type = keysym >> TYPE_SHIFT;
    if (type < FIRST_TYPED_ENTRY) {
      unicodeKey(keysym);
      return;
    }
    type -= FIRST_TYPED_ENTRY;
    if (type == KT_LETTER) {
      type = KT_LATIN;
      if (capsLock_ && planes_[plane ^ SHIFT_PLANE_BIT]) keysym = entry(plane ^ SHIFT_PLANE_BIT, keycode);
    }
    const unsigned value = keysym & VALUE_MASK;
    if (type == KT_LATIN) unicodeKey(value);
    if (type == KT_DEAD && value < DEAD_KEY_ACCENTS.size())
      deadKey(static_cast<unsigned char>(DEAD_KEY_ACCENTS[value]));
    if (type == KT_DEAD2) deadKey(value);
  }

  // k_unicode: a character, combined with a waiting dead key.
  void unicodeKey(char32_t c) {
    if (diacr_ != 0) c = combined(c);
    out_ += c;
  }

  // k_deadunicode: a dead key waits, or combines with the one waiting.
  void deadKey(char32_t accent) { diacr_ = diacr_ != 0 ? combined(accent) : accent; }

  // handle_diacr: the accent table's result; the accent alone after space or itself; else the
  // accent is typed and then the character.
  char32_t combined(char32_t c) {
    const char32_t accent = diacr_;
    diacr_ = 0;
    for (const Accent& entry : accents_) {
      if (entry.accent == accent && entry.base == c) return entry.result;
    }
    if (c == U' ' || c == accent) return accent;
    out_ += accent;
    return c;
  }

  std::array<std::optional<std::vector<unsigned short>>, CONSOLE_PLANES> planes_;
  std::vector<Accent> accents_;
  std::u32string out_;
  char32_t diacr_ = 0;
  bool capsLock_ = false;
};

}  // namespace

std::unique_ptr<TypingEngine> makeConsoleEngine(const UnicodeLayout& layout, std::string& error) {
  auto engine = std::make_unique<ConsoleEngine>();
  if (!engine->start(layout, error)) return nullptr;
  return engine;
}
