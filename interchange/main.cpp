// typewarp-layout: layout files to and from their readable sources, XKB layouts and Linux
// console keymaps; installs layouts for the desktop and starts new ones.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/file_io.h"
#include "interchange/keymap_export.h"
#include "interchange/xkb_export.h"
#include "interchange/xkb_install.h"
#include "interchange/xkb_registry.h"
#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_input.h"
#include "layout/layout_source.h"
#include "layout/xkb_import.h"
#include "text/cp850.h"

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
  bool takesDrop;  // the command knows --drop
  int (*run)(const std::vector<std::string>& arguments, bool drop);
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

// The option that lets a command leave out what its target cannot hold.
constexpr std::string_view DROP_OPTION = "--drop";

// Reads the layout a command is given, of the kind its content shows (layout_input.h). A bare
// name missing from the current folder is the bundled layout of that name, as typewarp takes it.
// error holds the message (FILE:LINE: for a source).
bool readCommandLayout(const std::string& name, UnicodeLayout& layout, std::string& error) {
  LayoutInput input;
  if (!readLayoutInput(findLayoutFile(name.c_str()), input, error)) return false;
  if (!input.note.empty()) std::fprintf(stderr, "typewarp-layout: %s\n", input.note.c_str());
  layout = input.layout;
  return true;
}

// The XKB name for a layout file: NAME as given, else "typewarp-" and the file's stem.
bool xkbNameFor(const std::vector<std::string>& arguments, std::string& name) {
  if (arguments.size() > 1) {
    name = arguments[1];
  } else {
    std::string stem = arguments[0].substr(arguments[0].rfind('/') + 1);
    if (endsWithKbd(stem)) stem.resize(stem.size() - 4);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0 && stem.substr(dot) == ".layout") stem.resize(dot);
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

// The 306 bytes of a layout for a .KBD file. What code page 850 cannot hold is named; without
// drop that is a refusal (false), with it the cells are left out.
bool kbdImage(const std::string& label, const UnicodeLayout& layout, bool drop, LayoutImage& image) {
  std::vector<ProjectionLoss> lost;
  if (drop) {
    image = fittedImage(layout, lost);
  } else {
    lost = kbdFromUnicode(layout, image.header, image.table);
  }
  for (const ProjectionLoss& loss : lost) {
    std::fprintf(stderr, "typewarp-layout: %s: %s\n", label.c_str(), describeProjectionLoss(loss).c_str());
  }
  if (lost.empty() || drop) return true;
  std::fprintf(stderr, "typewarp-layout: %s: %zu characters are not in code page 850; add %s to leave them out\n",
               label.c_str(), lost.size(), DROP_OPTION.data());
  return false;
}

int build(const std::vector<std::string>& arguments, bool drop) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  LayoutImage image;
  if (!kbdImage(arguments[0], layout, drop, image)) return FAILED_STATUS;
  return replaceFile(arguments[1], layoutBytes(image), error) ? EXIT_OK : failed(error);
}

int show(const std::vector<std::string>& arguments, bool) {
  LayoutImage layout;
  std::string error;
  if (!readLayoutFile(findLayoutFile(arguments[0].c_str()), layout, error)) return failed(error);
  return printed(writeLayoutSource(layout));
}

// The layout source of an import, with where it came from and what it left out as comments.
std::string importedSource(const XkbLayoutName& name, const XkbImport& import) {
  std::string text =
      "# " + layoutTitle(import.layout) + ": made by typewarp-layout from-xkb " + xkbLayoutLabel(name) + ".\n";
  if (!import.lost.empty()) {
    text += "# Left out:\n";
    for (const LostCharacter& lost : import.lost) text += "#   " + describeLostCharacter(lost) + "\n";
  }
  return text + "\n" + writeLayoutSource(import.layout);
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
  const std::string label = xkbLayoutLabel(name);
  for (const LostCharacter& lost : import.lost) {
    std::fprintf(stderr, "typewarp-layout: %s: %s\n", label.c_str(), describeLostCharacter(lost).c_str());
  }
  std::fprintf(stderr, "typewarp-layout: %s: kept %zu of %zu characters\n", label.c_str(),
               import.characters - import.lost.size(), import.characters);
  return true;
}

int fromXkb(const std::vector<std::string>& arguments, bool drop) {
  XkbImport import;
  if (!importNamed(arguments[0], import)) return FAILED_STATUS;
  XkbLayoutName name;
  parseXkbLayoutName(arguments[0], name);
  const std::string out = arguments.size() > 1 ? arguments[1] : "";
  if (out.empty()) return printed(importedSource(name, import));
  std::string error;
  if (!endsWithKbd(out)) return replaceFile(out, importedSource(name, import), error) ? EXIT_OK : failed(error);
  LayoutImage image;
  if (!kbdImage(xkbLayoutLabel(name), import.layout, drop, image)) return FAILED_STATUS;
  return replaceFile(out, layoutBytes(image), error) ? EXIT_OK : failed(error);
}

int toXkb(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  std::string name;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  return printed(writeXkbSymbols(layout, name));
}

int toKeymap(const std::vector<std::string>& arguments, bool drop) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  XkbSession session;
  const XkbComposeTablePtr compose = session.ok() ? loadComposeTable(session.context()) : nullptr;
  const ConsoleKeymap keymap = writeConsoleKeymap(layout, compose.get());
  for (const std::string& text : keymap.notHeld) {
    std::fprintf(stderr, "typewarp-layout: %s: %s\n", arguments[0].c_str(), text.c_str());
  }
  for (const std::string& line : keymap.composeLeftOut) {
    std::fprintf(stderr, "typewarp-layout: %s: beyond the console's %zu compose entries: %s\n", arguments[0].c_str(),
                 CONSOLE_COMPOSE_MAX, line.c_str());
  }
  if (!keymap.composeLeftOut.empty() && !drop) {
    return failed(arguments[0] + ": " + std::to_string(keymap.composeLeftOut.size()) +
                  " compose entries do not fit; add " + std::string(DROP_OPTION) + " to leave them out");
  }
  return printed(keymap.text);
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

int install(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  UnicodeLayout layout;
  std::string error;
  std::string name;
  std::string folder;
  std::string description;
  if (!takeDescription(arguments, description)) return FAILED_STATUS;
  if (arguments.empty() || arguments.size() > 2) return failed("install: use install FILE [NAME] [--description TEXT]");
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  if (!userXkbFolder(folder, error)) return failed(error);
  const XkbRegistryEntry entry = registryEntryFor(name, layoutTitle(layout), description);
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
int list(const std::vector<std::string>&, bool) {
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

int uninstall(const std::vector<std::string>& arguments, bool) {
  std::string error;
  std::string folder;
  if (!validXkbName(arguments[0])) return failed("bad layout name \"" + arguments[0] + "\"");
  if (!userXkbFolder(folder, error)) return failed(error);
  if (!uninstallXkbLayout(folder, arguments[0], error)) return failed(error);
  return printed("Removed " + arguments[0] + " from " + folder + ".\n");
}

int makeNew(const std::vector<std::string>& arguments, bool) {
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
    if (!readLayoutFile(findLayoutFile(from.c_str()), layout, error)) return failed(error);
  } else {
    XkbImport import;
    if (!importNamed(from, import) || !kbdImage(from, import.layout, true, layout)) return FAILED_STATUS;
  }
  // Named after its file's own name, as the editor names a layout it saves.
  setLayoutName(layout.header, utf8ToCp850(file.substr(file.rfind('/') + 1), LAYOUT_NAME_CHARS));
  return replaceFile(file, layoutBytes(layout), error) ? EXIT_OK : failed(error);
}

const Command COMMANDS[] = {
    {"build", "build SOURCE OUT.KBD",
     "Builds a layout file from its source (notation in docs/LAYOUT-SOURCE.md). A source holding what\n"
     "code page 850 cannot (a character beyond it, a dead key) is refused, each such key and level\n"
     "named, unless --drop is given: then those are left out (a dead key becomes its spacing\n"
     "accent where code page 850 has one) and CapsLock 2 (levels 1 and 2) becomes 1.\n",
     2, 2, true, build},
    {"show", "show FILE.KBD", "Prints a layout file as source. FILE.KBD must be a regular file of 306 bytes.\n", 1, 1,
     false, show},
    {"from-xkb", "from-xkb LAYOUT[(VARIANT)] [OUT] [--drop]",
     "Reads a layout of the system's XKB data (and of $XDG_CONFIG_HOME/xkb, ~/.xkb) through\n"
     "libxkbcommon: every character and dead key of the 48 keys on levels 1 to 4. What a layout\n"
     "cannot hold (keysyms that type no character, several keysyms on one level, levels beyond\n"
     "the fourth) is listed on standard error, then \"kept N of M characters\". CapsLock is 1 on\n"
     "the keys whose type lets Caps Lock act on all levels, 2 where it acts on levels 1 and 2 only.\n"
     "Writes the layout's source to OUT (standard output without OUT), or a layout file when OUT\n"
     "ends in .KBD and the layout fits code page 850 (with --drop: what does not fit left out, as\n"
     "build does).\n",
     1, 2, true, fromXkb},
    {"to-xkb", "to-xkb FILE [NAME]",
     "Prints the layout (a .KBD file or a source) as an XKB symbols file named NAME (default\n"
     "typewarp-STEM): levels plain, Shift, AltGr, AltGr+Shift; any character, dead keys as XKB's\n"
     "dead_* keysyms; Caps Lock acts on all levels of the keys whose CapsLock is 1, on levels 1\n"
     "and 2 of those whose CapsLock is 2.\n",
     1, 2, false, toXkb},
    {"to-keymap", "to-keymap FILE [--drop]",
     "Prints the layout (a .KBD file or a source) as a Linux console keymap for loadkeys: planes\n"
     "plain, shift, altgr and shift+altgr; the right Alt key is AltGr; the keys whose CapsLock is\n"
     "1 (2: on plain and shift) are letters. Characters beyond U+FFFF, and dead keys the console\n"
     "lacks, are named on standard error. Dead keys come with compose lines for every accent and\n"
     "base the layout types, from the system's Compose table; beyond the kernel's 256 entries the\n"
     "rest are named and the command fails, unless --drop leaves them out.\n",
     1, 1, true, toKeymap},
    {"install", "install FILE [NAME] [--description TEXT]",
     "Puts the XKB symbols of the layout (a .KBD file or a source) in\n"
     "$XDG_CONFIG_HOME/xkb/symbols/NAME and lists the layout in $XDG_CONFIG_HOME/xkb/rules/evdev.xml\n"
     "(merged with the entries there), so that desktop settings list it as TEXT (default: the\n"
     "layout's name, \"Typewarp\" and NAME, so that two installs never look the same). Installing\n"
     "again replaces it. Only entries typewarp-layout wrote are replaced or removed; a NAME the\n"
     "system's registry lists is refused.\n",
     1, 4, false, install},
    {"uninstall", "uninstall NAME",
     "Takes an installed layout out of $XDG_CONFIG_HOME/xkb again, and the registry file and\n"
     "folders that install made once they are empty.\n",
     1, 1, false, uninstall},
    {"list", "list", "Lists the installed layouts: NAME, description and symbols file, separated by tabs.\n", 0, 0,
     false, list},
    {"new", "new FILE.KBD [--from LAYOUT[(VARIANT)] | --from FILE.KBD] [--force]",
     "Makes a new layout file to edit with typewarp /Edit, from an XKB layout (default us) or a\n"
     "layout file, named after FILE.KBD; of an XKB layout, what code page 850 lacks is left out.\n"
     "An existing file is replaced only with --force.\n",
     1, 4, false, makeNew},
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
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (arguments.size() == 1 && arguments[0] == "--help") {
      return printed(std::string("Usage: typewarp-layout ") + command.synopsis + "\n" + command.help +
                     "Exit status: 0 on success, 1 on failure.\n\n" + SETTINGS_NOTE);
    }
    const auto drop = std::find(arguments.begin(), arguments.end(), DROP_OPTION);
    const bool dropGiven = command.takesDrop && drop != arguments.end();
    if (dropGiven) arguments.erase(drop);
    const int count = static_cast<int>(arguments.size());
    if (count >= command.minArguments && count <= command.maxArguments) return command.run(arguments, dropGiven);
  }
  if (!words.empty() && !isCommandWord(words[0])) {
    std::fprintf(stderr, "typewarp-layout: \"%s\" is not understood: it is not a command\n", words[0].c_str());
  }
  std::fputs(usage().c_str(), stderr);
  return FAILED_STATUS;
}
