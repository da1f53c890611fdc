// The X server: a keymap compiled by libxkbcommon from the server's own rules, model and options
// with the layout as the first group (or beside the others), loaded with xkbcomp and read back
// key by key; the keymap from before kept in the state folder for deactivate.
#include <sstream>

#include "desktop/desktop_files.h"
#include "desktop/routes.h"
#include "desktop/x_server.h"

namespace {

// An X server keeps at most four groups.
constexpr std::size_t X_GROUPS_MAX = 4;
const XkbRuleNames DEFAULT_RULE_NAMES = {"evdev", "pc105", "us", "", ""};

struct KeptFiles {
  std::string before;  // the keymap before activate, as XKB text
  std::string names;   // its rule names, one per line
  std::string loaded;  // the keymap activate loaded
};

KeptFiles keptFilesFor(const std::string& display) {
  std::string name = display;
  for (char& c : name) c = c == '/' ? '_' : c;
  const std::string stem = activationStateFolder() + "/x11-" + name;
  return {stem + ".before.xkb", stem + ".before.names", stem + ".loaded.xkb"};
}

std::string namesText(const XkbRuleNames& names) {
  return names.rules + "\n" + names.model + "\n" + names.layout + "\n" + names.variant + "\n" + names.options + "\n";
}

XkbRuleNames namesFromText(const std::string& text) {
  XkbRuleNames names;
  std::istringstream lines(text);
  for (std::string* field : {&names.rules, &names.model, &names.layout, &names.variant, &names.options}) {
    std::getline(lines, *field);
  }
  return names;
}

std::size_t listCount(const std::string& list) { return LayoutList::read(list, "").layouts.size(); }

// The names with the layout alone, or added after the current layouts (where it is not one of
// them already) with a switch option.
XkbRuleNames namesWithLayout(XkbRuleNames names, const ActivationRequest& request) {
  LayoutList list = request.add ? LayoutList::read(names.layout, names.variant) : LayoutList{};
  list.place(request.layout, request.variant, true);
  names.layout = list.layoutText();
  names.variant = list.variantText();
  if (list.layouts.size() > 1 && names.options.find("grp:") == std::string::npos) {
    names.options += (names.options.empty() ? "" : ",") + std::string(GROUP_SWITCH_OPTION);
  }
  return names;
}

// The server's keymap now is the one activate loaded last.
bool holdsLoaded(xkb_context* context, xkb_keymap* held, const KeptFiles& kept) {
  std::string loaded;
  if (!readWholeFile(kept.loaded, loaded) || !keptFileExists(kept.before)) return false;
  XkbKeymapPtr keymap(
      xkb_keymap_new_from_string(context, loaded.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return keymap && keymapDifferences(keymap.get(), held).empty();
}

// Loads the keymap into the server and reads it back; empty when the server holds it key by key.
std::string loadAndCompare(const std::string& display, const XServer& server, XkbSession& session, xkb_keymap* wanted) {
  std::string error;
  if (!loadXkbKeymap(display, keymapText(wanted), error)) return error;
  XkbKeymapPtr held = server.keymap(session.context());
  if (!held) return "the X server " + display + " gave no keymap back";
  const std::string differences = keymapDifferences(wanted, held.get());
  return differences.empty() ? ""
                             : "the X server " + display + " holds another keymap than the one loaded:\n" + differences;
}

struct Connected {
  std::string display;
  XServer server;
  std::string error;
};

// What the command would do on the X server, for the refusal when there is none.
constexpr const char* ACTIVATE_PURPOSE = "activate a layout on";
constexpr const char* DEACTIVATE_PURPOSE = "put the keymap back on";

bool connectToDisplay(Connected& x, const char* purpose) {
  x.display = environmentValue("DISPLAY");
  if (x.display.empty()) {
    x.error = std::string("DISPLAY is not set: no X server to ") + purpose;
    return false;
  }
  if (activationStateFolder().empty()) {
    x.error = "neither XDG_STATE_HOME nor HOME is set: nowhere to keep the keymap from before";
    return false;
  }
  return x.server.connect(x.display, x.error);
}

std::string describeNames(const XkbRuleNames& names) {
  return "layouts \"" + names.layout + "\", variants \"" + names.variant + "\", options \"" + names.options + "\"";
}

}  // namespace

ActivationResult activateOnX11(const ActivationRequest& request) {
  Connected x;
  if (!connectToDisplay(x, ACTIVATE_PURPOSE)) return refused(x.error);
  XkbRuleNames names;
  if (!x.server.ruleNames(names) || names.rules.empty()) names = DEFAULT_RULE_NAMES;
  const XkbRuleNames wantedNames = namesWithLayout(names, request);
  if (listCount(wantedNames.layout) > X_GROUPS_MAX) {
    return refused("the X server " + x.display + " has " + std::to_string(X_GROUPS_MAX) + " layouts (" + names.layout +
                   "), as many as X allows: activate without --add to replace them");
  }
  XkbSession session;
  XkbKeymapPtr current = x.server.keymap(session.context());
  if (!current) return refused("the X server " + x.display + " gave no keymap");
  const KeptFiles kept = keptFilesFor(x.display);
  std::string error;
  // Activating again keeps the keymap from before the first activation.
  if (!holdsLoaded(session.context(), current.get(), kept)) {
    if (!writeWholeFile(kept.before, keymapText(current.get()), error) ||
        !writeWholeFile(kept.names, namesText(names), error))
      return refused(error);
  }
  XkbKeymapPtr wanted = compileRuleNames(session.context(), wantedNames);
  if (!wanted) {
    return refused("libxkbcommon cannot compile " + describeNames(wantedNames) + ":\n" + session.problems() + "(is " +
                   layoutLabel(request) + " installed? typewarp-layout list)");
  }
  error = loadAndCompare(x.display, x.server, session, wanted.get());
  if (!error.empty()) {
    // The server holds neither keymap: the one it had is put back.
    std::string ignored;
    loadXkbKeymap(x.display, keymapText(current.get()), ignored);
    return refused(error + "the keymap it had is loaded again");
  }
  x.server.setRuleNames(wantedNames);
  if (!writeWholeFile(kept.loaded, keymapText(wanted.get()), error)) return refused(error);
  std::string out = "Activated " + layoutLabel(request) + " on the X server " + x.display + ": " +
                    describeNames(wantedNames) + " (was " + describeNames(names) + "); checked key by key.\n";
  if (listCount(wantedNames.layout) > 1) {
    const std::string group = std::to_string(listCount(wantedNames.layout) - 1);
    if (!setDesktopGroupMarker("x11 " + x.display + " " + group, error)) return refused(error);
    out +=
        (wantedNames.options == names.options
             ? std::string("The layouts switch with the server's own option.\n")
             : "Switch between the layouts with " + std::string(GROUP_SWITCH_KEYS) + " (" + GROUP_SWITCH_OPTION +
                   "); typewarp switches them too: a load to it, /Toggle and the SwitchKey to and fro, /Kill back.\n");
  } else {
    clearDesktopGroupMarker();
  }
  return doneWith(out + "Undo: typewarp-layout deactivate puts back the keymap kept in " + kept.before +
                  ".\nIt lasts until the X server ends; to have it in every session, run typewarp-layout activate " +
                  shellQuoted(layoutLabel(request)) + (request.add ? " --add" : "") + " from ~/.xsessionrc.\n");
}

ActivationResult deactivateOnX11(const ActivationRequest&) {
  Connected x;
  if (!connectToDisplay(x, DEACTIVATE_PURPOSE)) return refused(x.error);
  const KeptFiles kept = keptFilesFor(x.display);
  std::string before;
  std::string namesBefore;
  if (!readWholeFile(kept.before, before)) {
    return refused("nothing to put back on the X server " + x.display + ": no keymap kept in " + kept.before +
                   " (activate has not changed it, or deactivate already put it back)");
  }
  readWholeFile(kept.names, namesBefore);
  XkbSession session;
  XkbKeymapPtr current = x.server.keymap(session.context());
  const bool changed = current && !holdsLoaded(session.context(), current.get(), kept);
  XkbKeymapPtr wanted(xkb_keymap_new_from_string(session.context(), before.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!wanted) return refused("the keymap kept in " + kept.before + " does not compile:\n" + session.problems());
  const std::string error = loadAndCompare(x.display, x.server, session, wanted.get());
  if (!error.empty()) return refused(error);
  const XkbRuleNames names = namesFromText(namesBefore);
  if (!names.rules.empty()) x.server.setRuleNames(names);
  for (const std::string* path : {&kept.before, &kept.names, &kept.loaded}) removeKeptFile(*path);
  clearDesktopGroupMarker();
  return doneWith(std::string(changed ? "The X server's keymap had been changed since activate. " : "") +
                  "Put back the keymap the X server " + x.display + " had before activate (" + describeNames(names) +
                  "); checked key by key.\n");
}
