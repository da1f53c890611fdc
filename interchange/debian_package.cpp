#include "interchange/debian_package.h"

#include <cctype>
#include <ctime>
#include <utility>
#include <vector>

#include "interchange/file_io.h"
#include "platform/external_program.h"

namespace {

constexpr const char* PACKAGE_PREFIX = "xkb-layout-";
// The /etc/ at the start matters: md5sums leaves out paths that begin so, and the symbols file is
// named in conffiles instead.
constexpr const char* SYMBOLS_FOLDER = "/etc/xkb/symbols";
constexpr unsigned FILE_MODE = 0644;
constexpr unsigned SCRIPT_MODE = 0755;
constexpr std::size_t DESCRIPTION_WIDTH = 72;
constexpr std::size_t KIB = 1024;
constexpr std::size_t DEB_MAX_BYTES = 64 * 1024 * 1024;
constexpr int TM_YEAR_BASE = 1900;

// What both maintainer scripts begin with: where the registry is, its fresh form, and taking
// this package's entry out of a copy of it.
constexpr const char* SCRIPT_HEAD = R"SCRIPT(#!/bin/sh
# @PACKAGE@ @SCRIPT@, written by typewarp-layout: @PURPOSE@
# Only this package's entry in /etc/xkb/rules/evdev.xml, between two comments naming the
# package, is added or taken out; every other line of the file stays as it is.
set -e

registry="$DPKG_ROOT/etc/xkb/rules/evdev.xml"
base="$registry.@PACKAGE@.base"
new="$registry.@PACKAGE@.new"
trap 'rm -f "$base" "$new"' EXIT

# The registry as it is made where there is none.
fresh() {
  cat <<'END_OF_REGISTRY'
@FRESH@END_OF_REGISTRY
}

# The file $1 without this package's entry; a layout list left empty is written as one element,
# as it was before the entry opened it.
without_entry() {
  sed -e '/^ *<!-- @PACKAGE@ -->$/,/^ *<!-- end of @PACKAGE@ -->$/d' "$1" |
    sed -e '/^ *<layoutList> *$/{N;s/^\( *\)<layoutList> *\n *<\/layoutList> *$/\1<layoutList\/>/;}'
}

# Takes the lock install --system takes too, on the registry's folder, until the script ends.
lock() {
  exec 9<"${registry%/*}"
  flock 9
}

# Puts $new in place of the registry, with the mode the registry had.
commit() {
  if [ -e "$registry" ]; then chmod --reference="$registry" "$new"; else chmod 644 "$new"; fi
  mv -f "$new" "$registry"
}
)SCRIPT";

constexpr const char* POSTINST_BODY = R"SCRIPT(
# The entry, between the comments that find it again.
entry() {
  cat <<'END_OF_ENTRY'
    <!-- @PACKAGE@ -->
@ENTRY@    <!-- end of @PACKAGE@ -->
END_OF_ENTRY
}

# The file $1 with the entry before the first line that closes a layout list (a list written as
# one element is opened for it); fails when there is neither.
with_entry() {
  at=$(grep -n -m 1 '^ *</layoutList> *$' "$1" | cut -d: -f1)
  if [ -n "$at" ]; then
    head -n "$((at - 1))" "$1"
    entry
    tail -n "+$at" "$1"
    return 0
  fi
  at=$(grep -n -m 1 '^ *<layoutList/> *$' "$1" | cut -d: -f1)
  [ -n "$at" ] || return 1
  head -n "$((at - 1))" "$1"
  echo "  <layoutList>"
  entry
  echo "  </layoutList>"
  tail -n "+$((at + 1))" "$1"
}

# Every action lists the layout once: an entry an earlier version added is replaced.
mkdir -p -m 755 "${registry%/*}"
lock
if [ -e "$registry" ]; then without_entry "$registry" >"$base"; else fresh >"$base"; fi
if ! with_entry "$base" >"$new"; then
  echo "@PACKAGE@: $registry has no line </layoutList> or <layoutList/> to list @NAME@ before;" >&2
  echo "@PACKAGE@: the file was left as it is" >&2
  exit 1
fi
commit
)SCRIPT";

// On an upgrade dpkg calls this script with an action outside the list, and it leaves the entry
// for the postinst to replace. If taking the entry out leaves exactly the fresh text, the registry
// is deleted rather than kept as an empty shell. If it changes nothing, the file isn't rewritten.
constexpr const char* POSTRM_BODY = R"SCRIPT(
case "$1" in
  remove | purge | abort-install | disappear) ;;
  *) exit 0 ;;
esac
[ -e "$registry" ] || exit 0
lock
without_entry "$registry" >"$new"
if fresh | cmp -s - "$new"; then
  # Nothing is left in it: the registry goes, and the folder the postinst made when empty.
  rm -f "$new" "$registry"
  rmdir --ignore-fail-on-non-empty "${registry%/*}"
elif ! cmp -s "$new" "$registry"; then
  commit
fi
)SCRIPT";

// The text with each @KEY@ replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // The pairs are worked through in order, so a later key is also replaced inside the values put
  // in by earlier ones, while the last value is never searched for other keys. The order of the
  // list is therefore part of its meaning.
  for (const auto& [key, value] : values) {
    // The search goes on after the inserted value, so a value that contains its own key can't make
    // the loop run for ever.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Text from the user for a field of one line: control characters become spaces.
std::string oneLine(std::string text) {
  for (char& c : text) {
    // Bytes from 0x80 up are left alone, which keeps UTF-8 characters whole.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

std::string script(const LayoutPackage& package, const char* name, const char* purpose, const char* body) {
  // The entry's texts come from the user: one line each, filled in last, so that nothing in them
  // is read as a mark or ends the script's here-document.
  XkbRegistryEntry entry = package.entry;
  entry.shortDescription = oneLine(entry.shortDescription);
  entry.description = oneLine(entry.description);
  // Both scripts take this name from the same function; the comments the postinst writes around
  // the entry and the pattern the postrm deletes by have to agree to the letter.
  const std::string packageName = layoutPackageName(entry.name);
  return filled(std::string(SCRIPT_HEAD) + body, {{"@SCRIPT@", name},
                                                  {"@PURPOSE@", purpose},
                                                  {"@FRESH@", freshRegistryText()},
                                                  {"@PACKAGE@", packageName},
                                                  {"@NAME@", entry.name},
                                                  {"@ENTRY@", registryEntryLines(entry, packageName)}});
}

// An extended description: words wrapped to lines of DESCRIPTION_WIDTH, each after a space.
std::string descriptionLines(const std::string& text) {
  std::string lines;
  std::string line;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t space = text.find(' ', from);
    const std::string word = text.substr(from, space == std::string::npos ? std::string::npos : space - from);
    from = space == std::string::npos ? text.size() : space + 1;
    // Runs of spaces give empty words. Skipping them keeps a blank line out of the control file,
    // where it would end the package's paragraph.
    if (word.empty()) continue;
    // The width is counted in bytes and without the leading space. A line of 66 bytes takes a word
    // of 5 (66 + 1 + 5 = 72) but not one of 6. A word longer than the width gets a line of its
    // own, uncut.
    if (!line.empty() && line.size() + 1 + word.size() > DESCRIPTION_WIDTH) {
      lines += " " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return lines + (line.empty() ? "" : " " + line + "\n");
}

std::string symbolsPath(const LayoutPackage& package) { return std::string(SYMBOLS_FOLDER) + "/" + package.entry.name; }
std::string keymapPath(const LayoutPackage& package) {
  return std::string(PACKAGE_KEYMAP_FOLDER) + "/" + package.entry.name + ".map";
}
std::string docFolder(const LayoutPackage& package) {
  return "/usr/share/doc/" + layoutPackageName(package.entry.name);
}

std::string control(const LayoutPackage& package, std::size_t installedKib) {
  const std::string what =
      "The keyboard layout \"" + oneLine(package.title) + "\", made with typewarp-layout: its XKB symbols (" +
      symbolsPath(package) +
      "), listed in /etc/xkb/rules/evdev.xml so that the desktop's keyboard settings offer it as \"" +
      oneLine(package.entry.description) + "\", and a console keymap for loadkeys (" + keymapPath(package) +
      ": loadkeys " + package.entry.name + ").";
  // Version and maintainer go in as they are, without oneLine, so they must already be single
  // lines; validPackageVersion and validMaintainer check that but aren't called here.
  return "Package: " + layoutPackageName(package.entry.name) + "\nVersion: " + package.version +
         "\nArchitecture: all\nMulti-Arch: foreign\nMaintainer: " + package.maintainer +
         "\nInstalled-Size: " + std::to_string(installedKib) +
         "\nEnhances: xkb-data\nSection: x11\nPriority: optional\n"
         "Description: keyboard layout for the desktop (XKB) and the console\n" +
         descriptionLines(what);
}

// A time as Debian's changelog writes it (RFC 5322, in UTC).
std::string changelogDate(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  char text[64];
  // The time is read as UTC, which is why +0000 can be fixed text: 0 seconds gives "Thu, 01 Jan
  // 1970 00:00:00 +0000" in the C locale. The day and month names follow the program's locale.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&time));
  return text;
}

std::string changelog(const LayoutPackage& package) {
  return layoutPackageName(package.entry.name) + " (" + package.version +
         ") unstable; urgency=medium\n\n  * The layout \"" + oneLine(package.title) +
         "\", made by typewarp-layout package from " + oneLine(package.madeFrom) + ".\n\n -- " + package.maintainer +
         "  " + changelogDate(package.date) + "\n";
}

std::string copyright(const LayoutPackage& package) {
  const std::time_t time = static_cast<std::time_t>(package.date);
  // tm_year counts from 1900, so 124 stands for 2024.
  const int year = std::gmtime(&time)->tm_year + TM_YEAR_BASE;
  return layoutPackageName(package.entry.name) + ": the keyboard layout \"" + oneLine(package.title) +
         "\", made with typewarp-layout from " + oneLine(package.madeFrom) + ".\n\nCopyright " + std::to_string(year) +
         " " + package.maintainer +
         "\n\nThe layout's XKB symbols and console keymap are made from the layout file alone; their\n"
         "terms of use are those of that file, as its maintainer gives them.\n";
}

// A file of the package: its path in the installed system, its bytes and its mode.
struct PackageFile {
  std::string path;
  std::string bytes;
  unsigned mode = FILE_MODE;
};

bool ranCleanly(const ProgramOutput& run, const std::string& what, std::string& error) {
  if (run.ran && run.exitStatus == 0) return true;
  // A program that didn't run has only the runner's own error to show; one that failed has what it
  // printed, its error output first.
  error = "cannot " + what + ": " + (run.ran ? run.err + run.out : run.error);
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return false;
}

bool gzipped(const std::string& text, std::string& bytes, std::string& error) {
  // With -n gzip stores no name or time, so equal text isn't made to differ by the moment of
  // packing.
  const ProgramOutput run = runProgramWithInput({"gzip", "-9n"}, text);
  bytes = run.out;
  return ranCleanly(run, "compress the changelog with gzip", error);
}

// The md5sums control file: one line per file but the conffiles, which dpkg sums itself.
bool md5sums(const std::vector<PackageFile>& files, std::string& text, std::string& error) {
  constexpr std::size_t MD5_HEX = 32;
  for (const PackageFile& file : files) {
    if (file.path.rfind("/etc/", 0) == 0) continue;
    const ProgramOutput run = runProgramWithInput({"md5sum"}, file.bytes);
    if (!ranCleanly(run, "sum " + file.path + " with md5sum", error)) return false;
    // md5sum prints the 32 hex digits and then a name for its standard input; only the digits are
    // kept. The path loses its leading slash, as dpkg's list gives paths relative to the root.
    text += run.out.substr(0, MD5_HEX) + "  " + file.path.substr(1) + "\n";
  }
  return true;
}

// What dpkg counts as the installed size: each file in whole KiB, each folder one.
std::size_t installedKib(const std::vector<PackageFile>& files) {
  std::vector<std::string> folders;
  std::size_t kib = 0;
  for (const PackageFile& file : files) {
    // Rounds up: 1 and 1024 bytes count as 1 KiB, 1025 as 2, an empty file as 0.
    kib += (file.bytes.size() + KIB - 1) / KIB;
    // Climbs from the file to the top, stopping before the root itself. /etc/xkb/symbols/x yields
    // /etc/xkb/symbols, /etc/xkb and /etc, and a folder shared by several files is counted once.
    for (std::size_t slash = file.path.rfind('/'); slash != 0 && slash != std::string::npos;
         slash = file.path.rfind('/', slash - 1)) {
      const std::string folder = file.path.substr(0, slash);
      bool known = false;
      for (const std::string& seen : folders) known = known || seen == folder;
      if (!known) folders.push_back(folder);
    }
  }
  return kib + folders.size();
}

bool writeTree(const std::string& root, const std::vector<PackageFile>& files, std::string& error) {
  for (const PackageFile& file : files) {
    const std::string path = root + file.path;
    if (!makeFolders(path.substr(0, path.rfind('/')), error) || !replaceFile(path, file.bytes, error) ||
        !setFileMode(path, file.mode, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string layoutPackageName(const std::string& xkbName) {
  std::string name = PACKAGE_PREFIX;
  // Debian package names allow neither capitals nor underscores: My_Layout becomes
  // xkb-layout-my-layout. The underscores in the package's file name are thus free to separate
  // name, version and architecture.
  for (const char c : xkbName) name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string layoutPackageFile(const LayoutPackage& package) {
  return layoutPackageName(package.entry.name) + "_" + package.version + "_all.deb";
}

bool validPackageVersion(const std::string& version) {
  if (version.empty() || !std::isdigit(static_cast<unsigned char>(version[0]))) return false;
  for (const char c : version) {
    // A hyphen is refused because Debian reads what follows it as a package revision, and a colon
    // because it marks an epoch. 1.2~rc1 passes; v1 and 1.0-1 don't.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '~') return false;
  }
  return true;
}

bool validMaintainer(const std::string& maintainer) {
  const std::size_t open = maintainer.find(" <");
  // Searching from the bracket on keeps an @ in the name from being taken for the one in the
  // address.
  const std::size_t at = maintainer.find('@', open == std::string::npos ? 0 : open);
  // An empty text has no " <" and is refused by the second test, before back() would need a last
  // character.
  if (open == 0 || open == std::string::npos || at == std::string::npos || maintainer.back() != '>') return false;
  const std::string name = maintainer.substr(0, open);
  const std::string address = maintainer.substr(open + 2, maintainer.size() - open - 3);
  for (const char c : name + address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',') return false;
  }
  // Asks for at least one character between < and @, and at least one between @ and the closing >.
  return address.find(' ') == std::string::npos && at > open + 2 && at + 2 < maintainer.size();
}

std::string packagePostinst(const LayoutPackage& package) {
  return script(package, "postinst", "lists the layout for the desktop's keyboard settings.", POSTINST_BODY);
}

std::string packagePostrm(const LayoutPackage& package) {
  return script(package, "postrm", "takes the layout out of the desktop's list again.", POSTRM_BODY);
}

bool writeLayoutPackage(const LayoutPackage& package, const std::string& folder, std::string& error) {
  std::string changelogBytes;
  if (!gzipped(changelog(package), changelogBytes, error)) return false;
  std::vector<PackageFile> files = {{symbolsPath(package), package.symbols},
                                    {keymapPath(package), package.keymap},
                                    {docFolder(package) + "/copyright", copyright(package)},
                                    {docFolder(package) + "/changelog.gz", changelogBytes}};
  std::string sums;
  // The sums and the installed size are taken while files holds only what gets installed; the
  // control files are added afterwards and must not be counted.
  if (!md5sums(files, sums, error)) return false;
  // conffiles names the symbols file alone. Another file placed under /etc would be left out by
  // md5sums and would need its own line here.
  const std::vector<PackageFile> controlFiles = {{"/DEBIAN/control", control(package, installedKib(files))},
                                                 {"/DEBIAN/conffiles", symbolsPath(package) + "\n"},
                                                 {"/DEBIAN/md5sums", sums},
                                                 {"/DEBIAN/postinst", packagePostinst(package), SCRIPT_MODE},
                                                 {"/DEBIAN/postrm", packagePostrm(package), SCRIPT_MODE}};
  files.insert(files.end(), controlFiles.begin(), controlFiles.end());

  ScratchFolder scratch;
  if (scratch.path().empty()) {
    error = scratch.error();
    return false;
  }
  shareNewFiles();
  const std::string root = scratch.path() + "/root";
  // The package is built beside the tree, not in it, so it can't become part of its own contents.
  const std::string built = scratch.path() + "/" + layoutPackageFile(package);
  if (!makeFolders(root, error) || !writeTree(root, files, error)) return false;
  // --root-owner-group records root as the owner of the files, whoever runs the build.
  const ProgramOutput run = runProgramWithInput({"dpkg-deb", "--root-owner-group", "--build", root, built}, "");
  if (!ranCleanly(run, "build the package with dpkg-deb", error)) return false;
  std::string deb;
  // The target folder is touched only after the build has succeeded and the result has been read
  // back, so an earlier failure leaves a package already there as it was.
  return readTextFile(built, DEB_MAX_BYTES, deb, error) &&
         replaceFile(folder + "/" + layoutPackageFile(package), deb, error);
}
