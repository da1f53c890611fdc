// typewarp-shell: runs a command (default: the user's shell) on a new pseudo-terminal, with the
// resident layout typed live.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "platform/pty.h"
#include "resident/typewarp_resident.h"
#include "shell/base_layout.h"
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
    "  --base LAYOUT    the layout your keyboard types with: an XKB layout (de, 'fr(bepo)')\n"
    "                   or a layout file; the terminal's characters are read as keys through\n"
    "                   it (default: $TYPEWARP_BASE, else the system's keyboard when local,\n"
    "                   else US)\n"
    "  --alt=layout     Alt types the layout's Alt and AltUpper levels (the default)\n"
    "  --alt=meta       Alt stays Alt for programs; the Alt levels come with AltGr\n"
    "                   (where the terminal reports every key by the kitty protocol, right\n"
    "                   Alt types the levels and left Alt stays Alt, either way)\n"
    "  --force          start even inside another typewarp-shell session\n"
    "  --legacy         do not ask the terminal for the kitty keyboard protocol\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "The layout's SwitchKey switches between it and the standard layout; typewarp loads,\n"
    "/Toggle and /Kill from any terminal take effect at the next key.\n";

// The text of a small configuration file; empty when it cannot be read.
std::string fileText(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The base the session reads keys through, and the line that says which and why.
bool setUpBase(const char* option, RelayOptions& options) {
  BaseChoice choice =
      chooseBase(option, std::getenv(BASE_VARIABLE), std::getenv("SSH_CONNECTION"), fileText(SYSTEM_KEYBOARD_FILE));
  std::string error;
  if (!readBase(choice.name, options.base, error)) {
    std::fprintf(stderr, "typewarp-shell: %s\n", error.c_str());
    // A system configuration the session cannot read leaves the US legends; a named base is an error.
    if (choice.reason != SYSTEM_KEYBOARD_FILE) return false;
    choice = {"", "default"};
    readBase(choice.name, options.base, error);
  }
  const std::string name = choice.name.empty() ? "us" : choice.name;
  options.baseLine = "Keys are read through the base layout " + name + " (" +
                     (choice.reason == "default" ? std::string("the default") : "from " + choice.reason) + ").";
  return true;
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
  const char* baseOption = nullptr;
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
    } else if (word == "--alt=layout" || word == "--alt=meta") {
      options.altMode = word == "--alt=meta" ? AltMode::META : AltMode::LAYOUT;
    } else if (word == "--legacy") {
      options.probeKitty = false;
    } else if (word == "--base" && i + 1 < argc) {
      baseOption = argv[++i];
    } else {
      std::fprintf(stderr, "typewarp-shell: unknown option %s\n%s", argv[i], USAGE);
      return FAILED_STATUS;
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  if (!setUpBase(baseOption, options)) return FAILED_STATUS;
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
