// The Linux console: the keymap loaded with loadkeys as root on a virtual terminal (the one
// before kept with dumpkeys), else the two commands that do it; --persist sets KMAP in Debian's
// /etc/default/console-setup, so that setupcon loads it at every boot.
#include "desktop/console_setup.h"
#include "desktop/desktop_files.h"
#include "desktop/routes.h"
#include "platform/external_program.h"
#include "platform/user_session.h"

namespace {

constexpr const char* CONSOLE_SETUP_FILE = "/etc/default/console-setup";
// Where console-setup keeps its keymaps: in /etc, readable before /usr is mounted.
constexpr const char* CONSOLE_KEYMAP_FOLDER = "/etc/console-setup";

// A prefix for the system's files, set by tests and image builders (a system in a folder).
std::string systemPath(const std::string& path) { return environmentValue("TYPEWARP_SYSTEM_ROOT") + path; }

std::string keptPath(const char* name) { return activationStateFolder() + "/" + name; }

// Fills out before checking for failure, so the caller has whatever the program printed either
// way. A program that could not be started and one that exited with a nonzero status get different
// errors. On success the result carries no text, leaving the wording to the caller.
ActivationResult runProgram(const std::vector<std::string>& argv, const std::string& input, std::string& out) {
  const ProgramOutput result = runProgramWithInput(argv, input);
  out = result.out;
  if (!result.ran) return refused("cannot run " + argv[0] + " (kbd): " + result.error);
  if (result.exitStatus != 0) return refused(argv[0] + " failed: " + result.err);
  return doneWith("");
}

// Loads the keymap on the console now, keeping the one before (once) for deactivate.
ActivationResult loadNow(const ActivationRequest& request) {
  const std::string before = keptPath("console.before.map");
  const std::string active = keptPath("console.active.map");
  std::string error;
  std::string dumped;
  // The dump is taken only while no kept file exists. A second activation would otherwise save our
  // own keymap as the one to go back to. deactivateOnConsole() deletes the file after loading it,
  // so the next activation dumps afresh.
  if (!keptFileExists(before)) {
    ActivationResult dump = runProgram({"dumpkeys"}, "", dumped);
    if (!dump.done) return dump;
    if (!writeWholeFile(before, dumped, error)) return refused(error);
  }
  // loadkeys is given a file name, so the keymap has to be on disk before the call.
  if (!writeWholeFile(active, request.consoleKeymap, error)) return refused(error);
  ActivationResult load = runProgram({"loadkeys", active}, "", dumped);
  if (!load.done) return load;
  return doneWith("Loaded " + request.keymapName + " on the console (every virtual terminal: loadkeys " + active +
                  ").\nUndo: typewarp-layout deactivate --on console loads the keymap kept in " + before + ".\n");
}

// Meant for when loading now has been ruled out: it tests only for root, and takes a root process
// to be without a virtual terminal.
std::string whyNotNow() {
  if (!runningAsRoot()) return "not root: the console's keymap is loaded by root";
  return "no virtual terminal here: loadkeys changes the keymap of the Linux console";
}

std::string twoCommands(const ActivationRequest& request) {
  const std::string file = request.keymapName + ".map";
  return request.keymapCommand + " > " + file + "\n" + (runningAsRoot() ? "" : "sudo ") + "loadkeys " + file + "\n";
}

// Works on two files, the keymap and the setting that names it. The keymap is written first, so
// that the setting does not name a file still to be created. KMAP gets the path without the
// systemPath() prefix, as the booted system will see it, while file access here goes through the
// prefix.
ActivationResult persist(const ActivationRequest& request) {
  const std::string config = systemPath(CONSOLE_SETUP_FILE);
  std::string text;
  if (!keptFileExists(config)) {
    return refused(std::string(CONSOLE_SETUP_FILE) +
                   " is not there: console-setup is not installed, so nothing loads a keymap of ours at boot");
  }
  if (!readWholeFile(config, text)) return refused("cannot read " + config);
  const std::string keymap = std::string(CONSOLE_KEYMAP_FOLDER) + "/" + request.keymapName + ".kmap";
  std::string error;
  const std::string previous = editedConsoleKeymap(text);
  // Has to be asked before the write, which creates the file; afterwards a keymap from an earlier
  // run could not be told from a new one, and the cleanup below would delete it.
  const bool keymapWasThere = keptFileExists(systemPath(keymap));
  const bool wrote = writeWholeFile(systemPath(keymap), request.consoleKeymap, error);
  if (!wrote || !writeWholeFile(config, withConsoleKeymap(text, keymap), error)) {
    // A keymap file made for a setting that could not be written is taken away again.
    if (wrote && !keymapWasThere) removeKeptFile(systemPath(keymap));
    return refused(error + (runningAsRoot() ? "" : "\n(the console's settings are root's: run it with sudo)"));
  }
  // The keymap of an earlier setting goes only once the configuration no longer names it.
  // Activating the same name again gives previous equal to keymap, and deleting it then would
  // remove the file just written.
  if (!previous.empty() && previous != keymap) removeKeptFile(systemPath(previous));
  return doneWith("Wrote " + keymap + " and set KMAP=" + keymap + " in " + CONSOLE_SETUP_FILE +
                  " (the line it replaced is kept in a comment above it): setupcon loads it at every boot.\n"
                  "Undo: typewarp-layout deactivate --on console --persist puts the file back as it was.\n");
}

}  // namespace

// The lasting setting comes first, and its failure ends the call before the running console is
// touched. Loading now needs both root and a virtual terminal; otherwise the commands are printed.
ActivationResult activateOnConsole(const ActivationRequest& request) {
  std::string out;
  if (request.persist) {
    ActivationResult kept = persist(request);
    if (!kept.done) return kept;
    out = kept.out;
  }
  if (runningAsRoot() && onVirtualTerminal()) {
    ActivationResult loaded = loadNow(request);
    // Put in front even when loading failed, so the user still learns that the boot setting was
    // written.
    loaded.out = out + loaded.out;
    return loaded;
  }
  ActivationResult printed = refused(whyNotNow() + "; to load it now, run the two commands printed");
  printed.out = out + twoCommands(request);
  // With persist the boot setting has been made, so the call counts as done although the keymap is
  // not loaded yet; error still says why. Without persist nothing was changed, and the result
  // stays a refusal with the commands in out.
  printed.done = request.persist;
  return printed;
}

// Undoes the two halves separately: with persist the boot setting first, then, where possible, the
// keymap on the running console.
ActivationResult deactivateOnConsole(const ActivationRequest& request) {
  std::string out;
  if (request.persist) {
    const std::string config = systemPath(CONSOLE_SETUP_FILE);
    std::string text;
    std::string restored;
    if (!readWholeFile(config, text)) return refused("cannot read " + config);
    // Read from the text before the edit, because the restored text no longer carries our setting.
    const std::string keymap = editedConsoleKeymap(text);
    if (!withoutConsoleKeymap(text, restored)) {
      return refused(std::string(CONSOLE_SETUP_FILE) + " holds no KMAP set by typewarp-layout activate --persist");
    }
    std::string error;
    if (!writeWholeFile(config, restored, error)) return refused(error);
    // Only a file in console-setup's folder whose name starts with "typewarp" is deleted, so a
    // KMAP path pointing elsewhere leaves its file alone. The configuration has been rewritten by
    // then and no longer depends on it.
    if (keymap.starts_with(std::string(CONSOLE_KEYMAP_FOLDER) + "/typewarp")) removeKeptFile(systemPath(keymap));
    out = "Put back " + std::string(CONSOLE_SETUP_FILE) + " as it was before activate --persist, and removed " +
          keymap + ": the next boot loads the console's own keymap.\n";
  }
  const std::string before = keptPath("console.before.map");
  if (runningAsRoot() && onVirtualTerminal() && keptFileExists(before)) {
    std::string ignored;
    ActivationResult load = runProgram({"loadkeys", before}, "", ignored);
    // Returning here leaves the kept keymap in place, so the undo can be tried again.
    if (!load.done) return load;
    removeKeptFile(before);
    removeKeptFile(keptPath("console.active.map"));
    return doneWith(out + "Loaded the console's keymap from before activate (" + before + ").\n");
  }
  if (request.persist) return doneWith(out + "To load the console's own keymap now: sudo setupcon --keyboard-only\n");
  // Reached without persist when the keymap could not be loaded here. Having no kept file is told
  // apart from having one this process cannot load, for which the command is printed.
  if (!keptFileExists(before)) {
    return refused("nothing to put back on the console: no keymap kept in " + before +
                   " (activate has not loaded one, or deactivate already put it back); a keymap loaded by hand "
                   "goes with sudo setupcon --keyboard-only");
  }
  ActivationResult printed = refused(whyNotNow() + "; run the command printed");
  printed.out = "sudo loadkeys " + before + "\n";
  return printed;
}
