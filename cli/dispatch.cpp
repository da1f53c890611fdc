#include "cli/dispatch.h"

#include <cstdio>
#include <cstring>

#include "cli/resident_commands.h"
#include "console/view.h"
#include "editor/editor.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"

int commandStatus = 0;

namespace {

void printBanner() {
  std::printf("\n%s%s. Redefines the typing keys of the text console.\n", DISPLAY_NAME, VERSION_TEXT);
  std::printf("Loads, switches, shows and edits keyboard layouts; /Help lists the options.\n\n");
  // Out before any message on standard error, so both streams in one file read banner first.
  std::fflush(stdout);
}

// The whole words --help (the usage text) and --version (the banner alone, which holds the
// version), as Linux users type them; false for any other word.
bool runLongOption(const char* word) {
  if (std::strcmp(word, "--help") == 0) {
    showUsage();
    return true;
  }
  return std::strcmp(word, "--version") == 0;
}

// A first word starting with "/" or "-" selects an option, unless it is a path such as
// /home/me/my.kbd: no option word holds a second "/".
bool isOptionWord(const char* word) {
  if (word[0] == '-') return true;
  return word[0] == '/' && std::strchr(word + 1, '/') == nullptr;
}

struct OptionEntry {
  char letter;
  void (*command)();
};

// Option letters and the commands they select; /Edit is handled apart since it takes a word.
constexpr OptionEntry OPTIONS[] = {
    {'?', showUsage},     {'H', showUsage},     {'h', showUsage},     {'K', killCommand},
    {'k', killCommand},   {'S', statusCommand}, {'s', statusCommand}, {'T', toggleCommand},
    {'t', toggleCommand}, {'V', viewLayout},    {'v', viewLayout},
};

void runOption(const char* word, const char* word2) {
  const char letter = word[1];
  if (letter == 'E' || letter == 'e') {
    editLayoutFile(word2);
    return;
  }
  for (const OptionEntry& option : OPTIONS) {
    if (letter != '\0' && option.letter == letter) {
      option.command();
      return;
    }
  }
  loadCommand();
}

}  // namespace

void showUsage() {
  static const char* const USAGE[] = {
      "Usage: typewarp [options] | [kbdfile]\n\n",
      " Options are:\n\n",
      "    /Kill           -  Unloads TYPEWARP and restores original\n",
      "                       keyboard layout.\n",
      "    /View           -  Shows the current active layout. This option only\n",
      "                       works when TYPEWARP is active.\n",
      "    /Edit [kbdfile] -  Activates the Layout Editor. If you specify\n",
      "                       a filename, then loads the starting layout\n",
      "                       from that file.\n",
      "    /Status         -  Display status information.\n",
      "    /Toggle         -  Toggle between new and original layout.\n",
      "    /Help           -  Shows this help.\n",
  };
  for (const char* line : USAGE) std::fputs(line, stdout);
}

int typewarpMain(int argc, char** argv) {
  printBanner();
  if (argc < 2) {
    loadCommand();
    return commandStatus;
  }
  if (runLongOption(argv[1])) return commandStatus;
  if (isOptionWord(argv[1])) {
    runOption(argv[1], argc > 2 ? argv[2] : nullptr);
  } else {
    setLayoutFileName(argv[1]);
    loadCommand();
  }
  return commandStatus;
}
