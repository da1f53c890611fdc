// typewarp-layout: layout files to and from their readable sources, XKB layouts and Linux
// console keymaps; installs layouts for the desktop and starts new ones.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/file_io.h"
#include "interchange/keymap_export.h"
#include "interchange/layout_source.h"
#include "interchange/xkb_export.h"
#include "interchange/xkb_import.h"
#include "interchange/xkb_install.h"
#include "platform/bundled_layouts.h"
#include "platform/cp850.h"
#include "platform/dos.h"

namespace {

constexpr int EXIT_OK = 0;

constexpr const char* VERSION_TEXT = "typewarp-layout " TYPEWARP_VERSION "\n";

// What becomes of the two settings no other engine has; shown in the help texts.
constexpr const char* SETTINGS_NOTE =
    "The SwitchKey and the AltUpper mode have no equivalent of their own in XKB or on the\n"
    "console. AltUpper is AltGr+Shift there, whatever the mode says. A SwitchKey Shift+F1..F12\n"
    "becomes, in XKB, that key switching back to the desktop's first layout (ISO_First_Group);\n"
    "another SwitchKey, and the console keymap, leave the function keys alone. Layouts made by\n"
    "from-xkb and new get AltUpper Alt+Shift and the SwitchKey Shift+F9.\n";

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int minArguments;
  int maxArguments;
  int (*run)(const std::vector<std::string>& arguments);
};

int failed(const std::string& message) {
  std::fprintf(stderr, "typewarp-layout: %s\n", message.c_str());
  return FAILED_STATUS;
}

int printed(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? EXIT_OK : failed("cannot write to standard output");
}

bool endsWithKbd(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".KBD";
}

// Reads the layout file a user names: a bare name missing from the current folder is the bundled
// layout of that name, as typewarp takes it.
bool readNamedLayout(const std::string& name, LayoutImage& layout, std::string& error) {
  return readLayoutFile(findLayoutFile(name.c_str()), layout, error);
}

std::string layoutTitle(const LayoutHeader& header) {
  return cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header)));
}

// The XKB name for a layout file: NAME as given, else "typewarp-" and the file's stem.
bool xkbNameFor(const std::vector<std::string>& arguments, std::string& name) {
  if (arguments.size() > 1) {
    name = arguments[1];
  } else {
    std::string stem = arguments[0].substr(arguments[0].rfind('/') + 1);
    if (endsWithKbd(stem)) stem.resize(stem.size() - 4);
    for (char& c : stem) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    name = "typewarp-" + stem;
  }
  if (validXkbName(name)) return true;
  failed("bad layout name \"" + name + "\": use 1 to 64 of A-Z a-z 0-9 _ - (not starting with -)");
  return false;
}

int build(const std::vector<std::string>& arguments) {
  std::string text;
  std::string error;
  if (!readTextFile(arguments[0], 1 << 20, text, error)) return failed(error);
  LayoutImage layout;
  SourceError sourceError;
  if (!readLayoutSource(text, layout, sourceError)) {
    std::fprintf(stderr, "%s:%d: %s\n", arguments[0].c_str(), sourceError.line, sourceError.message.c_str());
    return FAILED_STATUS;
  }
  return replaceFile(arguments[1], layoutBytes(layout), error) ? EXIT_OK : failed(error);
}

int show(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  if (!readNamedLayout(arguments[0], layout, error)) return failed(error);
  return printed(writeLayoutSource(layout));
}

// The layout source of an import, with where it came from and what it lost as comments.
std::string importedSource(const XkbLayoutName& name, const XkbImport& import) {
  std::string text =
      "# " + layoutTitle(import.layout.header) + ": made by typewarp-layout from-xkb " + xkbLayoutLabel(name) + ".\n";
  if (!import.lost.empty()) {
    text += "# Not in code page 850, left out:\n";
    for (const LostCharacter& lost : import.lost) text += "#   " + describeLostCharacter(lost) + "\n";
  }
  return text + "\n" + writeLayoutSource(import.layout);
}

// Writes a layout to out: a layout file when it ends in .KBD, else its source ("" for stdout).
int writeLayoutTo(const std::string& out, const LayoutImage& layout, const std::string& source) {
  if (out.empty()) return printed(source);
  std::string error;
  return replaceFile(out, endsWithKbd(out) ? layoutBytes(layout) : source, error) ? EXIT_OK : failed(error);
}

bool importNamed(const std::string& text, XkbImport& import) {
  XkbLayoutName name;
  if (!parseXkbLayoutName(text, name)) {
    failed("bad XKB layout name \"" + text + "\": use LAYOUT or LAYOUT(VARIANT)");
    return false;
  }
  XkbSession session;
  std::string error;
  if (!session.ok()) {
    failed("cannot start libxkbcommon");
    return false;
  }
  if (!importXkbLayout(session, name, import, error)) {
    failed(error);
    return false;
  }
  for (const LostCharacter& lost : import.lost) {
    std::fprintf(stderr, "typewarp-layout: %s: %s\n", xkbLayoutLabel(name).c_str(),
                 describeLostCharacter(lost).c_str());
  }
  return true;
}

int fromXkb(const std::vector<std::string>& arguments) {
  XkbImport import;
  if (!importNamed(arguments[0], import)) return FAILED_STATUS;
  XkbLayoutName name;
  parseXkbLayoutName(arguments[0], name);
  std::fprintf(stderr, "typewarp-layout: %s: kept %zu of %zu characters\n", xkbLayoutLabel(name).c_str(),
               import.characters - import.lost.size(), import.characters);
  return writeLayoutTo(arguments.size() > 1 ? arguments[1] : "", import.layout, importedSource(name, import));
}

int toXkb(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  std::string name;
  if (!readNamedLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  return printed(writeXkbSymbols(layout, name));
}

int toKeymap(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  if (!readNamedLayout(arguments[0], layout, error)) return failed(error);
  return printed(writeConsoleKeymap(layout));
}

// Takes "--description TEXT" out of the arguments; false (with a message) when TEXT is missing.
bool takeDescription(std::vector<std::string>& arguments, std::string& description) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--description") continue;
    if (i + 1 == arguments.size()) {
      failed("install: --description needs a TEXT");
      return false;
    }
    description = arguments[i + 1];
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

// The registry entry of an installed layout. Its labels come from the XKB name, which is unique,
// so that two installs never look the same in the desktop's list: the description names it, and
// the short label is its first letters after "typewarp-".
XkbRegistryEntry registryEntryFor(const std::string& name, const std::string& title, const std::string& description) {
  constexpr std::size_t SHORT_LABEL_CHARS = 4;
  constexpr std::string_view NAME_PREFIX = "typewarp-";
  const std::string stem = name.rfind(NAME_PREFIX, 0) == 0 ? name.substr(NAME_PREFIX.size()) : name;
  const std::string label =
      description.empty() ? (title.empty() ? name : title) + " (Typewarp, " + name + ")" : description;
  return {name, stem.substr(0, SHORT_LABEL_CHARS), label};
}

int install(const std::vector<std::string>& words) {
  std::vector<std::string> arguments = words;
  LayoutImage layout;
  std::string error;
  std::string name;
  std::string folder;
  std::string description;
  if (!takeDescription(arguments, description)) return FAILED_STATUS;
  if (arguments.empty() || arguments.size() > 2)
    return failed("install: use install FILE.KBD [NAME] [--description TEXT]");
  if (!readNamedLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  if (!userXkbFolder(folder, error)) return failed(error);
  const XkbRegistryEntry entry = registryEntryFor(name, layoutTitle(layout.header), description);
  if (!installXkbLayout(folder, entry, writeXkbSymbols(layout, name), error)) return failed(error);
  return printed("Installed " + name + ": " + folder + "/symbols/" + name + " and an entry in " + folder +
                 "/rules/evdev.xml.\n"
                 "Desktop: choose \"" +
                 entry.description +
                 "\" among the input sources in the desktop's\n"
                 "  keyboard settings (log out and in again if it is not listed yet).\n"
                 "Console: typewarp-layout to-keymap " +
                 arguments[0] + " > " + name + ".map; sudo loadkeys " + name + ".map\n");
}

// What install has put in the user's XKB folder: one line per layout, NAME, description and
// symbols file separated by tabs.
int list(const std::vector<std::string>&) {
  std::string error;
  std::string folder;
  std::vector<XkbRegistryEntry> entries;
  if (!userXkbFolder(folder, error)) return failed(error);
  if (!listInstalledLayouts(folder, entries, error)) return failed(error);
  if (entries.empty()) std::fprintf(stderr, "typewarp-layout: no layout installed in %s\n", folder.c_str());
  std::string text;
  for (const XkbRegistryEntry& entry : entries) {
    text += entry.name + "\t" + entry.description + "\t" + folder + "/symbols/" + entry.name + "\n";
  }
  return printed(text);
}

int uninstall(const std::vector<std::string>& arguments) {
  std::string error;
  std::string folder;
  if (!validXkbName(arguments[0])) return failed("bad layout name \"" + arguments[0] + "\"");
  if (!userXkbFolder(folder, error)) return failed(error);
  if (!uninstallXkbLayout(folder, arguments[0], error)) return failed(error);
  return printed("Removed " + arguments[0] + " from " + folder + ".\n");
}

int makeNew(const std::vector<std::string>& arguments) {
  std::string file;
  std::string from = "us";
  bool force = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--force") {
      force = true;
    } else if (arguments[i] == "--from" && i + 1 < arguments.size()) {
      from = arguments[++i];
    } else if (file.empty() && arguments[i][0] != '-') {
      file = arguments[i];
    } else {
      return failed("new: unexpected \"" + arguments[i] + "\" (see typewarp-layout new --help)");
    }
  }
  if (file.empty()) return failed("new: no layout file named (see typewarp-layout new --help)");
  if (!force && pathExists(file)) return failed(file + " exists; add --force to replace it");
  LayoutImage layout;
  std::string error;
  if (endsWithKbd(from) || from.find('/') != std::string::npos) {
    if (!readNamedLayout(from, layout, error)) return failed(error);
  } else {
    XkbImport import;
    if (!importNamed(from, import)) return FAILED_STATUS;
    layout = import.layout;
  }
  // Named after its file's own name, as the editor names a layout it saves.
  setLayoutName(layout.header, utf8ToCp850(file.substr(file.rfind('/') + 1), LAYOUT_NAME_CHARS));
  return replaceFile(file, layoutBytes(layout), error) ? EXIT_OK : failed(error);
}

const Command COMMANDS[] = {
    {"build", "build SOURCE OUT.KBD", "Builds a layout file from its source (notation in docs/LAYOUT-SOURCE.md).\n", 2,
     2, build},
    {"show", "show FILE.KBD", "Prints a layout file as source. FILE.KBD must be a regular file of 306 bytes.\n", 1, 1,
     show},
    {"from-xkb", "from-xkb LAYOUT[(VARIANT)] [OUT]",
     "Reads a layout of the system's XKB data (and of $XDG_CONFIG_HOME/xkb, ~/.xkb) through\n"
     "libxkbcommon. Characters outside code page 850 are left out and listed on standard error;\n"
     "dead keys become their spacing accent. CapsLock is 1 on the keys whose type is alphabetic.\n"
     "Writes a layout file when OUT ends in .KBD, else the layout's source (to standard output\n"
     "without OUT).\n",
     1, 2, fromXkb},
    {"to-xkb", "to-xkb FILE.KBD [NAME]",
     "Prints the layout as an XKB symbols file named NAME (default typewarp-STEM): levels plain,\n"
     "Shift, AltGr, AltGr+Shift; Caps Lock acts exactly on the keys whose CapsLock is 1.\n",
     1, 2, toXkb},
    {"to-keymap", "to-keymap FILE.KBD",
     "Prints the layout as a Linux console keymap for loadkeys: planes plain, shift, altgr and\n"
     "shift+altgr; the right Alt key is AltGr; the keys whose CapsLock is 1 are letters.\n",
     1, 1, toKeymap},
    {"install", "install FILE.KBD [NAME] [--description TEXT]",
     "Puts the XKB symbols in $XDG_CONFIG_HOME/xkb/symbols/NAME and lists the layout in\n"
     "$XDG_CONFIG_HOME/xkb/rules/evdev.xml (merged with the entries there), so that desktop\n"
     "settings list it as TEXT (default: the layout's name, \"Typewarp\" and NAME, so that two\n"
     "installs never look the same). Installing again replaces it. Only entries typewarp-layout\n"
     "wrote are replaced or removed; a NAME the system's registry lists is refused.\n",
     1, 4, install},
    {"uninstall", "uninstall NAME",
     "Takes an installed layout out of $XDG_CONFIG_HOME/xkb again, and the registry file and\n"
     "folders that install made once they are empty.\n",
     1, 1, uninstall},
    {"list", "list", "Lists the installed layouts: NAME, description and symbols file, separated by tabs.\n", 0, 0,
     list},
    {"new", "new FILE.KBD [--from LAYOUT[(VARIANT)] | --from FILE.KBD] [--force]",
     "Makes a new layout file to edit with typewarp /Edit, from an XKB layout (default us) or a\n"
     "layout file, named after FILE.KBD. An existing file is replaced only with --force.\n",
     1, 4, makeNew},
};

std::string usage() {
  std::string text = "Usage:";
  bool first = true;
  for (const Command& command : COMMANDS) {
    text += std::string(first ? " " : "       ") + "typewarp-layout " + command.synopsis + "\n";
    first = false;
  }
  return text + "       typewarp-layout COMMAND --help | --help | --version\n";
}

// A command's name, or one of the words that stand alone.
bool isCommandWord(const std::string& word) {
  if (word == "--help" || word == "--version") return true;
  for (const Command& command : COMMANDS) {
    if (word == command.name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--version") return printed(VERSION_TEXT);
  if (words.size() == 1 && words[0] == "--help") return printed(usage() + "\n" + SETTINGS_NOTE);
  for (const Command& command : COMMANDS) {
    if (words.empty() || words[0] != command.name) continue;
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (arguments.size() == 1 && arguments[0] == "--help") {
      return printed(std::string("Usage: typewarp-layout ") + command.synopsis + "\n" + command.help +
                     "Exit status: 0 on success, 1 on failure.\n\n" + SETTINGS_NOTE);
    }
    const int count = static_cast<int>(arguments.size());
    if (count >= command.minArguments && count <= command.maxArguments) return command.run(arguments);
  }
  if (!words.empty() && !isCommandWord(words[0])) {
    std::fprintf(stderr, "typewarp-layout: \"%s\" is not understood: it is not a command\n", words[0].c_str());
  }
  std::fputs(usage().c_str(), stderr);
  return FAILED_STATUS;
}
