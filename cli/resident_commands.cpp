#include "cli/resident_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/dispatch.h"
#include "cli/drawing_commands.h"
#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "layout/layout_input.h"
#include "layout/layout_record.h"
#include "layout/layout_source.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "layout/xkb_layout_name.h"
#include "platform/pty.h"
#include "resident/typewarp_resident.h"
#include "terminal/charset.h"

namespace {

constexpr int STDERR_FD = 2;

// The rule under the /Status heading: 19 box-drawing lines of code page 850, printed as glyphs.
constexpr std::string_view STATUS_RULE = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// After a failure or a not-loaded answer: when the library refused its state folder or file,
// which one and why, on standard error after what the command said.
void explainStateRefusal(ProgramState& program) {
  const char* refusal = typewarpStateRefusal();
  if (refusal[0] == '\0') return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s.\n", refusal);
  program.commandStatus = FAILED_STATUS;
}

[[noreturn]] void failInitializing(ProgramState& program) {
  std::fputs("Error in Initializing.\n", stderr);
  explainStateRefusal(program);
  throw CommandFailure{};
}

const char* keyboardState(std::uint32_t status) {
  return (status & STATUS_REDEFINED) != 0 ? "Redefined\n" : "Not Redefined\n";
}

// The layout's name in the locale's character set, so that no byte of it acts as a control code:
// the Unicode layout's name, or V1's as code page 850 glyphs.
std::string sharedLayoutName() {
  UnicodeLayout unicode;
  if (storedUnicodeLayout(unicode)) return utf8ToCodesetText(unicode.name, localeCodeset());
  const auto* name = reinterpret_cast<const char*>(sharedHeader->name);
  return cp850ToLocaleText(std::string_view(name, layoutNameLength(*sharedHeader)));
}

// "Typewarp is not loaded. ..." on standard output, and the command has failed.
void failNotLoaded(ProgramState& program) {
  std::printf("%s is not loaded.\nYou must run %s to load the redefined layout first.\n", DISPLAY_NAME, PROGRAM_NAME);
  program.commandStatus = FAILED_STATUS;
  explainStateRefusal(program);
}

// The layout's name as a shell word: quoted where the shell would read it otherwise, as in
// 'de(nodeadkeys)'.
std::string shellWord(const char* name) {
  const bool plain = std::all_of(name, name + std::strlen(name), [](unsigned char c) {
    return std::isalnum(c) != 0 || std::strchr("._/-+", c) != nullptr;
  });
  return plain ? name : "'" + std::string(name) + "'";
}

// Loaded is not yet typed: where the layout takes effect, for a user at a terminal outside a
// typewarp-shell session, on standard error after the load message.
void hintWhereItTakesEffect(const char* layoutFileName, bool fromXkb) {
  if (!isTerminal(STDERR_FD) || std::getenv(SESSION_VARIABLE) != nullptr) return;
  std::fflush(stdout);
  const std::string name = shellWord(layoutFileName);
  const std::string desktop =
      fromXkb ? "it is the system's own layout: choose it in the keyboard settings" : "typewarp-layout install " + name;
  std::fprintf(stderr,
               "Where it is typed: in typewarp-shell sessions (start one with typewarp-shell),\n"
               "not in this terminal as it is. Desktop: %s\n"
               "Console: typewarp-layout to-keymap %s > layout.map\n"
               "         sudo loadkeys layout.map\n",
               desktop.c_str(), name.c_str());
}

// The whole layout into V1/V2 (its code page 850 projection) and offered to the library for F1.
void putLayoutToResident(ProgramState& program, const UnicodeLayout& layout) {
  LayoutHeader header;
  KeyTable table;
  kbdFromUnicode(layout, header, table);
  std::memcpy(sharedHeader, &header, sizeof header);
  std::memcpy(sharedTable, &table, sizeof table);
  if (!offerUnicodeLayout(layout)) failInitializing(program);
}

// Reads the layout source into the library; ends the command with the reader's message on failure.
void loadSourceToResident(ProgramState& program) {
  UnicodeLayout layout;
  std::string error;
  if (!readLayoutSourceFile(findLayoutFile(program.layout.layoutFileName), layout, error)) {
    throw CommandFailure{error + "\n"};
  }
  putLayoutToResident(program, layout);
}

// The file the name stands for into the library, by what its content says it is; a 306-byte file
// named like a source is loaded, and the note returned tells so.
std::string loadFileToResident(ProgramState& program) {
  const char* layoutFileName = program.layout.layoutFileName;
  const std::string path = findLayoutFile(layoutFileName);
  // The usual file, 306 bytes of a layout, is read once: its kind is told from the same bytes.
  LayoutHeader header;
  KeyTable table;
  if (LayoutRead read; readLayoutFile(path.c_str(), LayoutSize::EXACT, header, table, read) &&
                       layoutKindOf(read.file.bytes) == LayoutKind::LAYOUT_FILE) {
    shareLayout(header, table);
    return namesLayoutSource(layoutFileName) ? misnamedLayoutNote(layoutFileName) : std::string{};
  }
  switch (layoutKindOfFile(path)) {
    case LayoutKind::SOURCE: loadSourceToResident(program); break;
    case LayoutKind::UTF16_TEXT: throw CommandFailure{utf16Refusal(layoutFileName) + "\n"};
    case LayoutKind::LAYOUT_FILE:
      loadLayoutToResident(program.layout);
      if (namesLayoutSource(layoutFileName)) return misnamedLayoutNote(layoutFileName);
      break;
  }
  return {};
}

// A name that is no file but a layout of the system's XKB data ("ru", "de(nodeadkeys)"), read
// from there into the library, as the desktop would take it; false when it is none.
bool loadXkbToResident(ProgramState& program, SystemXkbLayout& xkb) {
  const char* layoutFileName = program.layout.layoutFileName;
  XkbLayoutName name;
  if (namesLayoutFile(layoutFileName) || !parseXkbLayoutName(layoutFileName, name)) return false;
  if (!readSystemXkbLayout(layoutFileName, xkb)) return false;
  putLayoutToResident(program, xkb.layout);
  return true;
}

}  // namespace

void loadCommand(ProgramState& program) {
  const char* layoutFileName = program.layout.layoutFileName;
  SystemXkbLayout xkb;
  const bool fromXkb = loadXkbToResident(program, xkb);
  const std::string note = fromXkb ? std::string{} : loadFileToResident(program);
  program.lastStatus = F1(0);
  if (program.lastStatus != 0) failInitializing(program);
  std::printf("%s has been loaded into memory with %s layout.\n", DISPLAY_NAME, layoutFileName);
  if (fromXkb) {
    std::printf("No file of that name: read from the system's XKB layout %s (kept %zu of %zu characters).\n",
                layoutFileName, xkb.kept, xkb.characters);
  }
  if (!note.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", note.c_str());
  }
  hintWhereItTakesEffect(layoutFileName, fromXkb);
}

void killCommand(ProgramState& program) {
  program.lastStatus = F2(0);
  if (program.lastStatus != 0) {
    std::fputs("Error in DEInitializing.\n", stderr);
    explainStateRefusal(program);
    program.commandStatus = FAILED_STATUS;
    return;
  }
  std::printf("%s has been unloaded from memory.\n", DISPLAY_NAME);
  if (const std::string kept = typewarpStateKept(); !kept.empty()) std::printf("%s.\n", kept.c_str());
}

void toggleCommand(ProgramState& program) {
  program.lastStatus = F3(0);
  if ((program.lastStatus & STATUS_LOADED) == 0) {
    failNotLoaded(program);
    return;
  }
  program.lastStatus = F4(0);
  // Unloaded by another command since it was looked at: nothing was switched.
  if ((program.lastStatus & STATUS_LOADED) == 0) {
    failNotLoaded(program);
    return;
  }
  std::fputs("Keyboard: ", stdout);
  std::fputs(keyboardState(program.lastStatus), stdout);
  // A switch that could not be stored leaves the keyboard as it was: say why.
  explainStateRefusal(program);
}

void statusCommand(ProgramState& program) {
  std::fputs("Status information\n", stdout);
  std::printf("%s\n", cp850ToLocaleText(STATUS_RULE).c_str());
  program.lastStatus = F3(0);
  std::fputs("  Status  : ", stdout);
  if ((program.lastStatus & STATUS_LOADED) == 0) {
    std::fputs("Not Loaded\n", stdout);
    explainStateRefusal(program);
    return;
  }
  std::fputs("Loaded\n", stdout);
  std::printf("  Layout  : %s\n", sharedLayoutName().c_str());
  std::fputs("  Keyboard: ", stdout);
  std::fputs(keyboardState(program.lastStatus), stdout);
}

void viewLayout(ProgramState& program) {
  program.lastStatus = F3(0);
  if ((program.lastStatus & STATUS_LOADED) == 0) {
    failNotLoaded(program);
    return;
  }
  if (!drawActiveLayout(program.layout)) program.commandStatus = FAILED_STATUS;
}
