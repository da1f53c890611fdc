#include "layout/layout_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "layout/bundled_layouts.h"
#include "layout/command_failure.h"
#include "layout/layout_record.h"
#include "platform/staged_file.h"
#include "text/cp850.h"

char layoutFileName[LAYOUT_FILE_NAME_SIZE] = "TYPEWARP.KBD";

namespace {

constexpr const char* CANNOT_OPEN = "Cannot open %s.\n";
constexpr const char* CANNOT_OPEN_FOR_WRITE = "Cannot open %s for write\n";
constexpr const char* INCORRECT_FILE = "Incorrect file: %s.\n";
constexpr const char* REPLACED_SINCE_READ =
    "%s was replaced since it was read (by another file or a symbolic link); nothing was written.\n";

// What a load says after "Incorrect file": what a layout file is and how a source becomes one.
constexpr const char* NOT_A_LAYOUT_HINT =
    "A layout file is exactly 306 bytes; a layout source is made into one with\n"
    "typewarp-layout build SOURCE FILE.KBD.\n";
constexpr const char* NO_LAYOUT_YET_HINT =
    "No such file: the editor changes an existing layout file. Start a new one with\n"
    "typewarp-layout new ";

// The file read for editing, held so that the save writes that very file.
HeldFile heldFile;
std::string heldName;

std::string withFileName(const char* format) {
  char text[LAYOUT_FILE_NAME_SIZE + 256];
  std::snprintf(text, sizeof text, format, layoutFileName);
  return text;
}

// Ends the command with the failure message naming the file, and why where it is not plain; a
// hint, when given, follows on its own lines. The program's main puts the console back before it
// prints, so that the message is seen even when the editor held the screen.
[[noreturn]] void failWith(const char* format, const char* reason = nullptr, const std::string& hint = {}) {
  throw CommandFailure{withFileName(format) + (reason != nullptr ? withFileName(reason) : "") + hint};
}

// A name that is nowhere: the load of a bare name also looked among the bundled layouts, and
// says where; the editor points to how a layout file is started.
std::string missingHint(bool editor) {
  if (editor) return NO_LAYOUT_YET_HINT + std::string(layoutFileName) + "\n";
  if (std::strchr(layoutFileName, '/') != nullptr) return "No such file.\n";
  const std::string folder = bundledLayoutsFolder();
  return "No such file in this folder, nor among the bundled layouts" + (folder.empty() ? "" : " (" + folder + ")") +
         ".\n";
}

// Why a read failed, said after the failure message: the file module's cause as a sentence.
std::string causeSentence(const FileRead& file, std::size_t limit) {
  std::string cause = readProblemText(file, limit);
  if (!cause.empty()) cause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cause[0])));
  return cause + ".\n";
}

// Why a load failed and what to do, said after the failure message.
std::string loadHint(const LayoutRead& read, bool editor) {
  switch (read.problem) {
    case LayoutReadProblem::MISSING: return missingHint(editor);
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
void nameLayoutAfterFile() {
  const char* slash = std::strrchr(layoutFileName, '/');
  const std::string name = utf8ToCp850(slash != nullptr ? slash + 1 : layoutFileName, LAYOUT_NAME_CHARS);
  std::memset(workHeader.name, 0, sizeof workHeader.name);
  std::memcpy(workHeader.name, name.data(), name.size());
}

// Replaces the layout file with bytes: the held file when it was read for edit, staged beside it
// and renamed over it (rewritten in place where no staged copy can be made).
void replaceLayoutFile(const std::string& bytes) {
  StagedFile staged;
  StageOptions options;
  options.held = heldFile.held() && heldName == layoutFileName ? &heldFile : nullptr;
  options.rewriteInPlace = true;
  if (!staged.open(layoutFileName, options)) {
    failWith(CANNOT_OPEN_FOR_WRITE, staged.refusal() == StageRefusal::REPLACED ? REPLACED_SINCE_READ : nullptr);
  }
  if (!staged.write(bytes.data(), bytes.size()) || !staged.commit()) failWith(INCORRECT_FILE);
}

}  // namespace

void setLayoutFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= LAYOUT_FILE_NAME_SIZE) {
    char message[128];
    std::snprintf(message, sizeof message, "File name too long (%zu bytes; at most %zu): %.40s...\n", length,
                  LAYOUT_FILE_NAME_SIZE - 1, name);
    throw CommandFailure{message};
  }
  std::memset(layoutFileName, 0, sizeof layoutFileName);
  std::memcpy(layoutFileName, name, length);
}

bool readLayoutFile(const char* name, LayoutSize size, LayoutHeader& header, KeyTable& table, LayoutRead& read) {
  return readLayoutBytes(name, size, header, table, read);
}

// The load command's file: the name as typed or, when a bare name is missing from the current
// folder, the bundled layout of that name. Both halves are read before either reaches the
// library, so a failed load changes nothing. Messages name the file as typed.
void readLayoutForLoad(LayoutHeader& header, KeyTable& table) {
  LayoutRead read;
  const std::string path = findLayoutFile(layoutFileName);
  if (!readLayoutFile(path.c_str(), LayoutSize::EXACT, header, table, read)) {
    failWith(loadMessage(read.problem), nullptr, loadHint(read, false));
  }
}

void loadLayoutForEdit() {
  LayoutRead read;
  heldName = layoutFileName;
  if (!readLayoutBytes(layoutFileName, LayoutSize::AT_LEAST, workHeader, loadedKeyTable, read, &heldFile)) {
    if (read.problem == LayoutReadProblem::SHORT) failWith(INCORRECT_FILE, nullptr, NOT_A_LAYOUT_HINT);
    failWith(CANNOT_OPEN, nullptr, loadHint(read, true));
  }
  std::memcpy(&workKeyTable, &loadedKeyTable, sizeof workKeyTable);
}

void saveLayout() {
  nameLayoutAfterFile();
  std::string bytes(reinterpret_cast<const char*>(&workHeader), sizeof workHeader);
  bytes.append(reinterpret_cast<const char*>(&workKeyTable), sizeof workKeyTable);
  replaceLayoutFile(bytes);
}

std::string loadSourceForEdit(std::size_t maxBytes) {
  FileRead file;
  heldName = layoutFileName;
  if (readFile(layoutFileName, maxBytes, ReadBound::WHOLE, file, &heldFile)) return std::move(file.bytes);
  LayoutRead read;
  read.file = file;
  read.problem = readProblemOf(file);
  if (file.problem == ReadProblem::TOO_LARGE) failWith(INCORRECT_FILE, nullptr, causeSentence(file, maxBytes));
  failWith(CANNOT_OPEN, nullptr, loadHint(read, true));
}

void saveSourceText(const std::string& text) { replaceLayoutFile(text); }
