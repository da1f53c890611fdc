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
#include "interchange/xkb_export.h"
#include "interchange/xkb_import.h"
#include "interchange/xkb_install.h"
#include "interchange/xkb_registry.h"
#include "layout/layout_source.h"
#include "platform/cp850.h"
#include "platform/dos.h"

namespace {

constexpr int EXIT_OK = 0;

// Joined by literal concatenation, so TYPEWARP_VERSION must expand to a string literal.
constexpr const char* VERSION_TEXT = "typewarp-layout " TYPEWARP_VERSION "\n";

// What becomes of the two settings no other engine has; shown in the help texts.
constexpr const char* SETTINGS_NOTE =
    "The SwitchKey and the AltUpper mode have no equivalent of their own in XKB or on the\n"
    "console. AltUpper is AltGr+Shift there, whatever the mode says. A SwitchKey Shift+F1..F12\n"
    "becomes, in XKB, that key switching back to the desktop's first layout (ISO_First_Group);\n"
    "another SwitchKey, and the console keymap, leave the function keys alone. Layouts made by\n"
    "from-xkb and new get AltUpper Alt+Shift and the SwitchKey Shift+F9.\n";

// One row of the command table. main checks the argument count against minArguments and
// maxArguments before it calls run, so a command may index its required arguments without a test
// but must check for the optional ones.
struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int minArguments;
  int maxArguments;
  int (*run)(const std::vector<std::string>& arguments);
};

// Returns the failure status so that a command can report and leave in one statement. The bool
// helpers drop that value and return false themselves.
int failed(const std::string& message) {
  std::fprintf(stderr, "typewarp-layout: %s\n", message.c_str());
  return FAILED_STATUS;
}

// The flush pushes buffered text out before the status is chosen, so an error it meets, such as a
// full disk, ends in a failure status.
int printed(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? EXIT_OK : failed("cannot write to standard output");
}

// Ignores case, so "my.kbd" counts as a layout file. The cast to unsigned char is needed because
// toupper is undefined for negative char values other than EOF.
bool endsWithKbd(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".KBD";
}

// The result may be empty when the header holds no name; install then falls back to the XKB name.
std::string layoutTitle(const LayoutHeader& header) {
  return cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(header.name), layoutNameLength(header)));
}

// The XKB name for a layout file: NAME as given, else "typewarp-" and the file's stem.
bool xkbNameFor(const std::vector<std::string>& arguments, std::string& name) {
  if (arguments.size() > 1) {
    name = arguments[1];
  } else {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole argument is the
    // stem. "dir/My Keys.KBD" becomes "typewarp-my_keys".
    std::string stem = arguments[0].substr(arguments[0].rfind('/') + 1);
    // The ending must go before the loop below, which would turn its dot into '_' and leave "_kbd"
    // in the name.
    if (endsWithKbd(stem)) stem.resize(stem.size() - 4);
    for (char& c : stem) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    name = "typewarp-" + stem;
  }
  // A derived name is checked as well as a given one: "typewarp-" takes 9 of the 64 characters
  // allowed, so a stem of more than 55 fails. name is already overwritten when this returns false.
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
    // Printed directly instead of through failed, to give the FILE:LINE: MESSAGE form that
    // compilers use. OUT has not been touched at this point, so a faulty source leaves an earlier
    // layout file as it was.
    std::fprintf(stderr, "%s:%d: %s\n", arguments[0].c_str(), sourceError.line, sourceError.message.c_str());
    return FAILED_STATUS;
  }
  return replaceFile(arguments[1], layoutBytes(layout), error) ? EXIT_OK : failed(error);
}

int show(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  if (!readLayoutFile(arguments[0], layout, error)) return failed(error);
  return printed(writeLayoutSource(layout));
}

// The layout source of an import, with where it came from and what it lost as comments.
std::string importedSource(const XkbLayoutName& name, const XkbImport& import) {
  // importNamed has already listed the losses on standard error; repeating them as comments keeps
  // them with the source after the terminal output is gone.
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
  // A layout file takes the bytes of layout and ignores source, so the comments about origin and
  // losses survive only in the text form.
  return replaceFile(out, endsWithKbd(out) ? layoutBytes(layout) : source, error) ? EXIT_OK : failed(error);
}

// Parses the name, starts a session and imports, reporting its own errors, so callers just return
// FAILED_STATUS on false. The name is checked first, so a mistyped one fails before libxkbcommon
// is started.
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
  // Losses are warnings: the import still counts as a success. They go to standard error so that
  // they do not mix with a source printed to standard output.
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
  // The result needs no check, since importNamed has just parsed the same text successfully. The
  // name is parsed again because importNamed does not hand it back.
  parseXkbLayoutName(arguments[0], name);
  return writeLayoutTo(arguments.size() > 1 ? arguments[1] : "", import.layout, importedSource(name, import));
}

int toXkb(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  std::string name;
  if (!readLayoutFile(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  return printed(writeXkbSymbols(layout, name));
}

int toKeymap(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  if (!readLayoutFile(arguments[0], layout, error)) return failed(error);
  return printed(writeConsoleKeymap(layout));
}

// The layout is read, the name checked and the folder found before installXkbLayout is called, so
// a failure in those steps installs nothing.
int install(const std::vector<std::string>& arguments) {
  LayoutImage layout;
  std::string error;
  std::string name;
  std::string folder;
  if (!readLayoutFile(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  if (!userXkbFolder(folder, error)) return failed(error);
  const std::string title = layoutTitle(layout.header);
  // A layout titled "Dvorak" is listed as "Dvorak (Typewarp)"; one without a title is listed under
  // its XKB name.
  const XkbRegistryEntry entry{name, "tw", (title.empty() ? name : title) + " (Typewarp)"};
  if (!installXkbLayout(folder, entry, writeXkbSymbols(layout, name), error)) return failed(error);
  // Reads the result back through the registry, because written files alone do not show that the
  // entry will be listed. A failure here does not undo the installation.
  if (!registryListsLayout(folder, name)) {
    return failed("installed, but libxkbregistry does not list " + name + " from " + folder + "/rules/evdev.xml");
  }
  return printed("Installed " + name + ": " + folder + "/symbols/" + name + " and an entry in " + folder +
                 "/rules/evdev.xml.\n"
                 "Desktop: choose \"" +
                 entry.description +
                 "\" among the input sources in the desktop's\n"
                 "  keyboard settings (log out and in again if it is not listed yet).\n"
                 "Console: typewarp-layout to-keymap " +
                 arguments[0] + " > " + name + ".map; sudo loadkeys " + name + ".map\n");
}

int uninstall(const std::vector<std::string>& arguments) {
  std::string error;
  std::string folder;
  // NAME is the full installed name, including any "typewarp-" prefix; unlike install, this
  // command derives nothing from a file name.
  if (!validXkbName(arguments[0])) return failed("bad layout name \"" + arguments[0] + "\"");
  if (!userXkbFolder(folder, error)) return failed(error);
  if (!uninstallXkbLayout(folder, arguments[0], error)) return failed(error);
  return printed("Removed " + arguments[0] + " from " + folder + ".\n");
}

int makeNew(const std::vector<std::string>& arguments) {
  std::string file;
  std::string from = "us";
  bool force = false;
  // Options may stand before or after the file name. A second file name, an unknown option or a
  // --from with nothing after it ends in the last branch as an error.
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
  // Tested before the starting layout is loaded, so a refused command neither reads a layout nor
  // prints import warnings.
  if (!force && pathExists(file)) return failed(file + " exists; add --force to replace it");
  LayoutImage layout;
  std::string error;
  // A .KBD ending or a slash marks a file; anything else is an XKB layout name. So "us" is looked
  // up in the XKB data, while a file called us has to be given as "./us".
  if (endsWithKbd(from) || from.find('/') != std::string::npos) {
    if (!readLayoutFile(from, layout, error)) return failed(error);
  } else {
    XkbImport import;
    if (!importNamed(from, import)) return FAILED_STATUS;
    layout = import.layout;
  }
  // Named after its file, as the editor names a layout it saves.
  setLayoutName(layout.header, utf8ToCp850(file, LAYOUT_NAME_CHARS));
  // Writes layout bytes whatever the ending of file, unlike from-xkb, which writes source unless
  // OUT ends in .KBD.
  return replaceFile(file, layoutBytes(layout), error) ? EXIT_OK : failed(error);
}

// usage lists the commands in this order. The limits count every word after the command, options
// included: new allows 4 for the file, --from, its value and --force, so a further option there
// needs a higher limit.
const Command COMMANDS[] = {
    {"build", "build SOURCE OUT.KBD", "Builds a layout file from its source (notation in tools/README.md).\n", 2, 2,
     build},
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
    {"install", "install FILE.KBD [NAME]",
     "Puts the XKB symbols in $XDG_CONFIG_HOME/xkb/symbols/NAME and lists the layout in\n"
     "$XDG_CONFIG_HOME/xkb/rules/evdev.xml (merged with the entries there), so that desktop\n"
     "settings list it. Installing again replaces it.\n",
     1, 2, install},
    {"uninstall", "uninstall NAME", "Takes an installed layout out of $XDG_CONFIG_HOME/xkb again.\n", 1, 1, uninstall},
    {"new", "new FILE.KBD [--from LAYOUT[(VARIANT)] | --from FILE.KBD] [--force]",
     "Makes a new layout file to edit with typewarp /Edit, from an XKB layout (default us) or a\n"
     "layout file, named after FILE.KBD. An existing file is replaced only with --force.\n",
     1, 4, makeNew},
};

std::string usage() {
  std::string text = "Usage:";
  bool first = true;
  for (const Command& command : COMMANDS) {
    // The first synopsis follows "Usage:" on its line; the seven spaces before later ones match
    // the width of "Usage: " and keep the column straight.
    text += std::string(first ? " " : "       ") + "typewarp-layout " + command.synopsis + "\n";
    first = false;
  }
  return text + "       typewarp-layout COMMAND --help | --help | --version\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--version") return printed(VERSION_TEXT);
  if (words.size() == 1 && words[0] == "--help") return printed(usage() + "\n" + SETTINGS_NOTE);
  for (const Command& command : COMMANDS) {
    // The test for no words comes first, as words[0] does not exist then; the loop runs out and
    // the usage text is printed.
    if (words.empty() || words[0] != command.name) continue;
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    // Handled before the count check and before run, so "from-xkb --help" is not taken for a
    // layout name. It works only as the sole argument.
    if (arguments.size() == 1 && arguments[0] == "--help") {
      return printed(std::string("Usage: typewarp-layout ") + command.synopsis + "\n" + command.help +
                     "Exit status: 0 on success, 1 on failure.\n\n" + SETTINGS_NOTE);
    }
    const int count = static_cast<int>(arguments.size());
    // A wrong count does not return here. Command names are distinct, so no later row matches and
    // control reaches the usage text on standard error with a failure status.
    if (count >= command.minArguments && count <= command.maxArguments) return command.run(arguments);
  }
  std::fputs(usage().c_str(), stderr);
  return FAILED_STATUS;
}
