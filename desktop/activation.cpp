#include "desktop/activation.h"

#include <cstdlib>

#include "desktop/desktop_files.h"
#include "desktop/routes.h"

namespace {

struct Route {
  Session session;
  const char* name;
  ActivationResult (*activate)(const ActivationRequest&);
  ActivationResult (*deactivate)(const ActivationRequest&);
};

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

bool desktopNamed(const std::string& desktops, std::string_view name) {
  return (":" + desktops + ":").find(":" + std::string(name) + ":") != std::string::npos;
}

}  // namespace

ActivationResult refused(std::string error) { return {false, "", std::move(error)}; }
ActivationResult doneWith(std::string out) { return {true, std::move(out), ""}; }

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string layoutLabel(const ActivationRequest& request) {
  return request.variant.empty() ? request.layout : request.layout + "(" + request.variant + ")";
}

bool setDesktopGroupMarker(const std::string& words, std::string& error) {
  return writeWholeFile(desktopGroupMarkerPath(), words + "\n", error);
}

void clearDesktopGroupMarker() { removeKeptFile(desktopGroupMarkerPath()); }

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
  return routeOf(session).deactivate(request);
}
