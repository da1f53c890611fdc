/// Making a layout the keyboard where the user's session types (the X server, sway, GNOME,
/// KDE Plasma, the Linux console), and putting back what was there before: every route says
/// what it changed and how to undo it, or prints exactly what to do where it cannot do it itself.
#pragma once
#include <string>
#include <string_view>

enum class Session { X11, SWAY, GNOME, KDE, CONSOLE };

struct ActivationRequest {
  std::string layout;         // the XKB layout: "typewarp-mine" (installed for the user), "de"
  std::string variant;        // its variant, or empty
  std::string keymapName;     // the console keymap's file name stem (a valid XKB name)
  std::string consoleKeymap;  // the console keymap, for loadkeys
  std::string keymapCommand;  // the command that prints that keymap ("typewarp-layout to-keymap FILE")
  bool add = false;           // beside the current layouts, with a key to switch between them
  bool persist = false;       // the console: kept after a reboot as console-setup keeps keymaps
};

struct ActivationResult {
  bool done = false;
  std::string out;    // what was changed and how to undo it, or the commands to run
  std::string error;  // why it was not done
};

// The session named by --on's word; false for an unknown word.
bool sessionNamed(std::string_view word, Session& session);
// The session's word for --on.
const char* sessionName(Session session);
// The words --on takes, "x11|sway|gnome|kde|console".
std::string sessionNames();
// The session this process runs in, from its environment; why says what told.
Session detectSession(std::string& why);

ActivationResult activateLayout(Session session, const ActivationRequest& request);
// Puts back what activateLayout changed there; request.layout may be empty where the route
// kept what it added.
ActivationResult deactivateLayout(Session session, const ActivationRequest& request);

// A word as a shell reads it back: as it is where nothing in it is special, else in single quotes.
std::string shellQuoted(const std::string& word);
