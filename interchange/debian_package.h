/// A Debian package of one layout, built with dpkg-deb: its XKB symbols (a conffile) in
/// /etc/xkb/symbols, its console keymap where loadkeys finds it by name, and maintainer scripts
/// that add its entry to /etc/xkb/rules/evdev.xml and take it out again, every other line alone.
#pragma once
#include <cstdint>
#include <string>

#include "interchange/xkb_install.h"

// Where the package puts the console keymap: loadkeys searches /usr/share/keymaps and the folders
// below it for a bare name, and console-setup's KMAP= can name the file.
constexpr const char* PACKAGE_KEYMAP_FOLDER = "/usr/share/keymaps/typewarp";

struct LayoutPackage {
  XkbRegistryEntry entry;  // the XKB name (symbols/NAME) and what desktop settings list
  std::string title;       // the layout's own name
  std::string madeFrom;    // the file it was made from, as given
  std::string version;     // a native Debian version
  std::string maintainer;  // "Name <address>"
  std::string symbols;     // the XKB symbols file
  std::string keymap;      // the console keymap
  std::int64_t date = 0;   // the changelog entry's time, seconds since 1970 (UTC)
};

// The package's name for an XKB name: xkb-layout-NAME in lower case, "_" as "-".
std::string layoutPackageName(const std::string& xkbName);
// The file dpkg-deb makes: PACKAGE_VERSION_all.deb.
std::string layoutPackageFile(const LayoutPackage& package);
// A version of a native package: a digit, then letters, digits and . + ~.
bool validPackageVersion(const std::string& version);
// "Name <local@domain>", as Debian's Maintainer field takes it.
bool validMaintainer(const std::string& maintainer);

// The postinst and postrm scripts: they add the entry (replacing one an earlier version added)
// and take it out, in $DPKG_ROOT/etc/xkb/rules/evdev.xml.
std::string packagePostinst(const LayoutPackage& package);
std::string packagePostrm(const LayoutPackage& package);

// Builds the package with dpkg-deb (as any user: the files are root's in it) in a scratch folder
// and writes it whole to folder/layoutPackageFile(); false with error saying why.
bool writeLayoutPackage(const LayoutPackage& package, const std::string& folder, std::string& error);
