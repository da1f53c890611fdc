// GNOME and KDE Plasma keep the keyboard in their own settings: the layout is put in the list
// there (first, or last with --add), where the running desktop reads the user's XKB folder;
// elsewhere what to do is said plainly.
#include <regex>
#include <vector>

#include "desktop/desktop_files.h"
#include "desktop/routes.h"
#include "platform/external_program.h"

namespace {

// The first GNOME whose shell lists layouts through libxkbregistry and whose compositor compiles
// them with libxkbcommon, both reading ~/.config/xkb, on Wayland.
constexpr int GNOME_READS_USER_LAYOUTS = 45;
constexpr const char* GNOME_SCHEMA = "org.gnome.desktop.input-sources";
constexpr const char* GNOME_KEY = "sources";
constexpr const char* KDE_FILE = "kxkbrc";
constexpr const char* KDE_GROUP = "Layout";

// When ran is false, error holds the reason and out is empty. A program that started but exited
// with a nonzero status also counts as not run.
struct Ran {
  bool ran = false;
  std::string out;
  std::string error;
};

Ran run(const std::vector<std::string>& argv) {
  const ProgramOutput result = runProgramWithInput(argv, "");
  if (!result.ran) return {false, "", argv[0] + " is not installed"};
  if (result.exitStatus != 0) return {false, "", argv[0] + " failed: " + result.err};
  // Trailing line feeds are dropped so that the output can be compared and quoted inside messages;
  // line feeds within it stay.
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return {true, out, ""};
}

// Either variable is enough, so a session that sets only WAYLAND_DISPLAY still counts as Wayland.
bool onWayland() {
  return environmentValue("XDG_SESSION_TYPE") == "wayland" || !environmentValue("WAYLAND_DISPLAY").empty();
}

std::string keptPath(const char* name) { return activationStateFolder() + "/" + name; }

// GNOME's name of an XKB layout: "de+nodeadkeys".
std::string gnomeSourceId(const ActivationRequest& request) {
  return request.variant.empty() ? request.layout : request.layout + "+" + request.variant;
}

// The input sources of a GVariant text "[('xkb', 'us'), ('ibus', 'anthy')]" as (type, id).
std::vector<std::pair<std::string, std::string>> gnomeSources(const std::string& text) {
  // The two groups capture the text between the quotes, type first. A text without pairs, such as
  // "@a(ss) []", gives an empty list.
  static const std::regex SOURCE(R"(\(\s*'([^']*)'\s*,\s*'([^']*)'\s*\))");
  std::vector<std::pair<std::string, std::string>> sources;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), SOURCE); it != std::sregex_iterator(); ++it) {
    sources.emplace_back((*it)[1].str(), (*it)[2].str());
  }
  return sources;
}

// The reverse of gnomeSources, in the form gsettings set takes. The text starts as "[" with size
// 1, so only entries after the first get a comma before them; no sources give "[]".
std::string gnomeSourcesText(const std::vector<std::pair<std::string, std::string>>& sources) {
  std::string text = "[";
  for (const auto& [type, id] : sources) text += (text.size() > 1 ? ", " : "") + ("('" + type + "', '" + id + "')");
  return text + "]";
}

// The major version of the running GNOME Shell; 0 when it cannot be told.
int gnomeVersion() {
  const Ran shell = run({"gnome-shell", "--version"});
  std::smatch match;
  // Anchored at the end, so the first number of the trailing version is taken: "GNOME Shell 45.2"
  // gives 45. Output that does not end in a number gives 0.
  static const std::regex VERSION(R"((\d+)(\.\d+)*\s*$)");
  return shell.ran && std::regex_search(shell.out, match, VERSION) ? std::stoi(match[1].str()) : 0;
}

// The reason GNOME here does not read the user's layouts; empty when it does.
std::string gnomeCannot() {
  const int version = gnomeVersion();
  if (version == 0) return "cannot tell the version of GNOME Shell (gnome-shell --version)";
  if (version < GNOME_READS_USER_LAYOUTS) {
    return "GNOME " + std::to_string(version) + " lists only the system's XKB layouts (GNOME " +
           std::to_string(GNOME_READS_USER_LAYOUTS) + " and later read the user's ~/.config/xkb on Wayland)";
  }
  if (!onWayland()) {
    return "GNOME on X11 sets the X server's keymap from the system's XKB data only, never from ~/.config/xkb; "
           "on a Wayland session it can";
  }
  return "";
}

// kreadconfig/kwriteconfig of Plasma 6, else of Plasma 5.
std::string kdeTool(const char* verb) {
  for (const char* version : {"6", "5"}) {
    const std::string tool = std::string("k") + verb + "config" + version;
    // Asking for help changes no settings and shows whether the tool is there; the first that
    // exits with 0 is taken, so 6 wins where both are installed.
    if (run({tool, "--help"}).ran) return tool;
  }
  return "";
}

LayoutList readKdeLayouts(const std::string& reader) {
  if (reader.empty()) return {};
  const auto value = [&](const char* key) {
    // Only the output is used: a key that cannot be read counts as an empty text.
    return run({reader, "--file", KDE_FILE, "--group", KDE_GROUP, "--key", key}).out;
  };
  return LayoutList::read(value("LayoutList"), value("VariantList"));
}

// The kxkbrc settings for the layouts, one KEY=VALUE each.
std::vector<std::pair<std::string, std::string>> kdeSettings(const LayoutList& layouts) {
  return {{"LayoutList", layouts.layoutText()}, {"VariantList", layouts.variantText()}, {"Use", "true"}};
}

// Writes one key at a time and stops at the first failure. Without a writer the result is a
// refusal that still carries the lines in out, for the user to set by hand.
ActivationResult writeKdeSettings(const LayoutList& layouts, const std::string& done) {
  const std::string writer = kdeTool("write");
  std::string lines = "[" + std::string(KDE_GROUP) + "]\n";
  for (const auto& [key, value] : kdeSettings(layouts)) lines += key + "=" + value + "\n";
  if (writer.empty()) {
    ActivationResult printed = refused("neither kwriteconfig6 nor kwriteconfig5 is installed: set these in ~/.config/" +
                                       std::string(KDE_FILE) + " (or in System Settings, Keyboard)");
    printed.out = lines;
    return printed;
  }
  for (const auto& [key, value] : kdeSettings(layouts)) {
    const Ran wrote = run({writer, "--file", KDE_FILE, "--group", KDE_GROUP, "--key", key, value});
    if (!wrote.ran) return refused(wrote.error);
  }
  return doneWith(done + " (~/.config/" + KDE_FILE + ", with " + writer + "):\n" + lines +
                  "Plasma applies it at the next login.\n");
}

}  // namespace

ActivationResult activateOnGnome(const ActivationRequest& request) {
  const std::string why = gnomeCannot();
  if (!why.empty()) return refused("cannot add " + layoutLabel(request) + " to GNOME's input sources: " + why);
  const Ran current = run({"gsettings", "get", GNOME_SCHEMA, GNOME_KEY});
  if (!current.ran) return refused(current.error);
  auto sources = gnomeSources(current.out);
  const std::pair<std::string, std::string> added{"xkb", gnomeSourceId(request)};
  // Taken out before it is inserted, so activating a layout again moves it to the front or the end
  // instead of listing it twice: with us and de listed, activating de gives de, us.
  std::erase(sources, added);
  sources.insert(request.add ? sources.end() : sources.begin(), added);
  std::string error;
  // The record is written before the setting changes: if it cannot be kept, GNOME's list is left
  // as it was. It holds only the id of the latest layout added, which deactivateOnGnome uses when
  // no layout is named.
  if (!writeWholeFile(keptPath("gnome.added"), added.second + "\n", error)) return refused(error);
  const Ran set = run({"gsettings", "set", GNOME_SCHEMA, GNOME_KEY, gnomeSourcesText(sources)});
  if (!set.ran) return refused(set.error);
  return doneWith("Added ('xkb', '" + added.second + "') " + (request.add ? "last" : "first") + " to " + GNOME_SCHEMA +
                  " " + GNOME_KEY + " (was " + current.out + ").\nUndo: typewarp-layout deactivate takes it out.\n");
}

ActivationResult deactivateOnGnome(const ActivationRequest& request) {
  std::string id;
  if (!request.layout.empty()) {
    id = gnomeSourceId(request);
  } else if (readWholeFile(keptPath("gnome.added"), id) && !id.empty()) {
    id.pop_back();
  } else {
    return refused("no layout added to GNOME's input sources by activate is recorded: name it");
  }
  // The list is read afresh and only this one entry is taken out, so sources the user added or
  // reordered since activation stay as they are.
  const Ran current = run({"gsettings", "get", GNOME_SCHEMA, GNOME_KEY});
  if (!current.ran) return refused(current.error);
  auto sources = gnomeSources(current.out);
  if (std::erase(sources, std::pair<std::string, std::string>{"xkb", id}) == 0) {
    return refused("GNOME's input sources do not hold ('xkb', '" + id + "')");
  }
  const Ran set = run({"gsettings", "set", GNOME_SCHEMA, GNOME_KEY, gnomeSourcesText(sources)});
  if (!set.ran) return refused(set.error);
  // Removed only once the setting is written, so after a failure deactivate can be run again
  // without naming the layout.
  removeKeptFile(keptPath("gnome.added"));
  return doneWith("Took ('xkb', '" + id + "') out of " + GNOME_SCHEMA + " " + GNOME_KEY + ".\n");
}

ActivationResult activateOnKde(const ActivationRequest& request) {
  // Nothing is changed on Wayland: the result is a refusal whose out carries the two environment
  // lines, and no Plasma tool is run.
  if (onWayland()) {
    ActivationResult printed = refused(
        "Plasma on Wayland compiles layouts with libxkbcommon, which reads ~/.config/xkb, but its keyboard "
        "settings list only the system's layouts; the way around that is the XKB_DEFAULT_* environment, which "
        "KWin reads when its settings configure no layouts (System Settings, Keyboard, Layouts: Configure "
        "layouts off). Put the lines printed in ~/.config/environment.d/typewarp-xkb.conf and log in again");
    printed.out = "XKB_DEFAULT_LAYOUT=" + request.layout + "\nXKB_DEFAULT_VARIANT=" + request.variant + "\n";
    return printed;
  }
  LayoutList layouts = readKdeLayouts(kdeTool("read"));
  layouts.place(request.layout, request.variant, request.add);
  ActivationResult result = writeKdeSettings(
      layouts, "Put " + layoutLabel(request) + (request.add ? " last" : " first") + " in Plasma's keyboard layouts");
  // The undo hint is added only when the settings were written; a refusal goes back as it is.
  if (result.done)
    result.out += "Undo: typewarp-layout deactivate " + shellQuoted(layoutLabel(request)) + " takes it out.\n";
  return result;
}

ActivationResult deactivateOnKde(const ActivationRequest& request) {
  // Activation on Wayland only printed lines for the user to store, so undoing it is left to the
  // user as well. This comes before the layout check because no name is needed for it.
  if (onWayland()) {
    ActivationResult printed = refused("remove ~/.config/environment.d/typewarp-xkb.conf and log in again");
    return printed;
  }
  // Unlike for GNOME, activation keeps no record here of what it added, so the layout must be
  // named.
  if (request.layout.empty()) return refused("name the layout to take out of Plasma's keyboard layouts");
  LayoutList layouts = readKdeLayouts(kdeTool("read"));
  // The settings are written only when the layout was found and removed; otherwise the file is not
  // touched.
  if (layouts.remove(request.layout, request.variant)) {
    return writeKdeSettings(layouts, "Took " + layoutLabel(request) + " out of Plasma's keyboard layouts");
  }
  return refused("Plasma's keyboard layouts do not hold " + layoutLabel(request));
}
