#include "cli/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/drawing_commands.h"
#include "cli/resident_commands.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "platform/file_io.h"

namespace {

void printBanner() {
  std::printf("\n%s%s. Redefines the typing keys of the text console.\n", DISPLAY_NAME, VERSION_TEXT);
  std::printf("Loads, switches, shows and edits keyboard layouts; /Help lists the options.\n\n");
  // Out before any message on standard error, so both streams in one file read banner first.
  std::fflush(stdout);
}

// The status of a command line refused before any command ran, as GNU programs exit on a misuse.
constexpr int USAGE_STATUS = 2;

// What --help adds to the usage text for a Linux user: the long options, the two kinds of layout
// file, the bundled and XKB names, and where a layout is typed.
constexpr const char* LONG_HELP =
    "\n"
    " Long options: --kill, --view, --edit [kbdfile], --status, --toggle, --help,\n"
    " --version (prints the version).\n\n"
    " A kbdfile is a 306-byte layout file (NAME.KBD) or a layout source\n"
    " (NAME.layout, any character). A name with no \"/\" that is not in this folder\n"
    " is a bundled layout (de, DE.KBD, fr.layout; typewarp(1) lists them) or a\n"
    " layout of the system's XKB data (ru, 'de(nodeadkeys)'), loaded in one step.\n\n"
    " The loaded layout is typed in typewarp-shell sessions; typewarp-layout turns\n"
    " layouts into XKB layouts for the desktop and keymaps for the console.\n";

// The usage text as a command of the tables below.
void usageCommand(ProgramState&) { showUsage(); }

void showLongHelp(ProgramState&) {
  showUsage();
  std::fputs(LONG_HELP, stdout);
}

struct LongOption {
  std::string_view word;
  void (*command)(ProgramState& program);
};

// The GNU long options that name a command; --edit, which takes a file, is handled apart. The
// banner, printed before any command, holds the version.
constexpr LongOption LONG_OPTIONS[] = {
    {"--help", showLongHelp},    {"--version", [](ProgramState&) {}}, {"--kill", killCommand},
    {"--status", statusCommand}, {"--toggle", toggleCommand},         {"--view", viewLayout},
};
constexpr std::string_view EDIT_OPTION = "--edit";

// Why a command line with a word beyond what its command takes is refused.
std::string tooManyWords(const char* extra) {
  return "unexpected word '" + std::string(extra) + "': give one layout or one option (a file after /Edit)";
}

bool isLongOption(std::string_view word) { return word.size() > 2 && word.substr(0, 2) == "--"; }

// Prints why the command line was refused, then the usage, on standard error; nothing has run.
int refuseCommandLine(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, why.c_str());
  writeUsage(stderr);
  return USAGE_STATUS;
}

// A first word starting with "/" or "-" selects an option, unless it is a path: one such as
// /home/me/my.kbd (no option word holds a second "/"), or one that names something there (/tmp,
// /my.kbd; no option word names anything at the root, a lone "/" apart).
bool isOptionWord(const char* word) {
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  const bool path = std::strchr(word + 1, '/') != nullptr || (word[1] != '\0' && pathExists(word));
  return !path;
}

// The word after which no word is an option, as in GNU programs: "typewarp -- -my.kbd".
constexpr std::string_view END_OF_OPTIONS = "--";

struct OptionEntry {
  char letter;
  void (*command)(ProgramState& program);
};

// Option letters and the commands they select; /Edit is handled apart since it takes a word.
constexpr OptionEntry OPTIONS[] = {
    {'?', usageCommand},  {'H', usageCommand},  {'h', usageCommand},  {'K', killCommand},
    {'k', killCommand},   {'S', statusCommand}, {'s', statusCommand}, {'T', toggleCommand},
    {'t', toggleCommand}, {'V', viewLayout},    {'v', viewLayout},
};

bool selectsEdit(const char* word) { return word[1] == 'E' || word[1] == 'e'; }

void runOption(ProgramState& program, const char* word, const char* word2) {
  const char letter = word[1];
  if (selectsEdit(word)) {
    runLayoutEditor(word2);
    return;
  }
  for (const OptionEntry& option : OPTIONS) {
    if (letter != '\0' && option.letter == letter) {
      option.command(program);
      return;
    }
  }
  loadCommand(program);
}

bool isEditOption(std::string_view word) {
  return word.rfind(EDIT_OPTION, 0) == 0 && (word.size() == EDIT_OPTION.size() || word[EDIT_OPTION.size()] == '=');
}

// Runs the command a long option names (argv[argc] is null, as always); refuses an unknown option
// and words beyond the one --edit takes.
int runLongOption(ProgramState& program, int argc, char** argv) {
  const std::string_view word = argv[1];
  if (isEditOption(word)) {
    const bool joined = word.size() > EDIT_OPTION.size();
    const int last = joined ? 1 : 2;
    if (argc > last + 1) return refuseCommandLine(tooManyWords(argv[last + 1]));
    runLayoutEditor(joined ? argv[1] + EDIT_OPTION.size() + 1 : argv[2]);
    return program.commandStatus;
  }
  const auto* option = std::find_if(std::begin(LONG_OPTIONS), std::end(LONG_OPTIONS),
                                    [&](const LongOption& entry) { return entry.word == word; });
  if (option == std::end(LONG_OPTIONS)) return refuseCommandLine("unrecognized option '" + std::string(word) + "'");
  if (argc > 2) return refuseCommandLine(tooManyWords(argv[2]));
  option->command(program);
  return program.commandStatus;
}

}  // namespace

void writeUsage(std::FILE* stream) {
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
  for (const char* line : USAGE) std::fputs(line, stream);
}

void showUsage() { writeUsage(stdout); }

int typewarpMain(int argc, char** argv) {
  ProgramState program;
  printBanner();
  if (argc < 2) {
    loadCommand(program);
    return program.commandStatus;
  }
  if (isLongOption(argv[1])) return runLongOption(program, argc, argv);
  // After "--" the next word is a file name; "--" alone stays an option word (the default layout).
  const bool endOfOptions = argv[1] == END_OF_OPTIONS && argc > 2;
  if (endOfOptions) {
    ++argv;
    --argc;
  }
  const bool option = !endOfOptions && isOptionWord(argv[1]);
  const int last = option && selectsEdit(argv[1]) ? 2 : 1;  // the last word the command reads
  if (argc > last + 1) return refuseCommandLine(tooManyWords(argv[last + 1]));
  if (option) {
    runOption(program, argv[1], argv[2]);
  } else {
    setLayoutFileName(program.layout, argv[1]);
    loadCommand(program);
  }
  return program.commandStatus;
}
