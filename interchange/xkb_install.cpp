#include "interchange/xkb_install.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "interchange/file_io.h"
#include "interchange/xkb_export.h"
#include "interchange/xkb_registry.h"
#include "platform/staged_file.h"

namespace {

constexpr std::size_t REGISTRY_MAX_BYTES = 16 * 1024 * 1024;
constexpr const char* REGISTRY_ROOT = "xkbConfigRegistry";
// The lists the registry's root holds, in this order.
constexpr const char* REGISTRY_LISTS[] = {"modelList", "layoutList", "optionList"};
constexpr const char* NEW_REGISTRY =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE xkbConfigRegistry SYSTEM \"xkb.dtd\">\n"
    "<xkbConfigRegistry version=\"1.1\">\n"
    "  <modelList/>\n"
    "  <layoutList/>\n"
    "  <optionList/>\n"
    "</xkbConfigRegistry>\n";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

xmlNode* child(xmlNode* parent, const char* name) {
  for (xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (named(node, name)) return node;
  }
  return nullptr;
}

// The text of a layout's configItem/field ("name", "vendor", "description").
std::string itemText(xmlNode* layout, const char* field) {
  xmlNode* item = child(layout, "configItem");
  xmlNode* node = item ? child(item, field) : nullptr;
  if (node == nullptr) return "";
  xmlChar* text = xmlNodeGetContent(node);
  std::string value = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return value;
}

// Entries that typewarp-layout wrote carry its name as their vendor.
bool writtenByUs(xmlNode* layout) { return itemText(layout, "vendor") == TYPEWARP_VENDOR; }

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The root's lists, added where missing so that the file keeps to the registry's form.
xmlNode* layoutList(xmlNode* root) {
  xmlNode* previous = nullptr;
  xmlNode* layouts = nullptr;
  for (const char* list : REGISTRY_LISTS) {
    xmlNode* node = child(root, list);
    if (node == nullptr) {
      node = xmlNewNode(nullptr, x(list));
      if (previous != nullptr) {
        xmlAddNextSibling(previous, node);
      } else if (root->children != nullptr) {
        xmlAddPrevSibling(root->children, node);
      } else {
        xmlAddChild(root, node);
      }
    }
    if (std::strcmp(list, "layoutList") == 0) layouts = node;
    previous = node;
  }
  return layouts;
}

xmlNode* blank(const char* text) { return xmlNewText(x(text)); }

bool isBlank(const xmlNode* node) { return node != nullptr && node->type == XML_TEXT_NODE && xmlIsBlankNode(node); }

// Adds the entry at the end of the list, with vendor as its configItem's vendor.
void addEntry(xmlNode* layouts, const XkbRegistryEntry& entry, const std::string& vendor) {
  xmlNode* layout = xmlNewNode(nullptr, x("layout"));
  xmlAddChild(layout, blank("\n      "));
  xmlNode* item = xmlNewChild(layout, nullptr, x("configItem"), nullptr);
  xmlAddChild(layout, blank("\n    "));
  const std::pair<const char*, const std::string*> fields[] = {{"name", &entry.name},
                                                               {"shortDescription", &entry.shortDescription},
                                                               {"description", &entry.description},
                                                               {"vendor", &vendor}};
  for (const auto& [tag, value] : fields) {
    xmlAddChild(item, blank("\n        "));
    xmlNewTextChild(item, nullptr, x(tag), x(value->c_str()));
  }
  xmlAddChild(item, blank("\n      "));
  xmlAddChild(layouts, layout);
}

// Indents the list's entries as the system's registry does, whatever was there before; a
// comment keeps a line of its own, as the entries a package adds are marked by comments.
void indentList(xmlNode* list) {
  for (xmlNode* node = list->children; node != nullptr;) {
    xmlNode* next = node->next;
    if (isBlank(node)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
  if (list->children == nullptr) return;
  for (xmlNode* node = list->children; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE || node->type == XML_COMMENT_NODE) xmlAddPrevSibling(node, blank("\n    "));
  }
  xmlAddChild(list, blank("\n  "));
}

// The layouts of that name: whether any is there, and whether one was not written by us.
void findEntries(xmlNode* layouts, const std::string& name, bool& listed, bool& foreign) {
  listed = foreign = false;
  for (xmlNode* node = layouts->children; node != nullptr; node = node->next) {
    if (!named(node, "layout") || itemText(node, "name") != name) continue;
    listed = true;
    foreign = foreign || !writtenByUs(node);
  }
}

// Removes the layouts of that name (all written by us).
void removeEntries(xmlNode* layouts, const std::string& name) {
  for (xmlNode* node = layouts->children; node != nullptr;) {
    xmlNode* next = node->next;
    if (named(node, "layout") && itemText(node, "name") == name) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
}

// Keeps the first of libxml2's messages about a document, with its line.
void keepFirstProblem(void* data, xmlErrorPtr problem) {
  auto* first = static_cast<std::string*>(data);
  if (!first->empty() || problem == nullptr || problem->message == nullptr) return;
  std::string message = problem->message;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  *first = "line " + std::to_string(problem->line) + ": " + message;
}

// The registry document of text (an empty text is a new registry); null with error when the text
// is not a well-formed registry.
DocPtr parseRegistry(const std::string& text, std::string& error) {
  const std::string& source = text.empty() ? std::string(NEW_REGISTRY) : text;
  // No network, no external DTD or entities: the file is read as it stands.
  std::string firstProblem;
  xmlSetStructuredErrorFunc(&firstProblem, keepFirstProblem);
  DocPtr doc(xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (!doc) {
    error = "is not well-formed XML" + (firstProblem.empty() ? "" : " (" + firstProblem + ")");
    return doc;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !named(root, REGISTRY_ROOT)) {
    error = std::string("is not an XKB registry (its root element is not ") + REGISTRY_ROOT + ")";
    doc.reset();
  }
  return doc;
}

// The registry text with the entry merged in (vendor marking it), or with removeName taken out.
bool mergeEntry(const std::string& text, const XkbRegistryEntry* entry, const std::string& vendor,
                const std::string& removeName, std::string& merged, bool& removed, std::string& error) {
  DocPtr doc = parseRegistry(text, error);
  if (!doc) return false;
  xmlNode* layouts = layoutList(xmlDocGetRootElement(doc.get()));
  bool foreign = false;
  findEntries(layouts, removeName, removed, foreign);
  if (foreign) {
    error = "lists " + removeName + " in an entry that typewarp-layout did not write";
    return false;
  }
  removeEntries(layouts, removeName);
  if (entry != nullptr) addEntry(layouts, *entry, vendor);
  indentList(layouts);
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
  if (out == nullptr) {
    error = "could not be written out";
    return false;
  }
  merged.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
  xmlFree(out);
  return true;
}

// Whether the registry file now lists the entry as written by us: read back from the disk and
// looked up in the document, once per install (libxkbregistry's own parse grows with the square
// of the entries).
bool registryFileHasEntry(const std::string& path, const std::string& name) {
  std::string text;
  std::string error;
  if (!readTextFile(path, REGISTRY_MAX_BYTES, text, error)) return false;
  DocPtr doc = parseRegistry(text, error);
  xmlNode* layouts = doc ? child(xmlDocGetRootElement(doc.get()), "layoutList") : nullptr;
  if (layouts == nullptr) return false;
  for (xmlNode* node = layouts->children; node != nullptr; node = node->next) {
    if (named(node, "layout") && itemText(node, "name") == name && writtenByUs(node)) return true;
  }
  return false;
}

std::string registryPath(const std::string& folder) { return folder + "/rules/evdev.xml"; }
std::string symbolsPath(const std::string& folder, const std::string& name) { return folder + "/symbols/" + name; }

// The user's registry text, empty when there is none yet.
bool readRegistry(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  if (pathMissing(path)) return true;
  return readTextFile(path, REGISTRY_MAX_BYTES, text, error);
}

// Whether the registry text is the one install starts from, with no entry left in it.
bool isFreshRegistry(const std::string& text) { return text == freshRegistryText(); }

// Where install had to make folders above the XKB folder (an image's DIR/etc, a fresh home's
// .config), it says how many in this file, so that the last uninstall removes them and no other.
constexpr const char* MADE_FOLDERS_RECORD = ".typewarp-made-folders";
constexpr std::size_t RECORD_MAX_BYTES = 16;

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// How many of the folders above folder are not there yet (an install makes them).
std::size_t missingFoldersAbove(const std::string& folder) {
  std::size_t missing = 0;
  for (std::string above = parentOf(folder); !above.empty() && !isFolder(above); above = parentOf(above)) ++missing;
  return missing;
}

// Adds the folders made above folder to its record (a later install makes none).
bool recordFoldersMade(const std::string& folder, std::size_t made, std::string& error) {
  return made == 0 || replaceFile(folder + "/" + MADE_FOLDERS_RECORD, std::to_string(made) + "\n", error);
}

// Removes folder when nothing but the record is left in it, then the folders the record says
// install made above it, each only while empty.
void removeFolderAndMadeAbove(const std::string& folder) {
  const std::string record = folder + "/" + MADE_FOLDERS_RECORD;
  std::string text;
  std::string error;
  const bool recorded = readTextFile(record, RECORD_MAX_BYTES, text, error) && removeFile(record, error);
  removeEmptyFolder(folder);
  if (isFolder(folder)) {
    // Something else is still there: the record stays for the uninstall that empties it.
    if (recorded) replaceFile(record, text, error);
    return;
  }
  const std::size_t made = recorded ? std::strtoul(text.c_str(), nullptr, 10) : 0;
  std::string above = folder;
  for (std::size_t level = 0; level < made && isFolder(parentOf(above)); ++level) {
    above = parentOf(above);
    removeEmptyFolder(above);
    if (isFolder(above)) return;
  }
}

// After an uninstall: the registry file when install's fresh one is all that is left, then
// the folders install made, each only when empty.
bool removeWhatIsEmpty(const std::string& folder, const std::string& registryText, std::string& error) {
  if (isFreshRegistry(registryText) && !removeFile(registryPath(folder), error)) return false;
  for (const std::string& path : {folder + "/symbols", folder + "/rules"}) removeEmptyFolder(path);
  removeFolderAndMadeAbove(folder);
  return true;
}

bool isTypewarpSymbols(const std::string& path) {
  std::string text;
  std::string error;
  if (!readTextFile(path, REGISTRY_MAX_BYTES, text, error)) return false;
  return text.substr(0, text.find('\n')).find(TYPEWARP_SYMBOLS_SIGN) != std::string::npos;
}

// Locks the rules folder, in which the registry is read, merged and written; with make, makes it
// first (madeAbove: how many folders above the XKB folder that took), else a missing one is left
// unlocked. The last uninstall removes the folders while others wait for the lock: they make them
// (or find them missing) again.
bool lockRules(const std::string& folder, bool make, FolderLock& lock, std::size_t& madeAbove, std::string& error) {
  constexpr int LOCK_ATTEMPTS = 16;
  const std::string rules = folder + "/rules";
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    madeAbove = make ? missingFoldersAbove(folder) : 0;
    if (make && !makeFolders(rules, error)) return false;
    if (!make && pathMissing(rules)) return true;
    bool stale = false;
    if (lock.lock(rules, stale)) return true;
    if (!stale) {
      error = "cannot lock " + rules + ": " + std::strerror(errno);
      return false;
    }
  }
  error = "cannot lock " + rules + ": it was removed each time it was made";
  return false;
}

}  // namespace

bool userXkbFolder(std::string& folder, std::string& error) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config != nullptr && config[0] == '/') {
    folder = std::string(config) + "/xkb";
  } else if (home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.config/xkb";
  } else {
    error = "neither XDG_CONFIG_HOME nor HOME names a folder";
    return false;
  }
  return true;
}

std::string systemXkbFolder(const std::string& root) {
  std::string folder = root;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/etc/xkb";
}

bool mergeRegistryEntry(const std::string& text, const XkbRegistryEntry* entry, const std::string& removeName,
                        std::string& merged, bool& removed, std::string& error) {
  return mergeEntry(text, entry, TYPEWARP_VENDOR, removeName, merged, removed, error);
}

std::string freshRegistryText() {
  std::string fresh;
  std::string error;
  bool removed = false;
  mergeRegistryEntry("", nullptr, "", fresh, removed, error);
  return fresh;
}

std::string registryEntryLines(const XkbRegistryEntry& entry, const std::string& vendor) {
  std::string merged;
  std::string error;
  bool removed = false;
  mergeEntry("", &entry, vendor, entry.name, merged, removed, error);
  constexpr std::string_view LIST_OPEN = "<layoutList>\n";
  const std::size_t begin = merged.find(LIST_OPEN) + LIST_OPEN.size();
  return merged.substr(begin, merged.find("  </layoutList>", begin) - begin);
}

bool installXkbLayout(const std::string& folder, const XkbRegistryEntry& entry, const std::string& symbols,
                      std::string& error) {
  if (systemRegistryListsLayout(entry.name)) {
    error = entry.name + " is a layout of the system's XKB data; one of that name in " + folder +
            " would hide it from you: choose another name; nothing was changed";
    return false;
  }
  const std::string registry = registryPath(folder);
  FolderLock lock;
  std::size_t madeAbove = 0;
  if (!lockRules(folder, true, lock, madeAbove, error)) return false;
  std::string text;
  std::string merged;
  bool replaced = false;
  if (!readRegistry(registry, text, error)) return false;
  if (!mergeRegistryEntry(text, &entry, entry.name, merged, replaced, error)) {
    error = registry + " " + error + "; nothing was changed";
    return false;
  }
  const std::string symbolsFile = symbolsPath(folder, entry.name);
  if (pathExists(symbolsFile) && !isTypewarpSymbols(symbolsFile)) {
    error = symbolsFile + " exists and was not written by typewarp-layout; nothing was changed";
    return false;
  }
  StagedFile stagedSymbols;
  StagedFile stagedRegistry;
  if (!makeFolders(folder + "/symbols", error) || !stageFile(stagedSymbols, symbolsFile, symbols, error) ||
      !stageFile(stagedRegistry, registry, merged, error) || !commitFile(stagedSymbols, symbolsFile, error) ||
      !commitFile(stagedRegistry, registry, error) || !recordFoldersMade(folder, madeAbove, error)) {
    return false;
  }
  if (registryFileHasEntry(registry, entry.name)) return true;
  error = "wrote " + registry + ", but it does not list " + entry.name + " when read back";
  return false;
}

bool uninstallXkbLayout(const std::string& folder, const std::string& name, std::string& error,
                        const std::string& shown) {
  const std::string registry = registryPath(folder);
  const std::string symbolsFile = symbolsPath(folder, name);
  FolderLock lock;
  std::size_t madeAbove = 0;
  if (!lockRules(folder, false, lock, madeAbove, error)) return false;
  std::string text;
  if (!readRegistry(registry, text, error)) return false;
  const bool hasSymbols = pathExists(symbolsFile);
  if (hasSymbols && !isTypewarpSymbols(symbolsFile)) {
    error = symbolsFile + " was not written by typewarp-layout; nothing was changed";
    return false;
  }
  bool listed = false;
  std::string merged;
  if (!text.empty()) {
    if (!mergeRegistryEntry(text, nullptr, name, merged, listed, error)) {
      error = registry + " " + error + "; nothing was changed";
      return false;
    }
  }
  if (!listed && !hasSymbols) {
    error = (shown.empty() ? name : shown) + " is not installed in " + folder;
    return false;
  }
  if (listed && !replaceFile(registry, merged, error)) return false;
  if (hasSymbols && !removeFile(symbolsFile, error)) return false;
  return removeWhatIsEmpty(folder, listed ? merged : text, error);
}

bool listInstalledLayouts(const std::string& folder, std::vector<XkbRegistryEntry>& entries, std::string& error) {
  const std::string registry = registryPath(folder);
  std::string text;
  entries.clear();
  if (!readRegistry(registry, text, error)) return false;
  if (text.empty()) return true;
  DocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr || !named(root, REGISTRY_ROOT)) {
    error = registry + " is not an XKB registry";
    return false;
  }
  xmlNode* layouts = child(root, "layoutList");
  for (xmlNode* node = layouts ? layouts->children : nullptr; node != nullptr; node = node->next) {
    if (!named(node, "layout")) continue;
    const std::string name = itemText(node, "name");
    if (writtenByUs(node) && validXkbName(name)) {
      entries.push_back({name, itemText(node, "shortDescription"), itemText(node, "description")});
    }
  }
  return true;
}
