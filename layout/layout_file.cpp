#include "layout/layout_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_names.h"
#include "layout/layout_record.h"
#include "layout/xkb_layout_name.h"
#include "platform/staged_file.h"
#include "text/cp850.h"

namespace {

constexpr const char* CANNOT_OPEN = "Cannot open %s.\n";
constexpr const char* CANNOT_OPEN_FOR_WRITE = "Cannot open %s for write\n";
constexpr const char* INCORRECT_FILE = "Incorrect file: %s.\n";
constexpr const char* REPLACED_SINCE_READ =
    "%s was replaced since it was read (by another file or a symbolic link); nothing was written.\n";
constexpr const char* CHANGED_SINCE_READ =
    "%s was changed by another program since it was read; nothing was written.\n";

// What a load says after "Incorrect file": what a layout file is and how a source becomes one.
constexpr const char* NOT_A_LAYOUT_HINT =
    "A layout file is exactly 306 bytes; a layout source is made into one with\n"
    "typewarp-layout build SOURCE FILE.KBD.\n";
constexpr const char* NO_LAYOUT_YET_HINT =
    "No such file: the editor changes an existing layout file. Start a new one with\n"
    "typewarp-layout new ";

std::string withFileName(const char* format, const char* fileName) {
  char text[LAYOUT_FILE_NAME_SIZE + 256];
  std::snprintf(text, sizeof text, format, fileName);
  return text;
}

// Ends the command with the failure message naming the file; a hint, when given, follows on its
// own lines. The program's main puts the console back before it prints, so that the message is
// seen even when the editor held the screen.
[[noreturn]] void failWith(const char* format, const char* fileName, const std::string& hint = {}) {
  throw CommandFailure{withFileName(format, fileName) + hint};
}

// How many bundled layouts, and XKB layouts, the hint for a missing name offers.
constexpr std::size_t NEAREST_SHOWN = 3;

// A name that is nowhere: the load of a bare name also looked among the bundled layouts, and
// says where; the editor points to how a layout file is started.
std::string missingHint(const char* fileName, bool editor) {
  // A bundled layout's name starts a copy of it, not a US layout under that name.
  if (editor) {
    const std::string from = bundledLayoutPath(fileName).empty() ? "" : " --from " + std::string(fileName);
    return NO_LAYOUT_YET_HINT + std::string(fileName) + from + "\n";
  }
  if (std::strchr(fileName, '/') != nullptr) return "No such file.\n";
  const std::string folder = bundledLayoutsFolder();
  XkbLayoutName xkb;
  std::string hint = "No such file in this folder, nor among the bundled layouts" +
                     (folder.empty() ? "" : " (" + folder + ")") +
                     (parseXkbLayoutName(fileName, xkb) ? ", nor in the system's XKB data.\n" : ".\n");
  return hint + nearestLayoutsText(fileName, NEAREST_SHOWN) +
         "The system's XKB layouts: typewarp-layout list --available\n";
}

// Why a read failed, said after the failure message: the file module's cause as a sentence.
std::string causeSentence(const FileRead& file, std::size_t limit) {
  std::string cause = readProblemText(file, limit);
  if (!cause.empty()) cause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cause[0])));
  return cause + ".\n";
}

// Why a load failed and what to do, said after the failure message.
std::string loadHint(const char* fileName, const LayoutRead& read, bool editor) {
  switch (read.problem) {
    case LayoutReadProblem::MISSING: return missingHint(fileName, editor);
    case LayoutReadProblem::NOT_REGULAR:
    case LayoutReadProblem::DENIED: return causeSentence(read.file, LAYOUT_FILE_SIZE);
    default: return NOT_A_LAYOUT_HINT;
  }
}

LayoutReadProblem readProblemOf(const FileRead& file) {
  switch (file.problem) {
    case ReadProblem::NONE: return LayoutReadProblem::NONE;
    case ReadProblem::MISSING: return LayoutReadProblem::MISSING;
    case ReadProblem::NOT_REGULAR: return LayoutReadProblem::NOT_REGULAR;
    case ReadProblem::TOO_LARGE: return LayoutReadProblem::WRONG_SIZE;
    default: return LayoutReadProblem::DENIED;
  }
}

// Reads the 306 bytes of a layout file through the file module: exactly 306 of them, or the
// first 306 of a file that may hold more; held for the editor's save when held is given.
bool readLayoutBytes(const char* name, LayoutSize size, LayoutHeader& header, KeyTable& table, LayoutRead& read,
                     HeldFile* held = nullptr) {
  read = LayoutRead{};
  const ReadBound bound = size == LayoutSize::EXACT ? ReadBound::WHOLE : ReadBound::PREFIX;
  const bool done = readFile(name, LAYOUT_FILE_SIZE, bound, read.file, held);
  read.size = read.file.size;
  read.problem = readProblemOf(read.file);
  if (!done) return false;
  if (read.file.bytes.size() != LAYOUT_FILE_SIZE) {
    read.problem = size == LayoutSize::EXACT && read.size != LAYOUT_FILE_SIZE ? LayoutReadProblem::WRONG_SIZE
                                                                              : LayoutReadProblem::SHORT;
    return false;
  }
  std::memcpy(&header, read.file.bytes.data(), sizeof header);
  std::memcpy(&table, read.file.bytes.data() + sizeof header, sizeof table);
  return true;
}

// The failure message for a problem of either load.
const char* loadMessage(LayoutReadProblem problem) {
  return problem == LayoutReadProblem::WRONG_SIZE || problem == LayoutReadProblem::SHORT ? INCORRECT_FILE : CANNOT_OPEN;
}

// The name field: the file's own name (never its folder) in code page 850, its first 14
// characters, zero-filled.
void nameLayoutAfterFile(LayoutSession& session) {
  const char* fileName = session.layoutFileName;
  const char* slash = std::strrchr(fileName, '/');
  const std::string name = utf8ToCp850(slash != nullptr ? slash + 1 : fileName, LAYOUT_NAME_CHARS);
  LayoutHeader& header = session.workHeader;
  std::memset(header.name, 0, sizeof header.name);
  std::memcpy(header.name, name.data(), name.size());
}

// Whether the loaded file, still the same file under its name, differs from what was read: another
// program wrote it in place. A file that is gone or another one is left to the save to report.
bool changedSinceRead(const LayoutSession& session) {
  const FileRead& loaded = session.loaded;
  FileRead now;
  if (!readFile(session.layoutFileName, loaded.bytes.size(), ReadBound::PREFIX, now)) return false;
  if (now.device != loaded.device || now.inode != loaded.inode) return false;
  return now.size != loaded.size || now.lastWrite != loaded.lastWrite || now.bytes != loaded.bytes;
}

// Why, as a line of its own: the reason with a capital.
std::string reasonLine(std::string reason) {
  if (reason.empty()) return {};
  reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  return reason + ".\n";
}

// Writes the bytes to the loaded file (held since it was read, refused when another program
// changed it meanwhile), or to a new file under a name that names nothing yet: staged beside it
// and renamed over it (the loaded file rewritten in place where no staged copy can be made).
// False with the refusal: the failure's message, then a line saying why.
bool saveBytes(LayoutSession& session, const std::string& bytes, SaveTarget target, std::string& refusal) {
  const char* fileName = session.layoutFileName;
  const bool create = target == SaveTarget::NEW_FILE;
  if (!create && changedSinceRead(session)) {
    refusal = withFileName(CANNOT_OPEN_FOR_WRITE, fileName) + withFileName(CHANGED_SINCE_READ, fileName);
    return false;
  }
  if (create && pathExists(fileName)) {
    refusal = withFileName(CANNOT_OPEN_FOR_WRITE, fileName) + reasonLine(errorText(EEXIST));
    return false;
  }
  StagedFile staged;
  StageOptions options;
  const bool held = !create && session.heldFile.held() && session.heldName == fileName;
  options.held = held ? &session.heldFile : nullptr;
  options.rewriteInPlace = !create;
  options.create = create;
  if (!staged.open(fileName, options)) {
    const bool replaced = staged.refusal() == StageRefusal::REPLACED;
    refusal = withFileName(CANNOT_OPEN_FOR_WRITE, fileName) +
              (replaced ? withFileName(REPLACED_SINCE_READ, fileName) : reasonLine(staged.reason()));
    return false;
  }
  if (staged.write(bytes.data(), bytes.size()) && staged.commit()) return true;
  refusal = withFileName(INCORRECT_FILE, fileName) + reasonLine(staged.reason());
  return false;
}

}  // namespace

void setLayoutFileName(LayoutSession& session, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= LAYOUT_FILE_NAME_SIZE) {
    char message[128];
    std::snprintf(message, sizeof message, "File name too long (%zu bytes; at most %zu): %.40s...\n", length,
                  LAYOUT_FILE_NAME_SIZE - 1, name);
    throw CommandFailure{message};
  }
  std::memset(session.layoutFileName, 0, sizeof session.layoutFileName);
  std::memcpy(session.layoutFileName, name, length);
}

bool readLayoutFile(const char* name, LayoutSize size, LayoutHeader& header, KeyTable& table, LayoutRead& read) {
  return readLayoutBytes(name, size, header, table, read);
}

// The load command's file: the name as typed or, when a bare name is missing from the current
// folder, the bundled layout of that name. Both halves are read before either reaches the
// library, so a failed load changes nothing. Messages name the file as typed.
void readLayoutForLoad(const LayoutSession& session, LayoutHeader& header, KeyTable& table) {
  LayoutRead read;
  const std::string path = findLayoutFile(session.layoutFileName);
  if (!readLayoutFile(path.c_str(), LayoutSize::EXACT, header, table, read)) {
    failWith(loadMessage(read.problem), session.layoutFileName, loadHint(session.layoutFileName, read, false));
  }
}

void loadLayoutForEdit(LayoutSession& session) {
  const char* fileName = session.layoutFileName;
  LayoutRead read;
  session.heldName = fileName;
  if (!readLayoutBytes(fileName, LayoutSize::AT_LEAST, session.workHeader, session.loadedKeyTable, read,
                       &session.heldFile)) {
    if (read.problem == LayoutReadProblem::SHORT) failWith(INCORRECT_FILE, fileName, NOT_A_LAYOUT_HINT);
    failWith(CANNOT_OPEN, fileName, loadHint(fileName, read, true));
  }
  session.loaded = std::move(read.file);
  session.workKeyTable = session.loadedKeyTable;
}

bool trySaveLayout(LayoutSession& session, std::string& refusal, SaveTarget target) {
  nameLayoutAfterFile(session);
  std::string bytes(reinterpret_cast<const char*>(&session.workHeader), sizeof session.workHeader);
  bytes.append(reinterpret_cast<const char*>(&session.workKeyTable), sizeof session.workKeyTable);
  return saveBytes(session, bytes, target, refusal);
}

void saveLayout(LayoutSession& session) {
  std::string refusal;
  if (!trySaveLayout(session, refusal)) throw CommandFailure{refusal};
}

std::string loadSourceForEdit(LayoutSession& session, std::size_t maxBytes) {
  const char* fileName = session.layoutFileName;
  FileRead file;
  session.heldName = fileName;
  if (readFile(fileName, maxBytes, ReadBound::WHOLE, file, &session.heldFile)) {
    session.loaded = std::move(file);
    return session.loaded.bytes;
  }
  LayoutRead read;
  read.file = file;
  read.problem = readProblemOf(file);
  if (file.problem == ReadProblem::TOO_LARGE) failWith(INCORRECT_FILE, fileName, causeSentence(file, maxBytes));
  failWith(CANNOT_OPEN, fileName, loadHint(fileName, read, true));
}

bool trySaveSourceText(LayoutSession& session, const std::string& text, std::string& refusal, SaveTarget target) {
  return saveBytes(session, text, target, refusal);
}

void saveSourceText(LayoutSession& session, const std::string& text) {
  std::string refusal;
  if (!trySaveSourceText(session, text, refusal)) throw CommandFailure{refusal};
}
