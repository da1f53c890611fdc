// typewarp-shell: runs a command (default: the user's shell) on a new pseudo-terminal, with the
// resident layout typed live.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "platform/bundled_layouts.h"
#include "platform/dos.h"
#include "platform/pty.h"
#include "resident/typewarp_resident.h"
#include "shell/relay.h"
#include "shell/translate.h"
#include "terminal/charset.h"

namespace {

constexpr int OK = 0;
constexpr const char* DEFAULT_SHELL = "/bin/sh";

constexpr const char* USAGE =
    "Usage: typewarp-shell [options] [-- COMMAND [ARG...]]\n"
    "Runs COMMAND (default: $SHELL, else /bin/sh) in a new terminal session in which the keys\n"
    "are typed with the active Typewarp layout, while one is loaded and switched on.\n"
    "\n"
    "  --base FILE.KBD  the layout your system types with (default: US); the terminal's\n"
    "                   characters are read as keys through it\n"
    "  --force          start even inside another typewarp-shell session\n"
    "  --legacy         do not ask the terminal for the kitty keyboard protocol\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "The layout's SwitchKey switches between it and the standard layout; typewarp loads,\n"
    "/Toggle and /Kill from any terminal take effect at the next key.\n";

// Reads a 306-byte layout file's key table (a bare name missing from the current folder is the
// bundled layout of that name); false (with a message) when it is not one.
bool readBaseLayout(const char* name, KeyTable& table) {
  LayoutHeader header;
  LayoutRead read;
  if (readLayoutFile(findLayoutFile(name).c_str(), LayoutSize::EXACT, header, table, read)) return true;
  if (read.problem == LayoutReadProblem::WRONG_SIZE || read.problem == LayoutReadProblem::SHORT) {
    std::fprintf(stderr, "typewarp-shell: %s is not a layout file (%zu bytes)\n", name, LAYOUT_FILE_SIZE);
  } else {
    std::fprintf(stderr, "typewarp-shell: %s is not a layout file\n", name);
  }
  return false;
}

// The locale's name as the C library chooses it: LC_ALL, else LC_CTYPE, else LANG.
std::string localeName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

std::vector<std::string> defaultCommand() {
  const char* shell = std::getenv("SHELL");
  return {shell != nullptr && shell[0] != '\0' ? shell : DEFAULT_SHELL};
}

}  // namespace

int main(int argc, char** argv) {
  RelayOptions options;
  options.base = usBaseTable();
  bool force = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--help") {
      std::fputs(USAGE, stdout);
      return OK;
    }
    if (word == "--version") {
      std::printf("typewarp-shell %s\n", TYPEWARP_VERSION);
      return OK;
    }
    if (word == "--force") {
      force = true;
    } else if (word == "--legacy") {
      options.probeKitty = false;
    } else if (word == "--base" && i + 1 < argc) {
      if (!readBaseLayout(argv[++i], options.base)) return FAILED_STATUS;
    } else {
      std::fprintf(stderr, "typewarp-shell: unknown option %s\n%s", argv[i], USAGE);
      return FAILED_STATUS;
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  // A session of the user's own shell says what is typed in it; a command run in one does not.
  options.announce = options.command.empty();
  if (options.command.empty()) options.command = defaultCommand();

  // A state folder that cannot be used would leave the session translating nothing: say so now.
  F3(0);
  if (typewarpStateRefusal()[0] != '\0') {
    std::fprintf(stderr, "typewarp-shell: %s.\n", typewarpStateRefusal());
    return FAILED_STATUS;
  }
  if (!isTerminal(0)) {
    std::fprintf(stderr, "typewarp-shell: standard input is not a terminal; there are no keys to translate\n");
    return FAILED_STATUS;
  }
  if (std::getenv(SESSION_VARIABLE) != nullptr && !force) {
    std::fprintf(stderr, "typewarp-shell: already inside typewarp-shell (%s); --force nests\n", SESSION_VARIABLE);
    return FAILED_STATUS;
  }
  const char* term = std::getenv("TERM");
  options.terminalType = term != nullptr && term[0] != '\0' ? term : "xterm";
  options.codeset = localeCodeset();
  options.locale = localeName();
  const char* trace = std::getenv(TRACE_VARIABLE);
  if (trace != nullptr) options.traceFile = trace;
  return runRelay(options);
}
