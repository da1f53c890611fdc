// Editor soak: long runs of random key records, biased to the keys the editor acts on, typed into
// whole editing sessions on the memory console. A small model of the editor, written from its
// documented behaviour and sharing no code with it, predicts every byte; the editor's state is
// compared with it after every key, and each saved file with the model's bytes.
//
// TYPEWARP_SOAK_KEYS sets the number of keys (default 100000), TYPEWARP_SOAK_SEED the seed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/char_names.h"
#include "console/picture.h"
#include "editor/editor.h"
#include "layout/layout_record.h"
#include "layout/layout_source.h"
#include "layout/unicode_resident.h"
#include "support/test_support.h"
#include "terminal/memory_console.h"
#include "text/cp850.h"
#include "unicode_layout_fixture.h"

namespace {

// The header is all that stands before the key table, so its size is the table's offset. check()
// adds it to a table index to find the same byte in the model's file image.
constexpr std::size_t HEADER_SIZE = FILE_KEY_TABLE;
// The 48 key records of 6 bytes take 288 of these bytes, which leaves 18 for everything else.
constexpr std::size_t FILE_SIZE = 306;
constexpr std::size_t SLOTS = 48;
constexpr std::size_t NAME_CHARS = 14;
constexpr std::size_t ALTUPPER_AT = FILE_ALTUPPER;
constexpr std::size_t SHIFTS_AT = FILE_SWITCH_SHIFTS;
constexpr std::size_t SCAN_AT = FILE_SWITCH_SCAN;
// A record holds an opaque byte, then the CapsLock byte, then four characters, one for each
// KeyType from 1 to 4.
constexpr std::size_t recordAt(std::size_t slot) { return fileKeyOffset(slot); }

unsigned long environmentNumber(const char* name, unsigned long fallback) {
  // Unset and empty both give the fallback. Text that does not start with a number reads as 0, and
  // a target of 0 keys runs no session.
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// ---- The model -------------------------------------------------------------------------------

// Picture position to slot: the digit row starts with the grave key and ends with backslash, the
// bottom row starts with the 102-key extra key.
std::size_t slotOf(std::size_t p) {
  // Positions count along the picture's rows: 0 to 13, 14 to 25, 26 to 36 and 37 to 47. The keys
  // at 0, 13 and 37 have slots out of line, so the ranges between them shift by one or two. Each
  // slot from 0 to 47 comes up exactly once: position 14 gives 12, 36 gives 34, and 38 gives 37.
  if (p == 0) return 35;
  if (p <= 12) return p - 1;
  if (p == 13) return 36;
  if (p <= 36) return p - 2;
  if (p == 37) return 47;
  return p - 1;
}

std::size_t positionUp(std::size_t p) {
  // The rows differ in length, so Up and Down do not undo each other at the row ends. Up from 14
  // gives 1 and Down from 1 gives 14, but Down from 0 gives 14 too. The top row stays where it is.
  if (p <= 13) return p;
  if (p <= 24) return p - 13;
  if (p == 25) return 12;
  if (p <= 35) return p - 12;
  if (p == 36) return 24;
  if (p == 37) return 26;
  return p - 12;
}

std::size_t positionDown(std::size_t p) {
  // Both ends of the digit row lead to a key that a neighbour also reaches: 0 and 1 go to 14, 12
  // and 13 go to 25. The bottom row, from 37 on, stays where it is.
  if (p == 0) return 14;
  if (p <= 12) return p + 13;
  if (p == 13) return 25;
  if (p <= 24) return p + 12;
  if (p == 25) return 36;
  if (p <= 35) return p + 12;
  if (p == 36) return 47;
  return p;
}

// Folds a record into one number. Extended keys have 0x00 or 0xE0 as their character byte and give
// the scan code in the high byte, so Up (0xE0, 0x48) becomes 0x4800 and cannot clash with a
// character. A 0xE0 with scan code 0 gives 0, which no mode acts on.
int keyCode(const KeyStroke& k) { return k.charByte == 0x00 || k.charByte == 0xE0 ? k.scan << 8 : k.charByte; }

// The order matters: the first five values index keysByMode. Ended comes last, outside that array,
// and readKey throws before it could be used as an index.
enum class Mode { Loop, Picker, Prompt, Question, Save, Ended };

// What both models share: the selected key and KeyType, the key loop's moves, the code page 850
// chart's moves, and the save prompt's buttons.
struct Walk {
  // Stays within 0 to 47, as the moves below stop at both ends.
  std::size_t position = 0;
  int keyType = 1;
  int button = 0;  // save prompt: 0 Yes, 1 No, 2 Cancel

  // Takes a key that moves in the key loop (arrows, Home, End, Tab, Shift+Tab); false for others.
  bool moveKey(int code) {
    switch (code) {
      // KeyType wraps in both directions: Tab goes from 4 to 1, Shift+Tab from 1 to 4.
      case 0x09: keyType = keyType == 4 ? 1 : keyType + 1; return true;
      case 0x0F00: keyType = keyType == 1 ? 4 : keyType - 1; return true;
      case 0x4700: position = 0; return true;
      case 0x4F00: position = 47; return true;
      case 0x4800: position = positionUp(position); return true;
      case 0x5000: position = positionDown(position); return true;
      // Left and Right run on from row to row, since positions are numbered through: Right from
      // 13, the end of the digit row, gives 14. Only 0 and 47 stop them.
      case 0x4B00: position = position == 0 ? 0 : position - 1; return true;
      case 0x4D00: position = position == 47 ? 47 : position + 1; return true;
      default: return false;
    }
  }

  // The save prompt's answer to a key: 0 Yes, 1 No, 2 Cancel, -1 none (Left, Right move the button).
  int saveAnswer(int code) {
    // Enter answers with the button as it stands, a letter answers whatever the button. Esc gives
    // -1, so the prompt stays open.
    int answer = -1;
    if (code == 0x0D) answer = button;
    if (code == 'Y' || code == 'y') answer = 0;
    if (code == 'N' || code == 'n') answer = 1;
    if (code == 'C' || code == 'c') answer = 2;
    if (code == 0x4B00 && button > 0) --button;
    if (code == 0x4D00 && button < 2) ++button;
    return answer;
  }

  // The chart: codes 0x21..0xFF, 32 to a row; 0 for a key that does not move in it.
  static int chartMove(int code, int from) {
    // The smallest code a move can return is 0x21, which leaves 0 free to mean that the key does
    // not move.
    switch (code) {
      case 0x4700: return 0x21;
      case 0x4F00: return 0xFF;
      case 0x4B00: return from > 0x21 ? from - 1 : from;
      case 0x4D00: return from < 0xFF ? from + 1 : from;
      // Up needs a full row above: 0x41 goes to 0x21, while 0x40 stays. Down is the mirror image:
      // 0xDF goes to 0xFF and 0xE0 stays.
      case 0x4800: return from >= 0x41 ? from - 32 : from;
      case 0x5000: return from <= 0xDF ? from + 32 : from;
      default: return 0;
    }
  }
};

// Holds three images of the file. Keys change work, a Yes at the save prompt copies it to file,
// and loaded stays fixed for the session as the source for Ins and the measure of whether anything
// was edited.
struct Model : Walk {
  std::string file;    // the layout file as it stands on disk
  std::string loaded;  // the bytes the session loaded
  std::string work;    // header and table as the editor should hold them
  std::string name;    // the file name the editor was given
  Mode mode = Mode::Ended;
  int selection = 0, original = 0;    // picker
  std::uint8_t shifts = 0, scan = 0;  // combination awaiting confirmation
  bool yesChosen = true;              // SwitchKey question

  // Has to run before the editor starts, because the console's first check compares the freshly
  // loaded editor with these bytes, and press() throws while the mode is Ended.
  void startSession() {
    loaded = work = file;
    startPass();
  }
  // Also runs when the save prompt is cancelled. It resets only the selection and leaves work and
  // loaded alone, so edits survive and Ins still restores the bytes from the session's start.
  void startPass() {
    mode = Mode::Loop;
    position = 0;
    keyType = 1;
  }
  // KeyType 1 gives byte 2 of the record and KeyType 4 gives byte 5. The reference is to the key
  // selected at the moment of the call, so it has to be taken anew after a move.
  char& selectedChar() { return work[recordAt(slotOf(position)) + 1 + keyType]; }

  void press(const KeyStroke& key) {
    // The prompt gets the whole record instead of this code, because it needs the shift state and
    // the scan code whatever the character byte says.
    const int code = keyCode(key);
    switch (mode) {
      case Mode::Loop: return loopKey(code);
      case Mode::Picker: return pickerKey(code);
      case Mode::Prompt: return promptKey(key);
      case Mode::Question: return questionKey(code);
      case Mode::Save: return saveKey(code);
      case Mode::Ended: throw std::logic_error("a key after the session ended");
    }
  }

  void loopKey(int code) {
    if (moveKey(code)) return;
    const std::size_t record = recordAt(slotOf(position));
    switch (code) {
      case 0x1B:  // without an edit made, the session ends without the question
        // The bytes are compared, with no flag kept, so an edit that was taken back counts as
        // none. A CapsLock byte of 1 toggled twice is 1 again and Esc ends the session at once.
        mode = work == loaded ? Mode::Ended : Mode::Save;
        button = 0;
        break;
      case 0x0D:
        original = static_cast<std::uint8_t>(selectedChar());
        // The chart starts at 0x21, so a lower byte gets its first cell while original keeps the
        // real value. With 0x05 in the file, Enter stores 0x21 but Esc leaves 0x05.
        selection = original < 0x21 ? 0x21 : original;
        mode = Mode::Picker;
        break;
      // Everything but 1 counts as off. A random byte of 7 becomes 1, then 0, and does not return
      // to 7.
      case 0x20: work[record + 1] = work[record + 1] == 1 ? 0 : 1; break;
      case 0x3B00: mode = Mode::Prompt; break;
      // The test here is against 0, unlike the one for CapsLock: a random 7 becomes 0 first, then
      // 1.
      case 0x3C00: work[ALTUPPER_AT] = work[ALTUPPER_AT] == 0 ? 1 : 0; break;
      // Restores CapsLock and all four characters, whichever KeyType is selected. The opaque byte
      // before them is left out because no key changes it.
      case 0x5200: std::memcpy(&work[record + 1], &loaded[record + 1], 5); break;
      case 0x5300: selectedChar() = 0; break;
      default: break;
    }
  }

  void pickerKey(int code) {
    // Every way out of the picker writes the cell and returns to the key loop. Esc writes the byte
    // that was there before, which leaves the table as it was.
    const auto finish = [&](int value) {
      selectedChar() = static_cast<char>(value);
      mode = Mode::Loop;
    };
    // Moves go first. Their codes start at 0x4700, far above the characters that the default case
    // takes.
    if (const int moved = chartMove(code, selection); moved != 0) {
      selection = moved;
      return;
    }
    switch (code) {
      case 0x0D: return finish(selection);
      case 0x1B: return finish(original);
      case 0x5300: return finish(0);
      default:
        // A typed character only moves the selection, and Enter is still needed to store it.
        // Controls and the space lie below 0x21 and do nothing here, apart from the Enter and Esc
        // codes handled above.
        if (code >= 0x21 && code <= 0xFF) selection = code;
        return;
    }
  }

  void promptKey(const KeyStroke& key) {
    // Two bits of the shift state share the flag 0x04, so either or both set it once. A state of
    // 0x0005 gives 0x04 and 0x02, together 0x06.
    std::uint8_t flags = 0;
    if (key.shiftState & 0x0003) flags |= 0x04;
    if (key.shiftState & 0x0004) flags |= 0x02;
    if (key.shiftState & 0x0008) flags |= 0x01;
    int folded = key.scan;
    // A function key reports a different scan code with each shift key, and the combination is
    // stored under the plain one. Each range of ten is moved down onto 0x3B to 0x44: 0x54, 0x5E
    // and 0x68 all become 0x3B.
    if (folded >= 0x54 && folded <= 0x5D)
      folded -= 0x19;
    else if (folded >= 0x5E && folded <= 0x67)
      folded -= 0x23;
    else if (folded >= 0x68 && folded <= 0x71)
      folded -= 0x2D;
    else if (folded == 0x87 || folded == 0x89 || folded == 0x8B)
      folded = 0x85;
    else if (folded == 0x88 || folded == 0x8A || folded == 0x8C)
      folded = 0x86;
    // The last two function keys are stored as 0x57 and 0x58, not as the codes they report. As
    // input, those two numbers lie in the first shifted range and have already become 0x3E and
    // 0x3F, so they cannot be mistaken for them here.
    int stored = -1;
    if (folded >= 0x3B && folded <= 0x44) stored = folded;
    if (folded == 0x85) stored = 0x57;
    if (folded == 0x86) stored = 0x58;
    if (stored < 0 || flags == 0) return;  // refused; the prompt stays
    // The combination only waits here, and work stays unchanged until the question is answered
    // with Yes. A later combination simply overwrites it.
    shifts = flags;
    scan = static_cast<std::uint8_t>(stored);
    yesChosen = true;
    mode = Mode::Question;
  }

  void questionKey(int code) {
    // Both answers are worked out before Left or Right can change yesChosen, so Enter goes by the
    // button as it stood when the key came in. Esc is no answer and leaves the question open.
    const bool store = code == 'Y' || code == 'y' || (code == 0x0D && yesChosen);
    const bool again = code == 'N' || code == 'n' || (code == 0x0D && !yesChosen);
    if (code == 0x4B00) yesChosen = true;
    if (code == 0x4D00) yesChosen = false;
    if (again) mode = Mode::Prompt;
    if (store) {
      // This is the one place where the SwitchKey bytes change. Answering No goes back to the
      // prompt with the old combination still in work.
      work[SHIFTS_AT] = static_cast<char>(shifts);
      work[SCAN_AT] = static_cast<char>(scan);
      mode = Mode::Loop;
    }
  }

  void saveKey(int code) {
    const int answer = saveAnswer(code);
    // Cancel goes back to the key loop with the edits kept.
    if (answer == 2) startPass();
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole name is used.
    if (answer == 0) {
      // The name field: the file's own name, without its folder.
      const std::string own = name.substr(name.rfind('/') + 1);
      // The name goes into file only. work keeps the old field, which does no harm because check()
      // does not compare the name; the comparison of saved files does.
      file = work;
      // Fifteen bytes are cleared and at most fourteen copied, so a long name is cut and a zero
      // still follows it.
      std::memset(file.data(), 0, 15);
      std::memcpy(file.data(), own.data(), std::min(own.size(), NAME_CHARS));
    }
    if (answer == 0 || answer == 1) mode = Mode::Ended;
  }
};

// ---- Keys ------------------------------------------------------------------------------------

const KeyStroke ESC = keyRecord(0x1B, 0x01), ENTER = keyRecord(0x0D, 0x1C), TAB = keyRecord(0x09, 0x0F),
                SHIFT_TAB = keyRecord(0x00, 0x0F, STATE_LEFT_SHIFT), SPACE = keyRecord(0x20, 0x39),
                F1 = keyRecord(0x00, 0x3B), F2 = keyRecord(0x00, 0x3C), HOME = keyRecord(0xE0, 0x47),
                END = keyRecord(0xE0, 0x4F), UP = keyRecord(0xE0, 0x48), DOWN = keyRecord(0xE0, 0x50),
                LEFT = keyRecord(0xE0, 0x4B), RIGHT = keyRecord(0xE0, 0x4D), INS = keyRecord(0xE0, 0x52),
                DEL = keyRecord(0xE0, 0x53);
const std::array<KeyStroke, 6> MOVES = {HOME, END, UP, DOWN, LEFT, RIGHT};

// Draws keys by the model's mode: mostly the keys that act there, some that do nothing.
struct KeyMaker {
  // One generator feeds every choice. A seed therefore repeats a run only as long as the draws
  // come in the same order, and an added or removed draw changes all keys after it.
  std::mt19937 random;
  explicit KeyMaker(unsigned seed) : random(seed) {}
  // Gives 0 to n - 1. n must be at least 1, as 0 would wrap to the largest unsigned value.
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
  std::uint8_t anyByte() { return static_cast<std::uint8_t>(below(256)); }
  // The language does not fix the order in which arguments are evaluated, and the distribution
  // above is left to the library. The same seed may thus give other keys with another toolchain.
  KeyStroke anyRecord() { return keyRecord(anyByte(), anyByte(), static_cast<std::uint16_t>(below(0x10000))); }
  KeyStroke letter(const char* letters) {
    // A character that appears twice in the string is drawn twice as often. The scan code is the
    // same for all of them, as keyCode ignores it for an ordinary character.
    return keyRecord(static_cast<std::uint8_t>(letters[below(std::strlen(letters))]), 0x15);
  }

  KeyStroke next(Mode mode) {
    switch (mode) {
      case Mode::Loop: {
        static const std::array<KeyStroke, 14> acting = {TAB, SHIFT_TAB, ENTER, SPACE, F1,    F2,  HOME,
                                                         END, UP,        DOWN,  LEFT,  RIGHT, INS, DEL};
        // The limits add up: below 2 is Esc at 2 percent, below 12 adds 10 percent for Enter. Esc
        // is rare because in this mode it ends the session or opens the save prompt.
        const unsigned roll = below(100);
        if (roll < 2) return ESC;
        if (roll < 12) return ENTER;  // the picker, often
        if (roll < 17) return F1;     // the SwitchKey dialog, often
        if (roll < 22) return anyRecord();
        return acting[below(acting.size())];
      }
      case Mode::Picker: {
        const unsigned roll = below(100);
        if (roll < 6) return ENTER;
        if (roll < 9) return ESC;
        if (roll < 11) return DEL;
        // With scan code 0 the bytes 0x00 and 0xE0 give no key at all, while 0x0D and 0x1B still
        // act as Enter and Esc.
        if (roll < 30) return keyRecord(anyByte(), 0);  // a typed character, 0xE0 and controls included
        if (roll < 35) return anyRecord();
        return MOVES[below(MOVES.size())];
      }
      case Mode::Prompt: {
        const unsigned roll = below(100);
        if (roll < 20) return anyRecord();
        if (roll < 30) return keyRecord(0x00, static_cast<std::uint8_t>(0x3B + below(10)));  // no shift key: refused
        // A function key in any of its reported forms, with a random shift state.
        static const std::uint8_t forms[] = {0x3B, 0x54, 0x5E, 0x68, 0x85, 0x87, 0x89, 0x8B, 0x86, 0x88, 0x8A, 0x8C};
        // The first four entries each start a run of ten keys, so a number up to 9 is added: 0x68
        // can become 0x71. The others stand for one key each and are used unchanged.
        const std::uint8_t form = forms[below(sizeof forms)];
        const std::uint8_t scan = form < 0x85 ? static_cast<std::uint8_t>(form + below(10)) : form;
        // Four random bits cover all the shift bits that promptKey reads. One draw in sixteen has
        // none of them and is refused.
        return keyRecord(0x00, scan, static_cast<std::uint16_t>(below(0x10)));
      }
      case Mode::Question: {
        const unsigned roll = below(100);
        if (roll < 25) return letter("YyNn");
        if (roll < 45) return ENTER;
        if (roll < 70) return below(2) ? LEFT : RIGHT;
        if (roll < 80) return ESC;
        return anyRecord();
      }
      case Mode::Save: {
        const unsigned roll = below(100);
        if (roll < 20) return letter("YyNnCc");
        if (roll < 35) return letter("CcCc");  // Cancel more often, so that sessions run longer
        if (roll < 55) return ENTER;
        if (roll < 80) return below(2) ? LEFT : RIGHT;
        if (roll < 88) return ESC;
        return anyRecord();
      }
      case Mode::Ended: break;
    }
    throw std::logic_error("no key after the session ended");
  }

  // Keys that lead the session to a saved end.
  static KeyStroke finishing(Mode mode) {
    // Each key brings the session nearer its end, so it cannot go round in circles. The longest
    // way starts at the prompt and takes four keys: the combination, y, Esc and Y.
    switch (mode) {
      case Mode::Loop: return ESC;
      case Mode::Picker: return ESC;
      case Mode::Prompt: return keyRecord(0x00, 0x58, STATE_LEFT_SHIFT);  // Shift+F5
      case Mode::Question: return keyRecord('y', 0x15);
      case Mode::Save: return keyRecord('Y', 0x15);
      case Mode::Ended: break;
    }
    throw std::logic_error("no key after the session ended");
  }
};

// ---- The console that types and checks ------------------------------------------------------

struct SoakFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Before each key (so after the previous one has acted) it compares the editor with the model,
// then hands the editor the next key and the model the same key.
class SoakConsole : public MemoryConsole {
 public:
  // Model and maker are held by reference and must outlive the console.
  SoakConsole(Model& model, KeyMaker& maker, unsigned long target) : model_(model), maker_(maker), target_(target) {}
  // One state serves all sessions, so anything a session leaves behind that upsets the next one
  // shows up in the checks.
  EditorState editor;  // the state the editor runs on
  unsigned long keys = 0;
  std::array<unsigned long, 5> keysByMode{};  // Loop, Picker, Prompt, Question, Save

  bool readKey(KeyStroke& key) override {
    // The order matters. At this point both sides have acted on the previous key. The next key is
    // then drawn from the model's mode and applied to the model at once, so the model runs one key
    // ahead until the editor asks again.
    check();
    if (model_.mode == Mode::Ended) throw SoakFailure("the editor asked for a key after the session's end");
    ++keysByMode[static_cast<std::size_t>(model_.mode)];
    // Once the target is reached, only finishing keys are given, so the running session still ends
    // properly and its file can be compared.
    key = keys < target_ ? maker_.next(model_.mode) : KeyMaker::finishing(model_.mode);
    ++keys;
    model_.press(key);
    return true;
  }

  // The invariants that hold after every key, then the model's exact bytes.
  void check() const {
    // The number is that of the last key handed out. After key 0 means that the state was already
    // wrong when the first session had loaded.
    const std::string where = " after key " + std::to_string(keys);
    // The general rules come before the exact comparison, so that a broken one is reported by its
    // own name and not just as a difference from the model.
    if (editor.selectedPosition > 47)
      throw SoakFailure("selectedPosition " + std::to_string(editor.selectedPosition) + where);
    if (editor.picture.selectedKeyType < 1 || editor.picture.selectedKeyType > 4)
      throw SoakFailure("selectedKeyType " + std::to_string(editor.picture.selectedKeyType) + where);
    // The tables are read as plain bytes, which relies on the structures in memory having the
    // layout of the file.
    const auto* table = reinterpret_cast<const std::uint8_t*>(&editor.layout.workKeyTable);
    const auto* loaded = reinterpret_cast<const std::uint8_t*>(model_.loaded.data() + HEADER_SIZE);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
      const std::uint8_t* key = table + 6 * slot;
      // No edit touches the opaque byte, so it must equal the loaded one in every slot.
      if (key[0] != loaded[6 * slot])
        throw SoakFailure("opaque byte of slot " + std::to_string(slot) + " changed" + where);
      for (int c = 2; c < 6; ++c) {
        const std::uint8_t ch = key[c];
        // The picker cannot store a byte from 0x01 to 0x20, so one of these may stand in a cell
        // only if the file had it in that same cell. Zero is allowed anywhere, as Del writes it.
        if (ch != 0 && ch < 0x21 && ch != loaded[6 * slot + c]) {
          throw SoakFailure("slot " + std::to_string(slot) + " holds " + hex(ch) + ", not from the file" + where);
        }
      }
    }
    if (editor.selectedPosition != model_.position || editor.picture.selectedKeyType != model_.keyType) {
      throw SoakFailure("selection " + std::to_string(editor.selectedPosition) + "/" +
                        std::to_string(editor.picture.selectedKeyType) + ", model " + std::to_string(model_.position) +
                        "/" + std::to_string(model_.keyType) + where);
    }
    // Ins restores from this table, so a change here would not show until a later Ins brought back
    // wrong bytes.
    if (std::memcmp(&editor.layout.loadedKeyTable, model_.loaded.data() + HEADER_SIZE,
                    sizeof editor.layout.loadedKeyTable) != 0) {
      throw SoakFailure("loadedKeyTable changed" + where);
    }
    // Goes byte by byte so that the message can name the first difference. Byte 100, for example,
    // is byte 4 of slot 16.
    for (std::size_t i = 0; i < sizeof editor.layout.workKeyTable; ++i) {
      if (table[i] != static_cast<std::uint8_t>(model_.work[HEADER_SIZE + i])) {
        throw SoakFailure("key table byte " + std::to_string(i) + " is " + hex(table[i]) + ", model " +
                          hex(static_cast<std::uint8_t>(model_.work[HEADER_SIZE + i])) + where);
      }
    }
    // Three bytes are compared from AltUpper on, so the header in memory must keep these settings
    // in file order with nothing between them.
    if (std::memcmp(&editor.layout.workHeader.altUpperMode, model_.work.data() + ALTUPPER_AT, 3) != 0) {
      throw SoakFailure("header settings differ from the model" + where);
    }
  }

 private:
  Model& model_;
  KeyMaker& maker_;
  unsigned long target_;
};

// A layout of random bytes: control characters, odd CapsLock and AltUpper values, any opaque
// byte and any header, all as a file from elsewhere could hold them.
std::string randomLayout(std::mt19937& random) {
  std::string bytes(FILE_SIZE, '\0');
  // Takes the low eight bits of the raw generator output, which the standard fixes, so a seed
  // gives the same layout on every platform.
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(EditorSoak, RandomKeysKeepEveryInvariantAndSaveTheModelsBytes) {
  const unsigned long target = environmentNumber("TYPEWARP_SOAK_KEYS", 100000);
  const auto seed = static_cast<unsigned>(environmentNumber("TYPEWARP_SOAK_SEED", 20240601));
  SCOPED_TRACE("TYPEWARP_SOAK_SEED=" + std::to_string(seed) + " TYPEWARP_SOAK_KEYS=" + std::to_string(target));

  TempDir dir;
  const std::filesystem::path path = dir / "soak.kbd";
  // The layout and the keys have separate generators with different seeds, so a change in how keys
  // are drawn leaves the starting file as it was.
  std::mt19937 random(seed);
  Model model;
  model.name = path.string();
  model.file = randomLayout(random);
  // Disk and model start from the same bytes, as every later comparison builds on that.
  writeFileBytes(path, model.file);
  KeyMaker maker(seed + 1);
  SoakConsole console(model, maker, target);
  const ScopedConsole installed(&console);

  unsigned long sessions = 0, saves = 0;
  const auto start = std::chrono::steady_clock::now();
  StdoutCapture swallowed;  // the editor's closing newlines
  try {
    // The target is tested only between sessions. The last one may run a few keys past it while it
    // is being finished, hence the check for at least that many at the end.
    while (console.keys < target) {
      model.startSession();
      const std::string before = model.file;
      editLayoutFile(model.name.c_str(), console.editor);
      // After its last key the editor does not ask for another, so readKey cannot check what that
      // key did. This call does.
      console.check();
      ++sessions;
      if (model.mode != Mode::Ended) throw SoakFailure("the editor ended before the model did");
      // Counts only saves that altered the file; one that writes identical bytes is left out.
      if (model.file != before) ++saves;
      const std::string onDisk = readFileBytes(path);
      if (onDisk.size() != FILE_SIZE) throw SoakFailure("the file holds " + std::to_string(onDisk.size()) + " bytes");
      // Compared after every session, including those ended with No or without edits, where the
      // file must still hold the old bytes.
      if (onDisk != model.file)
        throw SoakFailure("the file differs from the model after session " + std::to_string(sessions));
    }
  } catch (const std::exception& failure) {
    swallowed.text();
    FAIL() << failure.what() << " (session " << sessions + 1 << ")";
  }
  swallowed.text();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_GE(console.keys, target);
  EXPECT_EQ(readFileBytes(path), model.file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "files left beside the layout";
  RecordProperty("keys", static_cast<int>(console.keys));
  RecordProperty("sessions", static_cast<int>(sessions));
  const auto& by = console.keysByMode;
  std::printf(
      "soak: %lu keys (key loop %lu, picker %lu, SwitchKey prompt %lu, question %lu, save prompt %lu), "
      "%lu sessions, %lu saves that changed the file, %.2f s\n",
      console.keys, by[0], by[1], by[2], by[3], by[4], sessions, saves, seconds);
}

// ---- The same on a layout source --------------------------------------------------------------

// The editor on a Unicode layout: characters typed beyond code page 850, the name search (its
// lists from findCharacters, tested on its own), the dead key list. The model holds the cells and
// predicts each one, the selection, and the Selected char field's code; each save is read back
// through the source reader and its comments checked. F1 (the SwitchKey dialog, the same code as
// for a layout file) is not pressed.
enum class UMode { Loop, Picker, Find, Dead, Save, Ended };

// Has to equal the editor's own limit, or long result lists would end at different entries and End
// would pick different characters.
constexpr std::size_t FIND_LIMIT = 1000;
// Rows visible at once, and also the step of Page Up and Page Down.
constexpr std::size_t LIST_ROWS = 8;
constexpr std::size_t QUERY_MAX = 40;

struct UnicodeModel : Walk {
  UnicodeLayout work, loaded, file;
  UMode mode = UMode::Ended;
  LayoutCell selection = 0;
  std::string query;
  std::vector<LayoutCell> list;
  // Index of the chosen entry and of the top visible one. listMove keeps highlighted within the
  // eight rows that begin at first.
  std::size_t highlighted = 0, first = 0;
  const std::vector<LayoutCell> deadKeys = allDeadKeys();

  void startSession() {
    loaded = work = file;
    startPass();
  }
  void startPass() {
    mode = UMode::Loop;
    position = 0;
    keyType = 1;
  }
  // The cells count from 0 and KeyType from 1.
  LayoutCell& cell() { return work.keys[slotOf(position)].cells[keyType - 1]; }

  // The character a record types: its Unicode value, else its code page 850 byte's.
  static char32_t character(const KeyStroke& k) {
    // The Unicode value wins where a record has both. The result is 0 for keys that type nothing,
    // such as arrows.
    if (k.character != 0) return k.character;
    return k.charByte != 0x00 && k.charByte != 0xE0 ? cp850ToUnicode(k.charByte) : 0;
  }
  // A record with nothing but a Unicode value has code 0, so it matters only where character() is
  // asked, in the picker and the name search.
  static int code(const KeyStroke& k) { return k.charByte == 0 && k.scan == 0 ? 0 : keyCode(k); }

  void press(const KeyStroke& key) {
    switch (mode) {
      case UMode::Loop: return loopKey(code(key));
      case UMode::Picker: return pickerKey(key);
      case UMode::Find: return findKey(key);
      case UMode::Dead: return deadKey(code(key));
      case UMode::Save: return saveKey(code(key));
      case UMode::Ended: throw std::logic_error("a key after the session ended");
    }
  }

  void loopKey(int c) {
    if (moveKey(c)) return;
    UnicodeKey& key = work.keys[slotOf(position)];
    switch (c) {
      case 0x1B:  // without an edit made, the session ends without the question
        // As in the byte model, contents decide: a change that was undone ends the session without
        // the question.
        mode = unicodeLayoutBytes(work) == unicodeLayoutBytes(loaded) ? UMode::Ended : UMode::Save;
        button = 0;
        break;
      case 0x0D:
        // An empty cell opens the chart at 0x21. Unlike the byte model, Esc writes nothing here,
        // so the old value need not be remembered.
        selection = cell() == 0 ? 0x21 : cell();
        mode = UMode::Picker;
        break;
      case 0x20: key.capsLock = key.capsLock == 1 ? 0 : 1; break;
      case 0x3C00: work.altUpperMode = work.altUpperMode == 0 ? 1 : 0; break;
      case 0x5200: key = loaded.keys[slotOf(position)]; break;
      case 0x5300: cell() = 0; break;
      default: break;
    }
  }

  void pickerKey(const KeyStroke& key) {
    const int c = code(key);
    if (c == 0x0D) cell() = selection;
    if (c == 0x5300) cell() = 0;
    if (c == 0x0D || c == 0x1B || c == 0x5300) {
      mode = UMode::Loop;
      return;
    }
    if (c == 0x3D00) {
      // The search starts empty each time. The selection is left alone, so that Esc from the
      // search returns to it.
      mode = UMode::Find;
      query.clear();
      list.clear();
      highlighted = first = 0;
      return;
    }
    if (c == 0x3E00) {
      mode = UMode::Dead;
      highlighted = first = 0;
      return;
    }
    // The chart shows code page 850, so a move starts from the selection's byte there. A dead key,
    // or a character without a chart cell, starts from 0x21: Right then gives 0x22.
    const int byte = isDeadKeyCell(selection) ? -1 : cp850FromTypedUnicode(selection);
    if (const int moved = chartMove(c, byte >= 0x21 ? byte : 0x21); moved != 0) {
      selection = cp850ToUnicode(static_cast<std::uint8_t>(moved));
      return;
    }
    const char32_t typed = character(key);
    // Leaves out the controls, the space and the range 0x7F to 0x9F. These are Unicode values, so
    // the byte 0x80 passes: it has already been turned into U+00C7. Ctrl and Alt combinations type
    // nothing.
    if ((key.shiftState & (STATE_CTRL | STATE_ALT)) == 0 && typed > 0x20 && (typed < 0x7F || typed >= 0xA0)) {
      selection = typed;
    }
  }

  bool listMove(int c, std::size_t count) {
    // An empty list takes no key. This also keeps count - 1 below from wrapping around.
    if (count == 0) return false;
    switch (c) {
      case 0x4800: highlighted = highlighted > 0 ? highlighted - 1 : 0; break;
      case 0x5000: highlighted = std::min(highlighted + 1, count - 1); break;
      case 0x4900: highlighted = highlighted > LIST_ROWS ? highlighted - LIST_ROWS : 0; break;
      case 0x5100: highlighted = std::min(highlighted + LIST_ROWS, count - 1); break;
      case 0x4700: highlighted = 0; break;
      case 0x4F00: highlighted = count - 1; break;
      default: return false;
    }
    // Scrolls just far enough to show the chosen entry. With first at 0, a move to entry 10 sets
    // first to 3, and rows 3 to 10 are visible.
    first = std::min(first, highlighted);
    if (highlighted >= first + LIST_ROWS) first = highlighted - LIST_ROWS + 1;
    return true;
  }

  void findKey(const KeyStroke& key) {
    const int c = code(key);
    if (c == 0x1B) {
      mode = UMode::Picker;
      return;
    }
    // With an empty list Enter falls through, counts as no printable character and changes
    // nothing, so the search stays open.
    if (c == 0x0D && !list.empty()) {
      selection = list[highlighted];
      mode = UMode::Picker;
      return;
    }
    // List moves come before typing, and with no results they reach the code below, where they
    // type nothing.
    if (listMove(c, list.size())) return;
    const char32_t typed = character(key);
    if (c == 0x08 && !query.empty()) {
      query.pop_back();
    } else if (typed >= 0x20 && typed < 0x7F && query.size() < QUERY_MAX) {
      query += static_cast<char>(typed);
    } else {
      return;
    }
    // Each change of the query builds the list anew and returns to its top, since an old index
    // could lie beyond a shorter list.
    const std::vector<char32_t> found = findCharacters(query, FIND_LIMIT);
    list.assign(found.begin(), found.end());
    highlighted = first = 0;
  }

  void deadKey(int c) {
    // This only selects the dead key in the picker. Another Enter there is needed to put it into
    // the cell.
    if (c == 0x0D) selection = deadKeys[highlighted];
    if (c == 0x0D || c == 0x1B) {
      mode = UMode::Picker;
      return;
    }
    listMove(c, deadKeys.size());
  }

  void saveKey(int c) {
    const int answer = saveAnswer(c);
    if (answer == 2) startPass();
    // A source has no name field to fill in, so the saved layout is simply the edited one.
    if (answer == 0) file = work;
    if (answer == 0 || answer == 1) mode = UMode::Ended;
  }

  // What the Selected char field shows after its glyph: "U+0439", "dead" or "none".
  std::string fieldCode() {
    // The key loop and the save prompt show what the key holds, the picker and its two lists what
    // is about to be chosen.
    const LayoutCell shown = mode == UMode::Loop || mode == UMode::Save ? cell() : selection;
    if (shown == 0) return "none";
    if (isDeadKeyCell(shown)) return "dead";
    char text[16];
    // Four digits are the minimum, not the limit: U+1F600 comes out with five.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(shown));
    return text;
  }
};

const KeyStroke F3 = keyRecord(0x00, 0x3D), F4 = keyRecord(0x00, 0x3E), PGUP = keyRecord(0xE0, 0x49),
                PGDN = keyRecord(0xE0, 0x51), BACKSPACE = keyRecord(0x08, 0x0E);

KeyStroke unicodeRecord(char32_t c) {
  KeyStroke key;
  key.character = c;
  return key;
}

struct UnicodeKeyMaker : KeyMaker {
  using KeyMaker::KeyMaker;

  // A record of any bytes, but never F1 (the SwitchKey dialog is left out here).
  KeyStroke anyButF1() {
    // Draws again until the key is not F1, because this model has no SwitchKey dialog and would
    // part from the editor. Only the key loop needs this; in the other modes F1 does nothing in
    // the model.
    for (;;) {
      const KeyStroke key = anyRecord();
      if (keyCode(key) != 0x3B00) return key;
    }
  }
  KeyStroke typedCharacter() {
    // Letters, an ideograph, a currency sign, a combining mark and a character above U+FFFF, which
    // are all accepted, and one control character, which has to be ignored.
    static const char32_t beyond[] = {U'\u044F', U'\u03C9', U'\u4E2D', U'\u20AC', U'\u0301', U'\U0001F600', U'\u0007'};
    return below(2) ? unicodeRecord(beyond[below(std::size(beyond))])
                    : keyRecord(static_cast<std::uint8_t>(below(256)), 0);
  }

  KeyStroke next(UMode mode) {
    // A single roll is drawn before the switch and serves every mode.
    const unsigned roll = below(100);
    switch (mode) {
      case UMode::Loop: {
        static const std::array<KeyStroke, 13> acting = {TAB, SHIFT_TAB, ENTER, SPACE, F2,  HOME, END,
                                                         UP,  DOWN,      LEFT,  RIGHT, INS, DEL};
        if (roll < 2) return ESC;
        if (roll < 20) return ENTER;
        if (roll < 24) return anyButF1();
        return acting[below(acting.size())];
      }
      case UMode::Picker:
        if (roll < 6) return ENTER;
        if (roll < 9) return ESC;
        if (roll < 11) return DEL;
        if (roll < 16) return F3;
        if (roll < 22) return F4;
        if (roll < 45) return typedCharacter();
        if (roll < 50) return anyRecord();
        return MOVES[below(MOVES.size())];
      case UMode::Find: {
        static const std::array<KeyStroke, 6> listMoves = {UP, DOWN, PGUP, PGDN, HOME, END};
        if (roll < 4) return ESC;
        if (roll < 12) return ENTER;
        if (roll < 22) return BACKSPACE;
        // Gives one character per key, so queries are random mixtures and not these words. Letters
        // that recur in the string are drawn more often.
        if (roll < 55) return letter("cyrillic greek small letter omega U+20ac0");
        if (roll < 58) return typedCharacter();
        if (roll < 62) return anyRecord();
        return listMoves[below(listMoves.size())];
      }
      case UMode::Dead: {
        static const std::array<KeyStroke, 6> listMoves = {UP, DOWN, PGUP, PGDN, HOME, END};
        if (roll < 10) return ENTER;
        if (roll < 15) return ESC;
        if (roll < 20) return anyRecord();
        return listMoves[below(listMoves.size())];
      }
      case UMode::Save:
        if (roll < 20) return letter("YyNnCc");
        if (roll < 35) return letter("CcCc");
        if (roll < 55) return ENTER;
        if (roll < 80) return below(2) ? LEFT : RIGHT;
        if (roll < 88) return ESC;
        return anyRecord();
      case UMode::Ended: break;
    }
    throw std::logic_error("no key after the session ended");
  }
};

class UnicodeSoakConsole : public MemoryConsole {
 public:
  UnicodeSoakConsole(UnicodeModel& model, UnicodeKeyMaker& maker, unsigned long target)
      : model_(model), maker_(maker), target_(target) {}
  EditorState editor;  // the state the editor runs on
  unsigned long keys = 0;
  std::array<unsigned long, 5> keysByMode{};  // Loop, Picker, Find, Dead, Save

  bool readKey(KeyStroke& key) override {
    check();
    if (model_.mode == UMode::Ended) throw SoakFailure("the editor asked for a key after the session's end");
    ++keysByMode[static_cast<std::size_t>(model_.mode)];
    // Esc leads out of every mode except the save prompt, which ignores it and gets Y. From the
    // name search that takes four keys: Esc three times, then Y.
    key = keys < target_ ? maker_.next(model_.mode) : model_.mode == UMode::Save ? keyRecord('Y', 0x15) : ESC;
    ++keys;
    model_.press(key);
    return true;
  }

  void check() {
    const std::string where = " after key " + std::to_string(keys);
    // The picture has to draw from the very layout being edited; a pointer to a copy would show
    // old characters after an edit.
    if (!editor.editingSource || editor.picture.pictureLayout != &editor.sourceEdited) {
      throw SoakFailure("no source under edit" + where);
    }
    if (editor.selectedPosition != model_.position || editor.picture.selectedKeyType != model_.keyType) {
      throw SoakFailure("selection " + std::to_string(editor.selectedPosition) + "/" +
                        std::to_string(editor.picture.selectedKeyType) + ", model " + std::to_string(model_.position) +
                        "/" + std::to_string(model_.keyType) + where);
    }
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
      const UnicodeKey& is = editor.sourceEdited.keys[slot];
      const UnicodeKey& model = model_.work.keys[slot];
      // Compared field by field, since a comparison of raw memory would also cover any padding.
      if (is.capsLock != model.capsLock || is.opaque != model.opaque ||
          !std::equal(std::begin(is.cells), std::end(is.cells), std::begin(model.cells))) {
        throw SoakFailure("key " + std::to_string(slot) + " differs from the model" + where);
      }
    }
    // AltUpper is read from the layout header, where the editor keeps it even while a source is
    // edited.
    if (editor.layout.workHeader.altUpperMode != model_.work.altUpperMode)
      throw SoakFailure("AltUpper differs" + where);
    std::string field;
    // Reads the text back from the screen, as many columns as the expected text has: 52 to 55 for
    // dead, 52 to 58 for U+1F600.
    for (std::uint16_t column = 52; column < 52 + model_.fieldCode().size(); ++column)
      field += cp850Glyph(charAt(7, column));
    if (field != model_.fieldCode()) throw SoakFailure("Selected char shows " + field + where);
  }

 private:
  UnicodeModel& model_;
  UnicodeKeyMaker& maker_;
  unsigned long target_;
};

// The comment lines of a source, in order.
std::vector<std::string> commentLines(const std::string& text) {
  std::vector<std::string> comments;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Only a # in the first column counts, so comments that are indented or follow other text are
    // not compared.
    if (line.starts_with("#")) comments.push_back(line);
  }
  return comments;
}

TEST(EditorSoak, RandomKeysOnALayoutSourceFollowTheModel) {
  // Runs a tenth of the keys. The trace above a failure prints the number times ten, so that
  // setting the variable to it gives this same target again.
  const unsigned long target = environmentNumber("TYPEWARP_SOAK_KEYS", 100000) / 10;
  const auto seed = static_cast<unsigned>(environmentNumber("TYPEWARP_SOAK_SEED", 20240601));
  SCOPED_TRACE("TYPEWARP_SOAK_SEED=" + std::to_string(seed) + " TYPEWARP_SOAK_KEYS=" + std::to_string(target * 10));

  TempDir dir;
  const std::filesystem::path path = dir / "soak.layout";
  const std::string original = unicodeSource();
  writeFileBytes(path, original);
  UnicodeModel model;
  SourceError error;
  // The model begins with what the reader makes of the source, so nothing after this would mean
  // anything if the reading failed.
  ASSERT_TRUE(readLayoutSource(original, model.file, error));
  // A seed different from both of the first test's, so the two tests do not share a key sequence.
  UnicodeKeyMaker maker(seed + 2);
  UnicodeSoakConsole console(model, maker, target);
  const ScopedConsole installed(&console);

  unsigned long sessions = 0;
  const auto start = std::chrono::steady_clock::now();
  StdoutCapture swallowed;
  try {
    while (console.keys < target) {
      model.startSession();
      editLayoutFile(path.c_str(), console.editor);
      ++sessions;
      if (model.mode != UMode::Ended) throw SoakFailure("the editor ended before the model did");
      const std::string onDisk = readFileBytes(path);
      UnicodeLayout saved;
      if (!readLayoutSource(onDisk, saved, error)) throw SoakFailure("the saved source reads with " + error.message);
      // Both layouts are written out afresh and the texts compared. The file's own text cannot be
      // used directly, because it also carries the comments.
      if (writeLayoutSource(saved) != writeLayoutSource(model.file)) {
        throw SoakFailure("the source differs from the model after session " + std::to_string(sessions));
      }
      // Compared with the first source, not the previous session's, so a comment lost in any save
      // is noticed.
      if (commentLines(onDisk) != commentLines(original)) throw SoakFailure("the comments changed");
    }
  } catch (const std::exception& failure) {
    swallowed.text();
    FAIL() << failure.what() << " (session " << sessions + 1 << ")";
  }
  swallowed.text();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(console.keys, target);
  const auto& by = console.keysByMode;
  std::printf(
      "soak on a source: %lu keys (key loop %lu, picker %lu, name search %lu, dead keys %lu, save prompt %lu), "
      "%lu sessions, %.2f s\n",
      console.keys, by[0], by[1], by[2], by[3], by[4], sessions, seconds);
}

}  // namespace
