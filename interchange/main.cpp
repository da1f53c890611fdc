// typewarp-layout: layout files to and from their readable sources, XKB layouts and Linux
// console keymaps; installs layouts for the desktop and starts new ones.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/activation.h"
#include "interchange/debian_package.h"
#include "interchange/file_io.h"
#include "interchange/foreign_commands.h"
#include "interchange/how_to_type.h"
#include "interchange/keymap_export.h"
#include "interchange/typing_engine.h"
#include "interchange/xkb_export.h"
#include "interchange/xkb_install.h"
#include "interchange/xkb_registry.h"
#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_chars.h"
#include "layout/layout_input.h"
#include "layout/layout_names.h"
#include "layout/layout_source.h"
#include "layout/xkb_import.h"
#include "platform/standard_output.h"
#include "platform/user_session.h"
#include "text/cp850.h"

namespace {

constexpr int EXIT_OK = 0;
// A command line refused before the command ran, as GNU programs exit on a misuse.
constexpr int USAGE_STATUS = 2;

// The layout how-to-type reads when none is named: the default layout.
constexpr const char* DEFAULT_HOW_TO_TYPE_LAYOUT = "typewarp.layout";

constexpr const char* VERSION_TEXT = "typewarp-layout " TYPEWARP_VERSION "\n";

// What becomes of the two settings no other engine has; shown in the help texts.
constexpr const char* SETTINGS_NOTE =
    "The SwitchKey and the AltUpper mode have no equivalent of their own in XKB or on the\n"
    "console. AltUpper is AltGr+Shift there, whatever the mode says. A SwitchKey Shift+F1..F12\n"
    "becomes, in XKB, that key switching back to the desktop's first layout (ISO_First_Group);\n"
    "another SwitchKey, and the console keymap, leave the function keys alone. Layouts made by\n"
    "from-xkb and new get AltUpper Alt+Shift and the SwitchKey Shift+F9.\n";

// The note on the two settings, under the commands that write for another engine.
std::string settingsNoteFor(std::string_view command) {
  return command == "to-xkb" || command == "to-keymap" ? "\n" + std::string(SETTINGS_NOTE) : "";
}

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

// "use SYNOPSIS" for a command, from the one table of the commands' usage lines (below).
std::string useOf(std::string_view command);

// Refuses a command's words that do not fit its usage line: why, when given, and the line.
int misused(const std::string& command, const std::string& why = "") {
  failed(command + ": " + (why.empty() ? "" : why + "; ") + useOf(command));
  return USAGE_STATUS;
}

int printed(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    return failed(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return standardOutputWritten("typewarp-layout") ? EXIT_OK : FAILED_STATUS;
}

// The option that lets a command leave out what its target cannot hold.
constexpr std::string_view DROP_OPTION = "--drop";
// The option that names, one per line, what a command left out; set for the whole run.
constexpr std::string_view LIST_DROPPED_OPTION = "--list-dropped";
bool listDropped = false;

// The XKB name install gives a layout by default: "typewarp-" and the file's stem, in lower case
// (typewarp-ru for ru.layout, RU.KBD and the XKB layout ru).
std::string defaultXkbName(const std::string& file) {
  std::string stem = file.substr(file.rfind('/') + 1);
  if (endsWithKbd(stem)) stem.resize(stem.size() - 4);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0 && stem.substr(dot) == ".layout") stem.resize(dot);
  for (char& c : stem) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  }
  return "typewarp-" + stem;
}

// The XKB name for a layout file: NAME as given, else the default name.
bool xkbNameFor(const std::vector<std::string>& arguments, std::string& name) {
  name = arguments.size() > 1 ? arguments[1] : defaultXkbName(arguments[0]);
  if (validXkbName(name)) return true;
  failed("bad layout name \"" + name + "\": use 1 to 64 of A-Z a-z 0-9 _ - (not starting with -)");
  return false;
}

// A path's last part, as a short label.
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The 306 bytes of a layout from source for the .KBD file out. What code page 850 cannot hold is
// named, and refused (false), unless drop: then it is left out, said in one line, and named one
// by one only with --list-dropped.
bool kbdImage(const std::string& source, const std::string& out, const UnicodeLayout& layout, bool drop,
              LayoutImage& image) {
  std::vector<ProjectionLoss> lost;
  if (drop) {
    image = fittedImage(layout, lost);
  } else {
    lost = kbdFromUnicode(layout, image.header, image.table);
  }
  for (const ProjectionLoss& loss : lost) {
    if (!drop || listDropped) {
      std::fprintf(stderr, "typewarp-layout: %s: %s\n", source.c_str(), describeProjectionLoss(loss).c_str());
    }
  }
  if (lost.empty()) return true;
  if (drop) {
    std::fprintf(stderr, "typewarp-layout: %s: %zu characters beyond code page 850 left out; %s keeps them\n",
                 fileNameOf(out).c_str(), lost.size(), fileNameOf(source).c_str());
    return true;
  }
  std::fprintf(stderr, "typewarp-layout: %s: %zu characters are not in code page 850; add %s to leave them out\n",
               source.c_str(), lost.size(), DROP_OPTION.data());
  return false;
}

// A layout file named like a source is refused here: a build makes a layout file from a source.
int build(const std::vector<std::string>& arguments, bool drop) {
  UnicodeLayout layout;
  std::string error;
  std::string note;
  if (!readCommandLayout(arguments[0], layout, error, &note)) return failed(error);
  if (!note.empty()) return failed(note);
  LayoutImage image;
  if (!kbdImage(arguments[0], arguments[1], layout, drop, image)) return FAILED_STATUS;
  return replaceFile(arguments[1], layoutBytes(image), error) ? EXIT_OK : failed(error);
}

// The layout file show reads for a word: the word itself where it is a path or in the current
// folder, else the bundled layout file of that name in any case, with or without .KBD ("de",
// "de.kbd" are DE.KBD).
std::string shownLayoutFile(const std::string& word) {
  constexpr std::string_view KBD_EXTENSION = ".KBD";
  if (word.find('/') != std::string::npos || pathExists(word)) return word;
  const std::string bundled = bundledLayoutPath((word + (endsWithKbd(word) ? "" : KBD_EXTENSION.data())).c_str());
  return bundled.empty() ? findLayoutFile(word.c_str()) : bundled;
}

int show(const std::vector<std::string>& arguments, bool) {
  const std::string& word = arguments[0];
  const std::string file = shownLayoutFile(word);
  if (layoutKindOfFile(file) == LayoutKind::SOURCE) {
    return failed(file + " is a layout source, not a layout file; typewarp-layout build " + word +
                  " FILE.KBD makes a layout file of it");
  }
  LayoutImage layout;
  std::string error;
  if (readLayoutFile(file, layout, error)) return printed(writeLayoutSource(layout));
  // A bare name that is nowhere: the bundled layouts it may have meant.
  std::string nearest;
  if (word.find('/') == std::string::npos && pathMissing(file)) {
    constexpr std::size_t NEAREST_SHOWN = 3;
    for (const std::string& name : nearestBundledLayouts(word, NEAREST_SHOWN))
      nearest += (nearest.empty() ? "; nearest bundled layouts: " : ", ") + name;
  }
  return failed(error + nearest);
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
    failed(error + "; " + nearestLayoutsNote(text));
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

// The name of a layout written to a source file: the file's stem ("fr" for fr.layout), its first
// LAYOUT_NAME_CHARS characters, as the editor names a layout file after the file.
std::string sourceNameFor(const std::string& path) {
  std::string stem = fileNameOf(path);
  constexpr std::string_view SOURCE_EXTENSION = ".layout";
  if (stem.size() > SOURCE_EXTENSION.size() && namesLayoutSource(stem))
    stem.resize(stem.size() - SOURCE_EXTENSION.size());
  std::size_t characters = 0;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(stem[i]) & 0xC0) != 0x80;
    if (lead && characters++ == LAYOUT_NAME_CHARS) return stem.substr(0, i);
  }
  return stem;
}

int fromXkb(const std::vector<std::string>& arguments, bool drop) {
  XkbImport import;
  if (!importNamed(arguments[0], import)) return FAILED_STATUS;
  XkbLayoutName name;
  parseXkbLayoutName(arguments[0], name);
  const std::string out = arguments.size() > 1 ? arguments[1] : "";
  if (out.empty()) return printed(importedSource(name, import));
  std::string error;
  if (!endsWithKbd(out)) {
    import.layout.name = sourceNameFor(out);
    return replaceFile(out, importedSource(name, import), error) ? EXIT_OK : failed(error);
  }
  LayoutImage image;
  if (!kbdImage(xkbLayoutLabel(name), out, import.layout, drop, image)) return FAILED_STATUS;
  setLayoutName(image.header, utf8ToCp850(fileNameOf(out), LAYOUT_NAME_CHARS));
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

// The layout's console keymap; what the console cannot hold, and the compositions left out, are
// said on standard error (each named with --list-dropped).
std::string consoleKeymapOf(const std::string& file, const UnicodeLayout& layout) {
  XkbSession session;
  const XkbComposeTablePtr compose = session.ok() ? loadComposeTable(session.context()) : nullptr;
  const ConsoleKeymap keymap = writeConsoleKeymap(layout, compose.get());
  for (const std::string& text : keymap.notHeld) {
    std::fprintf(stderr, "typewarp-layout: %s: %s\n", file.c_str(), text.c_str());
  }
  const std::size_t leftOut = keymap.composeLeftOut.size();
  for (const std::string& line : keymap.composeLeftOut) {
    if (listDropped) std::fprintf(stderr, "typewarp-layout: %s: left out: %s\n", file.c_str(), line.c_str());
  }
  if (leftOut > 0) {
    std::fprintf(stderr,
                 "typewarp-layout: %s: %zu of %zu compositions left out (the console holds %zu; kept first: "
                 "letters into Latin-1 and Latin Extended-A); %s names them\n",
                 file.c_str(), leftOut, leftOut + CONSOLE_COMPOSE_MAX, CONSOLE_COMPOSE_MAX, LIST_DROPPED_OPTION.data());
  }
  return keymap.text;
}

int toKeymap(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  return printed(consoleKeymapOf(arguments[0], layout));
}

// Takes "OPTION VALUE" out of the arguments (given tells whether it was there); false (with a
// message naming the command and what VALUE is) when VALUE is missing.
bool takeValue(std::vector<std::string>& arguments, std::string_view option, const std::string& command,
               const std::string& what, std::string& value, bool* given = nullptr) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != option) continue;
    if (i + 1 == arguments.size()) {
      failed(command + ": " + std::string(option) + " needs a " + what);
      return false;
    }
    value = arguments[i + 1];
    if (given != nullptr) *given = true;
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

// Takes a lone OPTION out of the arguments; true when it was there.
bool takeFlag(std::vector<std::string>& arguments, std::string_view option) {
  const auto found = std::find(arguments.begin(), arguments.end(), option);
  if (found == arguments.end()) return false;
  arguments.erase(found);
  return true;
}

// Where install, uninstall and list act: the user's XKB folder, or with --system the one read for
// every user (ROOT/etc/xkb with --root ROOT: an image of a system, or a test's folder).
struct XkbTarget {
  std::string folder;
  bool system = false;
  std::string rootOption;  // " --root ROOT" when one was given, for the commands shown
};

// Whether ROOT (empty: none given) is the running system's own root folder.
bool isRunningSystem(const std::string& root) { return root.empty() || resolvedPath(root) == "/"; }

// Takes --system and --root ROOT out of the arguments. Changing the running system's folder
// (changes true) is root's alone.
bool takeTarget(const std::string& command, std::vector<std::string>& arguments, bool changes, XkbTarget& target) {
  std::string root;
  bool rootGiven = false;
  if (!takeValue(arguments, "--root", command, "DIR", root, &rootGiven)) return false;
  target.system = takeFlag(arguments, "--system");
  std::string error;
  if (!target.system && rootGiven) {
    failed(command + ": --root goes with --system");
    return false;
  }
  if (!target.system && !userXkbFolder(target.folder, error)) {
    failed(error);
    return false;
  }
  if (!target.system) return true;
  if (rootGiven && !isFolder(root)) {
    failed(command + ": --root " + root + ": no such folder");
    return false;
  }
  target.folder = systemXkbFolder(root);
  target.rootOption = rootGiven ? " --root " + root : "";
  if (!changes) return true;
  if (isRunningSystem(root) && !runningAsRoot()) {
    failed(command + " --system changes " + target.folder +
           " for every user, which only root may do: run it as root (sudo typewarp-layout " + command +
           " --system ...); nothing was changed");
    return false;
  }
  // What every user's desktop reads must be readable by every user.
  shareNewFiles();
  return true;
}

// The short label a desktop shows in its indicator, as the system's entries have one ("de",
// "ru"): the first two letters or digits of the XKB name after "typewarp-", in lower case.
std::string shortLabelFor(const std::string& name) {
  constexpr std::size_t SHORT_LABEL_CHARS = 2;
  constexpr std::string_view NAME_PREFIX = "typewarp-";
  constexpr const char* NO_LETTERS_LABEL = "tw";
  std::string label;
  for (const char c : name.rfind(NAME_PREFIX, 0) == 0 ? name.substr(NAME_PREFIX.size()) : name) {
    if (label.size() < SHORT_LABEL_CHARS && std::isalnum(static_cast<unsigned char>(c)) != 0)
      label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return label.empty() ? NO_LETTERS_LABEL : label;
}

// The XKB layout a layout named on the command line is, or was made from: a name that is no file
// is one itself (ru); a bundled layout was made from the one its file's stem names (DE.KBD and
// de.layout from de, us-intl.layout from us(intl)). Empty for any other layout.
std::string xkbOriginOf(const std::string& argument) {
  if (!namesLayoutFile(argument.c_str())) return argument;
  const std::string file = resolvedPath(findLayoutFile(argument.c_str()));
  const std::size_t slash = file.rfind('/');
  const std::string folder = bundledLayoutsFolder();
  if (folder.empty() || slash == std::string::npos || file.substr(0, slash) != resolvedPath(folder)) return "";
  const std::string name = lowerCase(file.substr(slash + 1));
  const std::string stem = name.substr(0, name.find('.'));
  const std::size_t dash = stem.find('-');
  return dash == std::string::npos ? stem : stem.substr(0, dash) + "(" + stem.substr(dash + 1) + ")";
}

// The bundled default layout (typewarp.layout) comes from no XKB layout; what it is.
constexpr std::string_view DEFAULT_LAYOUT_STEM = "typewarp";
constexpr const char* DEFAULT_LAYOUT_DESCRIPTION = "English (US, Latin-1 letters on AltGr)";

// What a desktop's list calls a layout: the system's description of the XKB layout it comes from
// ("German" for de and the bundled DE.KBD), else the layout's own title.
std::string listedTitle(const std::string& argument, const UnicodeLayout& layout) {
  const std::string originName = xkbOriginOf(argument);
  if (originName == DEFAULT_LAYOUT_STEM) return DEFAULT_LAYOUT_DESCRIPTION;
  XkbLayoutName origin;
  std::vector<XkbListedLayout> listed;
  if (parseXkbLayoutName(originName, origin) && listXkbLayouts("", listed)) {
    for (const XkbListedLayout& entry : listed) {
      if (entry.name.layout == origin.layout && entry.name.variant == origin.variant) return entry.description;
    }
  }
  return layoutTitle(layout);
}

// The registry entry of an installed layout. Its description comes from the XKB name, which is
// unique, so that two installs never look the same in the desktop's list.
XkbRegistryEntry registryEntryFor(const std::string& name, const std::string& title, const std::string& description) {
  const std::string label =
      description.empty() ? (title.empty() ? name : title) + " (Typewarp, " + name + ")" : description;
  return {name, shortLabelFor(name), label};
}

int install(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  UnicodeLayout layout;
  std::string error;
  std::string name;
  std::string description;
  XkbTarget target;
  if (!takeValue(arguments, "--description", "install", "TEXT", description)) return FAILED_STATUS;
  if (!takeTarget("install", arguments, true, target)) return FAILED_STATUS;
  if (arguments.empty() || arguments.size() > 2) return misused("install");
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  const std::string& folder = target.folder;
  const XkbRegistryEntry entry = registryEntryFor(name, listedTitle(arguments[0], layout), description);
  if (!installXkbLayout(folder, entry, writeXkbSymbols(layout, name), error)) return failed(error);
  return printed("Installed " + name + (target.system ? " for every user" : "") + ": " + folder + "/symbols/" + name +
                 " and an entry in " + folder +
                 "/rules/evdev.xml.\n"
                 "Desktop: choose \"" +
                 entry.description +
                 "\" among the input sources in the desktop's\n"
                 "  keyboard settings (log out and in again if it is not listed yet).\n"
                 "Console: typewarp-layout to-keymap " +
                 arguments[0] + " > " + name + ".map; sudo loadkeys " + name + ".map\n" +
                 "Undo: typewarp-layout uninstall" + (target.system ? " --system" : "") + target.rootOption + " " +
                 name + "\n");
}

// Every layout and variant of the system's XKB data, NAME and description separated by a tab,
// those whose name or description holds the word (in any case) when one is given.
int listAvailable(const std::vector<std::string>& arguments) {
  constexpr std::string_view AVAILABLE_OPTION = "--available";
  if (arguments[0] != AVAILABLE_OPTION || arguments.size() > 2) return misused("list");
  std::vector<XkbListedLayout> layouts;
  if (!listXkbLayouts("", layouts)) return failed("cannot read the registry of the system's XKB layouts");
  const std::string word = arguments.size() > 1 ? lowerCase(arguments[1]) : "";
  std::string text;
  for (const XkbListedLayout& layout : layouts) {
    const std::string line = xkbLayoutLabel(layout.name) + "\t" + layout.description + "\n";
    if (lowerCase(line).find(word) != std::string::npos) text += line;
  }
  if (text.empty()) return failed("no XKB layout's name or description holds \"" + arguments[1] + "\"");
  return printed(text);
}

// What install has put in the user's XKB folder (with --system, in the one for every user): one
// line per layout, NAME, description and symbols file separated by tabs; with --available, the
// system's layouts.
int list(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  XkbTarget target;
  if (!takeTarget("list", arguments, false, target)) return FAILED_STATUS;
  if (!arguments.empty()) return listAvailable(arguments);
  std::string error;
  const std::string& folder = target.folder;
  std::vector<XkbRegistryEntry> entries;
  if (!listInstalledLayouts(folder, entries, error)) return failed(error);
  if (entries.empty()) std::fprintf(stderr, "typewarp-layout: no layout installed in %s\n", folder.c_str());
  std::string text;
  for (const XkbRegistryEntry& entry : entries) {
    text += entry.name + "\t" + entry.description + "\t" + folder + "/symbols/" + entry.name + "\n";
  }
  return printed(text);
}

// Whether typewarp-layout installed a layout of that name in folder.
bool installedIn(const std::string& folder, const std::string& name) {
  std::vector<XkbRegistryEntry> entries;
  std::string error;
  return listInstalledLayouts(folder, entries, error) &&
         std::any_of(entries.begin(), entries.end(), [&](const XkbRegistryEntry& entry) { return entry.name == name; });
}

// Whether a word names a layout file: one that is there (a bundled layout's name in any case, a
// path), or a name with a layout file's extension.
bool namesLayoutFileWord(const std::string& word) {
  return namesLayoutFile(word.c_str()) || endsWithKbd(word) || namesLayoutSource(word);
}

int uninstall(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  std::string error;
  XkbTarget target;
  if (!takeTarget("uninstall", arguments, true, target)) return FAILED_STATUS;
  if (arguments.size() != 1) return misused("uninstall");
  // The word install was given (ru, de.layout) stands for the name it gave (typewarp-ru) where
  // only that one is installed; a layout file's name that is no XKB name (DE.KBD, a path to one)
  // always does.
  const std::string& given = arguments[0];
  const std::string installedName = defaultXkbName(given);
  const bool byDefaultName = validXkbName(given)
                                 ? !installedIn(target.folder, given) && installedIn(target.folder, installedName)
                                 : namesLayoutFileWord(given);
  const std::string& name = byDefaultName ? installedName : given;
  if (!validXkbName(name)) return failed("bad layout name \"" + name + "\"");
  if (!uninstallXkbLayout(target.folder, name, error, byDefaultName ? given + " (" + name + ")" : name))
    return failed(error);
  return printed("Removed " + name + (byDefaultName ? " (the name install gave " + given + ")" : "") + " from " +
                 target.folder + ".\n");
}

// The package's maintainer: --maintainer, else $DEBFULLNAME <$DEBEMAIL> as Debian's own tools
// take them ($DEBEMAIL alone when it holds the name too).
std::string packageMaintainer(const std::string& given) {
  if (!given.empty()) return given;
  const char* name = std::getenv("DEBFULLNAME");
  const char* email = std::getenv("DEBEMAIL");
  if (email == nullptr || email[0] == '\0') return "";
  if (std::strchr(email, '<') != nullptr || name == nullptr) return email;
  return std::string(name) + " <" + email + ">";
}

// The changelog's time: $SOURCE_DATE_EPOCH when set (a package made again is the same bytes),
// else now; false when the variable holds no second from 1970 to 9999.
bool packageDate(std::int64_t& date) {
  constexpr std::int64_t LAST_SECOND = 253402300799;  // 9999-12-31 23:59:59 UTC
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || epoch[0] == '\0') {
    date = static_cast<std::int64_t>(std::time(nullptr));
    return true;
  }
  const std::string_view text(epoch);
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), date);
  return problem == std::errc() && end == text.data() + text.size() && date >= 0 && date <= LAST_SECOND;
}

int package(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  std::string description;
  std::string maintainer;
  const bool force = takeFlag(arguments, "--force");
  LayoutPackage made;
  made.version = "1.0";
  for (const auto& [option, what, value] :
       {std::tuple("--description", "TEXT", &description), std::tuple("--maintainer", "'NAME <ADDRESS>'", &maintainer),
        std::tuple("--version", "VERSION", &made.version)}) {
    if (!takeValue(arguments, option, "package", what, *value)) return FAILED_STATUS;
  }
  if (arguments.empty() || arguments.size() > 2) return misused("package");
  if (!validPackageVersion(made.version))
    return failed("package: bad version \"" + made.version + "\": use a digit, then letters, digits and . + ~");
  UnicodeLayout layout;
  std::string error;
  std::string name;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  if (!xkbNameFor(arguments, name)) return FAILED_STATUS;
  // Two names can make one package name (my_layout and my-layout): a package already here is
  // replaced only when asked.
  made.entry.name = name;
  if (!force && pathExists(layoutPackageFile(made))) {
    return failed("package: " + layoutPackageFile(made) +
                  " is here already; add --force to replace it, or give another NAME or --version");
  }
  made.maintainer = packageMaintainer(maintainer);
  if (!validMaintainer(made.maintainer)) {
    return failed(
        "package: " +
        (made.maintainer.empty() ? std::string("no maintainer named") : "bad maintainer \"" + made.maintainer + "\"") +
        ": use --maintainer 'NAME <ADDRESS>' (or set DEBFULLNAME and DEBEMAIL)");
  }
  if (systemRegistryListsLayout(name)) {
    return failed(name + " is a layout of the system's XKB data; a package's " + name +
                  " in /etc/xkb would hide it: choose another name");
  }
  made.title = layoutTitle(layout);
  made.entry = registryEntryFor(name, listedTitle(arguments[0], layout), description);
  made.madeFrom = fileNameOf(arguments[0]);
  made.symbols = writeXkbSymbols(layout, name);
  made.keymap = consoleKeymapOf(arguments[0], layout);
  if (!packageDate(made.date)) return failed("package: SOURCE_DATE_EPOCH is not a time in seconds since 1970");
  if (!writeLayoutPackage(made, ".", error)) return failed(error);
  const std::string file = layoutPackageFile(made);
  const std::string keymap = std::string(PACKAGE_KEYMAP_FOLDER) + "/" + name + ".map";
  return printed("Wrote " + file + ": " + name + " in /etc/xkb/symbols (listed in\n  /etc/xkb/rules/evdev.xml as \"" +
                 made.entry.description + "\" while installed) and\n  the console keymap " + keymap + " (loadkeys " +
                 name + ").\nEvery machine: sudo apt install ./" + file + "\nUndo: sudo apt remove " +
                 layoutPackageName(name) + " (purge: its symbols file too)\n");
}

// The words of activate and deactivate besides the layout: --add, --persist, --on SESSION.
struct ActivationOptions {
  bool add = false;
  bool persist = false;
  std::string on;
};

// Takes --add, --persist and --on SESSION out of the arguments; the words left are the layout's
// (the usage line's check has refused any other option).
void takeActivationOptions(std::vector<std::string>& arguments, ActivationOptions& options) {
  for (std::size_t i = 0; i < arguments.size();) {
    if (arguments[i] == "--on" && i + 1 < arguments.size()) {
      options.on = arguments[i + 1];
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                      arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      continue;
    }
    bool* flag = arguments[i] == "--add" ? &options.add : arguments[i] == "--persist" ? &options.persist : nullptr;
    if (flag == nullptr) {
      ++i;
      continue;
    }
    *flag = true;
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Why the words of activate or deactivate, their options taken out, do not fit; empty when they do.
std::string extraActivationWord(const std::vector<std::string>& arguments) {
  return arguments.size() > 1 ? "unexpected word '" + arguments[1] + "'" : "";
}

// The session the words name (--on), else the one this process runs in; said on the first line.
bool chosenSession(const ActivationOptions& options, Session& session) {
  std::string why = "--on";
  if (options.on.empty()) {
    session = detectSession(why);
  } else if (!sessionNamed(options.on, session)) {
    failed("--on takes " + sessionNames() + ", not \"" + options.on + "\"");
    return false;
  }
  std::printf("Session: %s (%s).\n", sessionName(session), why.c_str());
  return true;
}

// The request for a layout: a file (or a bundled layout) is installed into the user's XKB folder
// first, as install does, where a desktop is to read it; a name is an XKB layout as it stands.
bool activationRequestFor(const std::string& argument, Session session, ActivationRequest& request) {
  XkbLayoutName xkbName;
  const bool named = !namesLayoutFile(argument.c_str()) && parseXkbLayoutName(argument, xkbName);
  XkbSession xkb;
  // A name is tried here first, so that one that is no layout is said in one line, not in
  // libxkbcommon's log of the include paths it searched.
  if (named && xkb.ok() && !XkbKeymapPtr(xkb.compile(xkbName.layout, xkbName.variant))) {
    failed("activate: " + argument + " is no layout file and no XKB layout; " + nearestLayoutsNote(argument));
    return false;
  }
  std::string error;
  UnicodeLayout layout;
  // A desktop compiles an XKB name itself; the console and a file need the layout read here.
  if ((!named || session == Session::CONSOLE) && !readCommandLayout(argument, layout, error)) {
    failed(error);
    return false;
  }
  const XkbComposeTablePtr compose = xkb.ok() ? loadComposeTable(xkb.context()) : nullptr;
  request.consoleKeymap = writeConsoleKeymap(layout, compose.get()).text;
  request.keymapCommand = "typewarp-layout to-keymap " + shellQuoted(argument);
  if (named) {
    request.layout = xkbName.layout;
    request.variant = xkbName.variant;
    request.keymapName = xkbName.variant.empty() ? xkbName.layout : xkbName.layout + "-" + xkbName.variant;
    return true;
  }
  std::string name;
  std::string folder;
  if (!xkbNameFor({argument}, name)) return false;
  request.layout = request.keymapName = name;
  if (session == Session::CONSOLE) return true;
  const XkbRegistryEntry entry = registryEntryFor(name, listedTitle(argument, layout), "");
  if (!userXkbFolder(folder, error) || !installXkbLayout(folder, entry, writeXkbSymbols(layout, name), error)) {
    failed(error);
    return false;
  }
  std::printf("Installed %s: %s/symbols/%s (typewarp-layout uninstall %s takes it out).\n", name.c_str(),
              folder.c_str(), name.c_str(), name.c_str());
  return true;
}

int reportActivation(const ActivationResult& result) {
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fflush(stdout);
  if (!result.error.empty()) std::fprintf(stderr, "typewarp-layout: %s\n", result.error.c_str());
  return result.done ? EXIT_OK : FAILED_STATUS;
}

int activate(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  ActivationOptions options;
  Session session = Session::CONSOLE;
  takeActivationOptions(arguments, options);
  if (arguments.size() != 1) return misused("activate", extraActivationWord(arguments));
  if (!chosenSession(options, session)) return FAILED_STATUS;
  if (options.persist != (session == Session::CONSOLE && options.persist))
    return failed("activate: --persist is for the console (--on console)");
  if (options.add && session == Session::CONSOLE) return failed("activate: --add is for a desktop, not the console");
  ActivationRequest request;
  if (!activationRequestFor(arguments[0], session, request)) return FAILED_STATUS;
  request.add = options.add;
  request.persist = options.persist;
  return reportActivation(activateLayout(session, request));
}

int deactivate(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  ActivationOptions options;
  Session session = Session::CONSOLE;
  takeActivationOptions(arguments, options);
  if (arguments.size() > 1) return misused("deactivate", extraActivationWord(arguments));
  if (!chosenSession(options, session)) return FAILED_STATUS;
  ActivationRequest request;
  request.persist = options.persist;
  XkbLayoutName xkbName;
  if (!arguments.empty()) {
    std::string name = arguments[0];
    if (namesLayoutFile(name.c_str()) && !xkbNameFor({name}, name)) return FAILED_STATUS;
    if (!parseXkbLayoutName(name, xkbName)) return failed("deactivate: bad layout name \"" + name + "\"");
    request.layout = xkbName.layout;
    request.variant = xkbName.variant;
  }
  return reportActivation(deactivateLayout(session, request));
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
      return misused("new", "unexpected \"" + arguments[i] + "\"");
    }
  }
  if (file.empty()) return misused("new");
  if (isFolder(file)) {
    return failed(file + " is a folder; name the new file in it (" + file + (file.ends_with('/') ? "" : "/") +
                  "NAME.layout)");
  }
  if (!force && pathExists(file)) return failed(file + " exists; add --force to replace it");
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(from, layout, error)) return failed(error);
  if (!endsWithKbd(file)) {
    // A source, named after its file's stem, holds every character of the layout it starts from.
    layout.name = sourceNameFor(file);
    const std::string text = "# " + layoutTitle(layout) + ": made by typewarp-layout new from " + from + ".\n\n";
    return replaceFile(file, text + writeLayoutSource(layout), error) ? EXIT_OK : failed(error);
  }
  // Named after its file's own name, as the editor names a layout it saves.
  LayoutImage image;
  if (!kbdImage(from, file, layout, true, image)) return FAILED_STATUS;
  setLayoutName(image.header, utf8ToCp850(fileNameOf(file), LAYOUT_NAME_CHARS));
  return replaceFile(file, layoutBytes(image), error) ? EXIT_OK : failed(error);
}

// The engines a test run asks for: "--engine NAME" (or "all") taken out of the arguments.
bool takeEngines(std::vector<std::string>& arguments, std::vector<std::string>& engines) {
  engines = typingEngineNames();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--engine") continue;
    const std::string name = i + 1 < arguments.size() ? arguments[i + 1] : "";
    if (name != "all" && std::find(engines.begin(), engines.end(), name) == engines.end()) {
      std::string known;
      for (const std::string& engine : engines) known += engine + "|";
      failed("test: --engine takes " + known + "all");
      return false;
    }
    if (name != "all") engines = {name};
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

int test(const std::vector<std::string>& words, bool) {
  std::vector<std::string> arguments = words;
  std::vector<std::string> engines;
  if (!takeEngines(arguments, engines)) return FAILED_STATUS;
  if (arguments.size() != 2) return misused("test");
  UnicodeLayout layout;
  std::string error;
  std::string text;
  if (!readCommandLayout(arguments[0], layout, error)) return failed(error);
  if (!readTextFile(arguments[1], SOURCE_FILE_MAX, text, error)) return failed(error);
  std::vector<TypingTest> tests;
  std::vector<TypingTestError> errors;
  readTypingTests(text, typingEngineNames(), tests, errors);
  for (const TypingTestError& bad : errors) {
    std::fprintf(stderr, "%s:%zu: %s\n", arguments[1].c_str(), bad.line, bad.message.c_str());
  }
  if (!errors.empty())
    return failed(arguments[1] + ": " + std::to_string(errors.size()) + " bad test lines; nothing run");
  bool passed = true;
  std::string report;
  for (const EngineReport& engine : runTypingTests(arguments[1], layout, tests, engines)) {
    for (const std::string& failure : engine.failures) report += failure + "\n";
    if (!engine.error.empty()) {
      report += engine.engine + ": cannot run: " + engine.error + "\n";
      passed = false;
      continue;
    }
    report += engine.engine + ": " + std::to_string(engine.passed) + " of " + std::to_string(engine.run) + " pass\n";
    passed = passed && engine.passed == engine.run;
  }
  return printed(report) == EXIT_OK && passed ? EXIT_OK : FAILED_STATUS;
}

int howToTypeCommand(const std::vector<std::string>& arguments, bool) {
  UnicodeLayout layout;
  std::string error;
  if (!readCommandLayout(arguments.size() > 1 ? arguments[1] : DEFAULT_HOW_TO_TYPE_LAYOUT, layout, error))
    return failed(error);
  std::u32string text;
  for (std::size_t at = 0; at < arguments[0].size();) {
    char32_t c = 0;
    const std::size_t used = decodeUtf8(std::string_view(arguments[0]).substr(at), c);
    if (used == 0) return failed("how-to-type: the text is not UTF-8");
    text += c;
    at += used;
  }
  std::size_t missing = 0;
  const std::string report = howToType(TypingWays(layout, TYPING_COMPOSE_LOCALE), text, missing);
  return printed(report) == EXIT_OK && missing == 0 ? EXIT_OK : FAILED_STATUS;
}

const Command COMMANDS[] = {
    {"build", "build SOURCE OUT.KBD [--drop] [--list-dropped]",
     "Builds a layout file from its source (notation: man typewarp.kbd). A source holding what\n"
     "code page 850 cannot (a character beyond it, a dead key) is refused, each such key and level\n"
     "named, unless --drop is given: then those are left out (a dead key becomes its spacing\n"
     "accent where code page 850 has one), CapsLock 2 (levels 1 and 2) becomes 1, and one line\n"
     "says how many were left out (--list-dropped names each).\n",
     2, 2, true, build},
    {"show", "show FILE.KBD",
     "Prints a layout file as source. FILE.KBD must be a regular file of 306 bytes; a bundled\n"
     "layout's name (de) is its .KBD file.\n",
     1, 1, false, show},
    {"from-xkb", "from-xkb LAYOUT[(VARIANT)] [OUT] [--drop] [--list-dropped]",
     "Reads a layout of the system's XKB data (and of $XDG_CONFIG_HOME/xkb, ~/.xkb) through\n"
     "libxkbcommon: every character and dead key of the 48 keys on levels 1 to 4. What a layout\n"
     "cannot hold (keysyms that type no character, several keysyms on one level, levels beyond\n"
     "the fourth) is listed on standard error, then \"kept N of M characters\". CapsLock is 1 on\n"
     "the keys whose type lets Caps Lock act on all levels, 2 where it acts on levels 1 and 2 only.\n"
     "Writes the layout's source to OUT (standard output without OUT), or a layout file when OUT\n"
     "ends in .KBD and the layout fits code page 850 (with --drop: what does not fit left out, as\n"
     "build does; --list-dropped names each).\n",
     1, 2, true, fromXkb},
    {"to-xkb", "to-xkb FILE [NAME]",
     "Prints the layout (a .KBD file or a source) as an XKB symbols file named NAME (default\n"
     "typewarp-STEM): levels plain, Shift, AltGr, AltGr+Shift; any character, dead keys as XKB's\n"
     "dead_* keysyms; Caps Lock acts on all levels of the keys whose CapsLock is 1, on levels 1\n"
     "and 2 of those whose CapsLock is 2.\n",
     1, 2, false, toXkb},
    {"to-keymap", "to-keymap FILE [--list-dropped]",
     "Prints the layout (a .KBD file or a source) as a Linux console keymap for loadkeys: planes\n"
     "plain, shift, altgr and shift+altgr; the right Alt key is AltGr; the keys whose CapsLock is\n"
     "1 (2: on plain and shift) are letters. Characters beyond U+FFFF, and dead keys the console\n"
     "lacks, are left out and named on standard error (--drop, as build takes it, changes\n"
     "nothing here). Dead keys come with compose lines for every accent and base the layout\n"
     "types, from the system's Compose table. The kernel holds 256: beyond them, those most worth\n"
     "having are kept (the letters of the layout's keys composed into Latin-1 and Latin\n"
     "Extended-A first, then by level), and one line says how many were left out\n"
     "(--list-dropped names each).\n",
     1, 1, true, toKeymap},
    {"to-klc", "to-klc FILE [OUT.klc]",
     "Writes the layout as a Windows keyboard layout source for MSKLC (docs/LAYOUTS.md): UTF-16LE,\n"
     "levels as shift states 0, 1, 6, 7, dead keys with the system's Compose results.\n",
     1, 2, false, toKlcCommand},
    {"from-klc", "from-klc FILE.klc [OUT]", "Reads a .klc (UTF-16 or UTF-8) and writes the layout's source.\n", 1, 2,
     false, fromKlcCommand},
    {"to-keylayout", "to-keylayout FILE [OUT.keylayout]",
     "Writes the layout as a macOS keyboard layout (docs/LAYOUTS.md): key maps for no modifier, Shift,\n"
     "Caps Lock, Option, Option+Shift, Caps Lock+Option; dead keys as states with terminators.\n",
     1, 2, false, toKeylayoutCommand},
    {"from-keylayout", "from-keylayout FILE.keylayout [OUT]", "Reads a .keylayout and writes the layout's source.\n", 1,
     2, false, fromKeylayoutCommand},
    {"picture", "picture FILE [OUT.svg]",
     "Draws the layout as an SVG page to print (A4 landscape): the keys with their four levels,\n"
     "dead keys and Caps Lock marked, the name and a legend; characters as text.\n",
     1, 2, false, pictureCommand},
    {"install", "install FILE [NAME] [--description TEXT] [--system [--root DIR]]",
     "Puts the XKB symbols of the layout (a .KBD file or a source) in\n"
     "$XDG_CONFIG_HOME/xkb/symbols/NAME and lists the layout in $XDG_CONFIG_HOME/xkb/rules/evdev.xml\n"
     "(merged with the entries there), so that desktop settings list it as TEXT (default: the\n"
     "layout's name, \"Typewarp\" and NAME, so that two installs never look the same). Installing\n"
     "again replaces it. Only entries typewarp-layout wrote are replaced or removed; a NAME the\n"
     "system's registry lists is refused. With --system, in /etc/xkb instead, which libxkbcommon\n"
     "and libxkbregistry read for every user (root only; the system's own layouts under\n"
     "/usr/share/X11/xkb are never touched); --root DIR: in DIR/etc/xkb (an image of a system).\n",
     1, 7, false, install},
    {"package", "package FILE [NAME] [--description TEXT] [--version V] [--maintainer M] [--force]",
     "Writes, in the current folder, a Debian package of the layout (a .KBD file or a source):\n"
     "xkb-layout-NAME_V_all.deb (V: 1.0 unless given) with its XKB symbols in /etc/xkb/symbols/NAME\n"
     "(a conffile), its console keymap in /usr/share/keymaps/typewarp/NAME.map (loadkeys NAME), and\n"
     "maintainer scripts that add its entry to /etc/xkb/rules/evdev.xml, listed as TEXT (as install\n"
     "lists it), and take it out again on removal, every other entry alone. M is 'NAME <ADDRESS>'\n"
     "(default: $DEBFULLNAME <$DEBEMAIL>). A package of that name and version already in the folder\n"
     "is replaced only with --force (my_layout and my-layout make one package name). Install it on\n"
     "every machine with apt install ./FILE.deb.\n",
     1, 9, false, package},
    {"uninstall", "uninstall NAME [--system [--root DIR]]",
     "Takes an installed layout out of $XDG_CONFIG_HOME/xkb again (with --system, out of\n"
     "/etc/xkb; --root DIR: DIR/etc/xkb), and the registry file and folders that install made\n"
     "once they are empty.\n",
     1, 4, false, uninstall},
    {"activate", "activate FILE|NAME [--add] [--persist] [--on x11|sway|gnome|kde|console]",
     "Makes the layout the keyboard where this session types (or where --on says): the layout\n"
     "(a .KBD file or a source) is installed first (as install does) and used by its XKB name;\n"
     "NAME is an installed or system XKB layout (de, 'de(nodeadkeys)'). X11: a keymap from the\n"
     "server's rules, model and options with the layout as the first group (--add: beside the\n"
     "others, with Alt+Shift to switch when no switch is set), loaded and read back key by key,\n"
     "and typewarp's load, /Toggle and /Kill then switch the group. sway:\n"
     "swaymsg, and the configuration line that keeps it. GNOME (45 and later, on Wayland) and\n"
     "KDE Plasma (X11): the layout put in the desktop's own list. The console: loadkeys as root\n"
     "on a virtual terminal, else the two commands printed; --persist sets KMAP in\n"
     "/etc/default/console-setup so that it is loaded at every boot. Each change is said, with\n"
     "how to undo it (docs/DESKTOPS.md).\n",
     1, 5, false, activate},
    {"deactivate", "deactivate [FILE|NAME] [--persist] [--on x11|sway|gnome|kde|console]",
     "Puts back what activate changed: the X server's keymap from before (read back key by\n"
     "key), sway's configured layouts, the desktop's list without the layout, the console's\n"
     "keymap from before; --persist puts /etc/default/console-setup back as it was.\n",
     0, 4, false, deactivate},
    {"list", "list [--system [--root DIR] | --available [WORD]]",
     "Lists the installed layouts: NAME, description and symbols file, separated by tabs (with\n"
     "--system, those in /etc/xkb; --root DIR: DIR/etc/xkb). With --available, every layout and\n"
     "variant of the system's XKB data instead, NAME (as from-xkb, typewarp and --base take it)\n"
     "and description separated by a tab; with WORD, those whose name or description holds it,\n"
     "in any case (list --available czech).\n",
     0, 3, false, list},
    {"new", "new FILE [--from LAYOUT] [--force]",
     "Makes a new layout to edit with typewarp /Edit FILE, from LAYOUT (default us): a layout file,\n"
     "a source, a bundled layout (de, FR.KBD) or a layout of the system's XKB data (ru,\n"
     "'de(nodeadkeys)'). FILE is a layout source (every character and dead key kept, named after\n"
     "the file's stem), or a 306-byte layout file when it ends in .KBD (named after the file;\n"
     "what code page 850 lacks left out). An existing file is replaced only with --force.\n",
     1, 4, false, makeNew},
    {"test", "test LAYOUT TESTS [--engine session|xkb|console|klc|keylayout|all]",
     "Types each line of the file TESTS (keys pressed, text expected; notation in\n"
     "docs/TYPING-TESTS.md) with the layout (a .KBD file or a source) through each engine:\n"
     "session (typewarp-shell's own translation, dead keys through the Compose table), xkb (to-xkb's\n"
     "output compiled by libxkbcommon, typed through xkb_state and its compose module) and console\n"
     "(to-keymap's output as loadkeys -u --mktable makes it the kernel's tables, applied as the\n"
     "kernel does). Prints each failure as FILE:LINE: ENGINE: expected \"TEXT\" got \"TEXT\", then\n"
     "\"ENGINE: N of M pass\" for each engine (default: all). A bad line is named with FILE:LINE and\n"
     "nothing is run. Exit status 0 only when every line passes on every engine it names.\n",
     2, 4, false, test},
    {"how-to-type", "how-to-type TEXT [LAYOUT]",
     "Prints, for each character of TEXT, every way the layout (a .KBD file or a source; default\n"
     "typewarp.layout, the default layout) types it: the keys pressed as typing tests write them\n"
     "(Shift+AltGr+AD03; a dead key, then the next key) and the level or the dead key sequence,\n"
     "tab-separated. Exit status 1 when a character cannot be typed.\n",
     1, 2, false, howToTypeCommand},
};

std::string useOf(std::string_view name) {
  for (const Command& command : COMMANDS) {
    if (name == command.name) return std::string("use ") + command.synopsis;
  }
  return "see typewarp-layout --help";
}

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

// A synopsis read back: the words it needs (those outside brackets, after the command's name),
// the options it names and those of them that take a value ("[--from LAYOUT]").
struct SynopsisWords {
  std::vector<std::string> required;
  std::vector<std::string> options{"--help"};
  std::vector<std::pair<std::string, std::string>> valued;  // option, what its value is
};

SynopsisWords readSynopsis(std::string_view synopsis) {
  SynopsisWords words;
  std::string outside;
  int depth = 0;
  for (const char c : synopsis) {
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    outside += depth == 0 && c != ']' ? c : ' ';
  }
  std::istringstream required(outside);
  for (std::string word; required >> word;) words.required.push_back(word);
  if (!words.required.empty()) words.required.erase(words.required.begin());
  std::istringstream all{std::string(synopsis)};
  std::string option;  // an option whose bracket is still open: the next word is its value
  for (std::string word; all >> word;) {
    const bool closes = word.ends_with(']');
    std::erase_if(word, [](char c) { return c == '[' || c == ']'; });
    if (!option.empty() && !word.starts_with("-")) words.valued.emplace_back(option, word);
    option.clear();
    if (!word.starts_with("--")) continue;
    words.options.push_back(word);
    if (!closes) option = word;
  }
  return words;
}

// Why a command's words do not fit it: an option it does not take, a word it needs, or a word
// too many; empty when none of these says it.
std::string misfit(const Command& command, const std::vector<std::string>& arguments) {
  const SynopsisWords synopsis = readSynopsis(command.synopsis);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word.size() > 2 && word.starts_with("--") &&
        std::find(synopsis.options.begin(), synopsis.options.end(), word) == synopsis.options.end()) {
      return "unknown option '" + word + "'";
    }
    const auto valued = std::find_if(synopsis.valued.begin(), synopsis.valued.end(),
                                     [&](const auto& entry) { return entry.first == word; });
    if (valued == synopsis.valued.end()) continue;
    if (i + 1 == arguments.size()) return "missing " + valued->second + " after " + word;
    ++i;  // the value, whatever it looks like
  }
  const std::size_t count = arguments.size();
  if (count < synopsis.required.size()) return "missing " + synopsis.required[count];
  const auto most = static_cast<std::size_t>(command.maxArguments);
  if (count > most) return "unexpected word '" + arguments[most] + "'";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--version") return printed(VERSION_TEXT);
  if (words.size() == 1 && words[0] == "--help") return printed(usage() + "\n" + SETTINGS_NOTE);
  for (const Command& command : COMMANDS) {
    if (words.empty() || words[0] != command.name) continue;
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
      return printed(std::string("Usage: typewarp-layout ") + command.synopsis + "\n" + command.help +
                     "Exit status: 0 on success, 1 on failure, 2 for words that do not fit the usage line.\n" +
                     settingsNoteFor(command.name));
    }
    const auto drop = std::find(arguments.begin(), arguments.end(), DROP_OPTION);
    const bool dropGiven = command.takesDrop && drop != arguments.end();
    if (dropGiven) arguments.erase(drop);
    const auto list = std::find(arguments.begin(), arguments.end(), LIST_DROPPED_OPTION);
    listDropped = command.takesDrop && list != arguments.end();
    if (listDropped) arguments.erase(list);
    const int count = static_cast<int>(arguments.size());
    const std::string why = misfit(command, arguments);
    if (why.empty() && count >= command.minArguments && count <= command.maxArguments)
      return command.run(arguments, dropGiven);
    if (!why.empty()) std::fprintf(stderr, "typewarp-layout: %s: %s\n", command.name, why.c_str());
  }
  if (!words.empty() && !isCommandWord(words[0])) {
    std::fprintf(stderr, "typewarp-layout: \"%s\" is not understood: it is not a command\n", words[0].c_str());
  }
  std::fputs(usage().c_str(), stderr);
  return USAGE_STATUS;
}
