/// Installing a layout for the desktop: its XKB symbols under $XDG_CONFIG_HOME/xkb/symbols/ and
/// an entry in $XDG_CONFIG_HOME/xkb/rules/evdev.xml, merged with the user's own entries, so that
/// libxkbregistry lists it; and taking both out again.
#pragma once
#include <string>
#include <vector>

// The user's XKB folder: $XDG_CONFIG_HOME/xkb, else $HOME/.config/xkb. False when neither is set.
bool userXkbFolder(std::string& folder, std::string& error);

// The XKB folder that libxkbcommon and libxkbregistry read for every user: ROOT/etc/xkb (root
// empty or "/" for the running system; another for an image or a test).
std::string systemXkbFolder(const std::string& root);

// The registry file's entry for a layout.
struct XkbRegistryEntry {
  std::string name;              // the layout's XKB name, also the symbols file's name
  std::string shortDescription;  // a short label, UTF-8
  std::string description;       // UTF-8
};

// Merges the entry into the registry text (an empty text starts a new registry); an entry of the
// same name is replaced; removed tells whether one was taken out. Entries written by
// typewarp-layout carry <vendor>typewarp-layout</vendor>; only those are replaced or removed.
// False with a message when the text is not a well-formed registry or lists removeName in an
// entry of someone else.
bool mergeRegistryEntry(const std::string& text, const XkbRegistryEntry* entry, const std::string& removeName,
                        std::string& merged, bool& removed, std::string& error);

// The registry file as install starts it: the three lists, empty.
std::string freshRegistryText();

// The lines of the entry inside a layout list, as a merge writes them (indented, one element a
// line), vendor marking it.
std::string registryEntryLines(const XkbRegistryEntry& entry, const std::string& vendor);

// Writes symbols/NAME and the registry entry under folder, under a lock of the rules folder;
// both files are staged and renamed into place only when both could be written (through a
// symbolic link to its target), and a malformed registry file changes nothing. Refused for a
// NAME of the system's registry, or one that the user's registry lists in an entry of their own.
bool installXkbLayout(const std::string& folder, const XkbRegistryEntry& entry, const std::string& symbols,
                      std::string& error);

// Removes the registry entry and symbols/NAME, only when typewarp-layout wrote them; then the
// registry file when it is again as install starts it, and the folders left empty. When nothing of
// that name is installed, error names it as shown ("DE.KBD (typewarp-de)"), else as name.
bool uninstallXkbLayout(const std::string& folder, const std::string& name, std::string& error,
                        const std::string& shown = "");

// The registry entries under folder that typewarp-layout wrote, in the file's order.
bool listInstalledLayouts(const std::string& folder, std::vector<XkbRegistryEntry>& entries, std::string& error);

// The mark of the entries typewarp-layout writes: their configItem's vendor.
constexpr const char* TYPEWARP_VENDOR = "typewarp-layout";

// The first line of every symbols file typewarp-layout writes holds this.
constexpr const char* TYPEWARP_SYMBOLS_SIGN = ", a Typewarp layout, written by typewarp-layout";
