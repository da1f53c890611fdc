// typewarp-shell: runs a command (default: the user's shell) on a new pseudo-terminal, with the
// resident layout typed live.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/pty.h"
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

// Reads a 306-byte layout file's key table; false (with a message) when it is not one.
bool readBaseLayout(const char* name, KeyTable& table) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) {
    std::fprintf(stderr, "typewarp-shell: %s is not a layout file\n", name);
    return false;
  }
  std::ifstream file(name, std::ios::binary);
  char bytes[LAYOUT_FILE_SIZE + 1];
  file.read(bytes, sizeof bytes);
  if (!file.eof() || static_cast<std::size_t>(file.gcount()) != LAYOUT_FILE_SIZE) {
    std::fprintf(stderr, "typewarp-shell: %s is not a layout file (%zu bytes)\n", name, LAYOUT_FILE_SIZE);
    return false;
  }
  std::memcpy(&table, bytes + sizeof(LayoutHeader), sizeof table);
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
  if (options.command.empty()) options.command = defaultCommand();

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
  return runRelay(options);
}
