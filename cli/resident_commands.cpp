#include "cli/resident_commands.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/dispatch.h"
#include "console/view.h"
#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "platform/dos.h"
#include "resident/typewarp_resident.h"
#include "terminal/charset.h"

namespace {

// The rule under the /Status heading: 19 box-drawing lines of code page 850, printed as glyphs.
constexpr std::string_view STATUS_RULE = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

// After a failure or a not-loaded answer: when the library refused its state folder or file,
// which one and why, on standard error after what the command said.
void explainStateRefusal() {
  const char* refusal = typewarpStateRefusal();
  if (refusal[0] == '\0') return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s.\n", refusal);
  commandStatus = FAILED_STATUS;
}

[[noreturn]] void failInitializing() {
  std::fputs("Error in Initializing.\n", stderr);
  explainStateRefusal();
  DosExit(EXIT_PROCESS, FAILED_STATUS);
}

const char* keyboardState(ULONG status) { return (status & STATUS_REDEFINED) != 0 ? "Redefined\n" : "Not Redefined\n"; }

// The layout name in V1 as glyphs in the locale's character set, so that no byte of it acts as a
// control code.
std::string sharedLayoutName() {
  const auto* name = reinterpret_cast<const char*>(sharedHeader->name);
  return cp850ToLocaleText(std::string_view(name, layoutNameLength(*sharedHeader)));
}

// "Typewarp is not loaded. ..." on standard output, and the command has failed.
void failNotLoaded() {
  std::printf("%s is not loaded.\nYou must run the %s.EXE to load the redefined layout first.\n", DISPLAY_NAME,
              MODULE_NAME);
  commandStatus = FAILED_STATUS;
  explainStateRefusal();
}

}  // namespace

void loadCommand() {
  if (bindResident() != 0) failInitializing();
  loadLayoutToResident();
  lastStatus = F1(0);
  if (lastStatus != 0) failInitializing();
  std::printf("%s has been loaded into memory with %s layout.\n", DISPLAY_NAME, layoutFileName);
}

void killCommand() {
  lastStatus = F2(0);
  if (lastStatus != 0) {
    std::fputs("Error in DEInitializing.\n", stderr);
    explainStateRefusal();
    commandStatus = FAILED_STATUS;
    return;
  }
  std::printf("%s has been unloaded from memory.\n", DISPLAY_NAME);
}

void toggleCommand() {
  lastStatus = F3(0);
  if ((lastStatus & STATUS_LOADED) == 0) {
    failNotLoaded();
    return;
  }
  lastStatus = F4(0);
  std::fputs("Keyboard: ", stdout);
  std::fputs(keyboardState(lastStatus), stdout);
}

void statusCommand() {
  std::fputs("Status information\n", stdout);
  std::printf("%s\n", cp850ToLocaleText(STATUS_RULE).c_str());
  if (bindResident() != 0) {
    commandStatus = FAILED_STATUS;
    return;
  }
  lastStatus = F3(0);
  std::fputs("  Status  : ", stdout);
  if ((lastStatus & STATUS_LOADED) == 0) {
    std::fputs("Not Loaded\n", stdout);
    explainStateRefusal();
    return;
  }
  std::fputs("Loaded\n", stdout);
  std::printf("  Layout  : %s\n", sharedLayoutName().c_str());
  std::fputs("  Keyboard: ", stdout);
  std::fputs(keyboardState(lastStatus), stdout);
}

void viewLayout() {
  if (bindResident() != 0) {
    commandStatus = FAILED_STATUS;
    return;
  }
  lastStatus = F3(0);
  if ((lastStatus & STATUS_LOADED) == 0) {
    failNotLoaded();
    return;
  }
  showLayout(*sharedHeader, *sharedTable);
}
