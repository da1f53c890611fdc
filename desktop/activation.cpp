/*
 * Maps the user's session to a pair of route functions and runs activation or deactivation through
 * that pair. The session comes from a word looked up in the route table or from the environment,
 * and the same table supplies the words and the functions. The rest is shared ground for the
 * routes: building results, quoting shell words, editing paired layout and variant lists, and
 * writing or clearing the group marker. Deactivation also tidies up state folders that have become
 * empty.
 */
#include "desktop/activation.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/desktop_files.h"
#include "desktop/routes.h"
#include "platform/file_io.h"
#include "platform/user_session.h"

namespace {

struct Route {
  Session session;
  const char* name;
  ActivationResult (*activate)(const ActivationRequest&);
  ActivationResult (*deactivate)(const ActivationRequest&);
};

// Lookups go by session or by name, so the order matters in two places: sessionNames() lists the
// words in it, and the first row is what routeOf() falls back on.
constexpr Route ROUTES[] = {
    {Session::X11, "x11", activateOnX11, deactivateOnX11},
    {Session::SWAY, "sway", activateOnSway, deactivateOnSway},
    {Session::GNOME, "gnome", activateOnGnome, deactivateOnGnome},
    {Session::KDE, "kde", activateOnKde, deactivateOnKde},
    {Session::CONSOLE, "console", activateOnConsole, deactivateOnConsole},
};

const Route& routeOf(Session session) {
  for (const Route& route : ROUTES) {
    if (route.session == session) return route;
  }
  return ROUTES[0];
}

// Colons around both strings make only whole entries match: "ubuntu:GNOME" becomes
// ":ubuntu:GNOME:" and holds ":GNOME:", while "GNOME-Classic" alone does not match. Case counts.
bool desktopNamed(const std::string& desktops, std::string_view name) {
  return (":" + desktops + ":").find(":" + std::string(name) + ":") != std::string::npos;
}

}  // namespace

ActivationResult refused(std::string error) { return {false, "", std::move(error)}; }
ActivationResult doneWith(std::string out) { return {true, std::move(out), ""}; }

// An unset variable and an empty one both give "", so callers test only for emptiness.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An empty word is quoted too, as '', because unquoted it would vanish from the command line.
std::string shellQuoted(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-./+:,=@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting reopened: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string layoutLabel(const ActivationRequest& request) {
  return request.variant.empty() ? request.layout : request.layout + "(" + request.variant + ")";
}

namespace {

// Empty items are kept because position pairs a variant with its layout: ",nodeadkeys" gives ""
// and "nodeadkeys". An empty list gives no items.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  for (std::size_t start = 0; !list.empty() && start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::string joinList(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) list += (i > 0 ? "," : "") + items[i];
  return list;
}

}  // namespace

// Both vectors must stay equally long, since the other methods index them together; missing
// variants become empty and surplus ones are dropped.
LayoutList LayoutList::read(const std::string& layouts, const std::string& variants) {
  LayoutList list{splitList(layouts), splitList(variants)};
  list.variants.resize(list.layouts.size());
  return list;
}

std::string LayoutList::layoutText() const { return joinList(layouts); }
std::string LayoutList::variantText() const { return joinList(variants); }

bool LayoutList::remove(const std::string& layout, const std::string& variant) {
  bool removed = false;
  // Walking from the end keeps the indexes still to be visited valid after an erase, so duplicates
  // go as well.
  for (std::size_t i = layouts.size(); i-- > 0;) {
    if (layouts[i] != layout || variants[i] != variant) continue;
    layouts.erase(layouts.begin() + static_cast<long>(i));
    variants.erase(variants.begin() + static_cast<long>(i));
    removed = true;
  }
  return removed;
}

// Removing the pair first prevents duplicates, and the insert position is taken from the shortened
// list. With "us,de", placing "de" gives "de,us" without add.
void LayoutList::place(const std::string& layout, const std::string& variant, bool add) {
  remove(layout, variant);
  const long at = add ? static_cast<long>(layouts.size()) : 0;
  layouts.insert(layouts.begin() + at, layout);
  variants.insert(variants.begin() + at, variant);
}

bool setDesktopGroupMarker(const std::string& words, std::string& error) {
  return writeWholeFile(desktopGroupMarkerPath(), words + "\n", error);
}

void clearDesktopGroupMarker() { removeKeptFile(desktopGroupMarkerPath()); }

// For an unknown word, session keeps its value.
bool sessionNamed(std::string_view word, Session& session) {
  for (const Route& route : ROUTES) {
    if (word == route.name) {
      session = route.session;
      return true;
    }
  }
  return false;
}

const char* sessionName(Session session) { return routeOf(session).name; }

std::string sessionNames() {
  std::string names;
  for (const Route& route : ROUTES) names += (names.empty() ? "" : "|") + std::string(route.name);
  return names;
}

Session detectSession(std::string& why) {
  const std::string desktops = environmentValue("XDG_CURRENT_DESKTOP");
  // The desktops that keep the keyboard in their own settings come first: on X11 they would put
  // back their own keymap over one loaded behind their back.
  if (desktopNamed(desktops, "GNOME")) {
    why = "XDG_CURRENT_DESKTOP names GNOME";
    return Session::GNOME;
  }
  if (desktopNamed(desktops, "KDE")) {
    why = "XDG_CURRENT_DESKTOP names KDE";
    return Session::KDE;
  }
  if (!environmentValue("SWAYSOCK").empty()) {
    why = "SWAYSOCK is set";
    return Session::SWAY;
  }
  // DISPLAY can also be set inside a Wayland session, by Xwayland, so it means X11 only when
  // WAYLAND_DISPLAY is empty.
  if (!environmentValue("DISPLAY").empty() && environmentValue("WAYLAND_DISPLAY").empty()) {
    why = "DISPLAY is set and WAYLAND_DISPLAY is not";
    return Session::X11;
  }
  why = "no desktop session is named in the environment";
  return Session::CONSOLE;
}

ActivationResult activateLayout(Session session, const ActivationRequest& request) {
  return routeOf(session).activate(request);
}

ActivationResult deactivateLayout(Session session, const ActivationRequest& request) {
  ActivationResult result = routeOf(session).deactivate(request);
  // The folders of what activation kept, ours by name, go once nothing is left in them.
  for (const std::string& folder : {activationStateFolder(), residentStateFolderPath()}) removeEmptyFolder(folder);
  return result;
}
