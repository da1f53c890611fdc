// libtypewarp-session.so: typewarp-shell's session, opened by the program (shell/main.cpp) for
// every run but a prompt's --indicator. Runs a command (default: the user's shell) on a new
// pseudo-terminal, with the resident layout typed live.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/dead_keys.h"
#include "layout/layout_file.h"
#include "layout/layout_record.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "platform/pty.h"
#include "resident/typewarp_resident.h"
#include "shell/base_layout.h"
#include "shell/indicator.h"
#include "shell/relay.h"
#include "shell/session_module.h"
#include "shell/translate.h"
#include "terminal/charset.h"

namespace {

constexpr int OK = 0;
constexpr int USAGE_STATUS = 2;
constexpr const char* DEFAULT_SHELL = "/bin/sh";

constexpr const char* USAGE =
    "Usage: typewarp-shell [options] [-- COMMAND [ARG...]]\n"
    "Runs COMMAND (default: $SHELL, else /bin/sh) in a new terminal session in which the keys\n"
    "are typed with the active Typewarp layout, while one is loaded and switched on.\n"
    "\n"
    "  --base LAYOUT    the layout your keyboard types with: an XKB layout (de, 'fr(bepo)')\n"
    "                   or a layout file by its path (./MINE.KBD); the terminal's characters\n"
    "                   are read as keys through it (default: $TYPEWARP_BASE, else, when\n"
    "                   local, the X server's keymap or the system's keyboard, else US);\n"
    "                   --base=LAYOUT is the same\n"
    "  --alt=layout     Alt types the layout's Alt and AltUpper levels (the default)\n"
    "  --alt=meta       Alt stays Alt for programs; the Alt levels come with AltGr\n"
    "                   (where the terminal reports every key by the kitty protocol, right\n"
    "                   Alt types the levels and left Alt stays Alt, either way)\n"
    "  --force          start even inside another typewarp-shell session\n"
    "  --legacy         do not ask the terminal for the kitty keyboard protocol\n"
    "  --title          show in the terminal's title whether the layout is typed\n"
    "  --follow-cursor  type the layout only while the command shows a bar or\n"
    "                   underline cursor, not a block (vim's and neovim's modes)\n"
    "  --indicator[=LABEL]  print LABEL (default: the layout's name) if the layout\n"
    "                   is loaded and switched on, else nothing, and exit: for a\n"
    "                   prompt or a status line\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "The layout's SwitchKey switches between it and the standard layout; typewarp loads,\n"
    "/Toggle and /Kill from any terminal take effect at the next key.\n";

// The base given in one word: --base=LAYOUT.
constexpr std::string_view BASE_EQUALS = "--base=";

// A command line typewarp-shell does not take: one line saying why, then the usage.
int refused(const std::string& why) {
  std::fprintf(stderr, "typewarp-shell: %s\n%s", why.c_str(), USAGE);
  return USAGE_STATUS;
}

// A word where an option was expected; a command goes after --.
int refusedWord(std::string_view word) {
  if (word.starts_with("-")) return refused("unknown option " + std::string(word));
  return refused("unexpected word '" + std::string(word) + "'");
}

// The text of a small configuration file; empty when it cannot be read.
std::string fileText(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The base the session reads keys through, and the line that says which and why: the X
// server's keymap where there is one to ask, else the next in the order.
bool setUpBase(const char* option, RelayOptions& options, BaseLayout& base) {
  const char* variable = std::getenv(BASE_VARIABLE);
  const char* ssh = std::getenv("SSH_CONNECTION");
  const char* display = std::getenv("DISPLAY");
  const std::string keyboardFile = fileText(SYSTEM_KEYBOARD_FILE);
  BaseChoice choice = chooseBase(option, variable, ssh, display, keyboardFile);
  std::string error;
  if (choice.reason == X_SERVER_KEYMAP && !readXServerBase(display, base, error)) {
    choice = chooseBase(option, variable, ssh, nullptr, keyboardFile);
  }
  if (choice.reason != X_SERVER_KEYMAP && !readBase(choice.name, base, error)) {
    std::fprintf(stderr, "typewarp-shell: %s\n", error.c_str());
    // A system configuration the session cannot read leaves the US legends; a named base is an error.
    if (choice.reason != SYSTEM_KEYBOARD_FILE) return false;
    choice = {"", DEFAULT_BASE};
    readBase(choice.name, base, error);
  }
  options.base = base.table;
  std::string why = choice.reason == DEFAULT_BASE ? std::string("the default") : "from " + choice.reason;
  // A Wayland desktop tells a terminal nothing of its keyboard: what was found is a guess.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool named = choice.reason == "--base" || choice.reason == BASE_VARIABLE;
  if (!named && wayland != nullptr && wayland[0] != '\0') {
    why += "; guessed, as Wayland does not say: set yours with --base or TYPEWARP_BASE";
  }
  options.baseLine = "Keys are read through the base layout " + base.name + " (" + why + ").";
  return true;
}

// The layout loaded now, if any, and its name.
bool loadedLayout(UnicodeLayout& layout, std::string& name) {
  if ((F3(0) & STATUS_LOADED) == 0) return false;
  layout = residentUnicodeLayout(*sharedHeader, *sharedTable);
  name = layout.name;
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

extern "C" __attribute__((visibility("default"))) int typewarpShellMain(int argc, char** argv) {
  static_assert(std::is_same_v<decltype(&typewarpShellMain), SessionMainEntry>);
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
    if (std::string_view label; indicatorOption(word, label)) {
      if (i + 1 < argc) return refused("unexpected word '" + std::string(argv[i + 1]) + "'");
      return printIndicator(label);
    }
    if (word == "--version") {
      std::printf("typewarp-shell %s\n", TYPEWARP_VERSION);
      return OK;
    }
    if (word == "--force") {
      force = true;
    } else if (word == "--alt=layout" || word == "--alt=meta") {
      options.altMode = word == "--alt=meta" ? AltMode::META : AltMode::LAYOUT;
    } else if (word == "--alt" || word.starts_with("--alt=")) {
      return refused("option --alt takes layout or meta: --alt=layout or --alt=meta");
    } else if (word == "--legacy") {
      options.probeKitty = false;
    } else if (word == "--title") {
      options.title = true;
    } else if (word == "--follow-cursor") {
      options.followCursor = true;
    } else if (word == "--base") {
      if (i + 1 == argc) return refused("option --base needs a value");
      baseOption = argv[++i];
    } else if (word.starts_with(BASE_EQUALS)) {
      baseOption = argv[i] + BASE_EQUALS.size();
    } else {
      return refusedWord(word);
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  BaseLayout base;
  if (!setUpBase(baseOption, options, base)) return FAILED_STATUS;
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
  // What stands in the way of typing is said once, now, with the base line where there is one:
  // a Compose file that failed, dead keys underneath that hide keys of the loaded layout.
  std::string notices = sessionComposeTable(options.locale).notice();
  UnicodeLayout loaded;
  std::string loadedName;
  if (loadedLayout(loaded, loadedName)) {
    const std::string advice = deadKeyAdvice(base, loaded, loadedName);
    if (!advice.empty()) notices += (notices.empty() ? "" : "\n") + advice;
  }
  if (!notices.empty() && options.announce) {
    options.baseLine += "\n" + notices;
  } else if (!notices.empty()) {
    std::fprintf(stderr, "%s\n", notices.c_str());
  }
  const char* trace = std::getenv(TRACE_VARIABLE);
  if (trace != nullptr) options.traceFile = trace;
  // While the session lives, /Kill leaves the state folder it follows in place.
  typewarpSessionBegin();
  const int status = runRelay(options);
  typewarpSessionEnd();
  return status;
}
