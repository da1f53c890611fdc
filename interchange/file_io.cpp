/*
 * Turns the names and paths given to commands into layouts or text, and writes results through a
 * staged file. A command's layout is looked for among the system's XKB layouts first, unless the
 * name names a layout file, and then read from the file findLayoutFile gives. Writing has two
 * steps, staging all the bytes and then committing them, which replaceFile joins for a single
 * file.
 */
#include "interchange/file_io.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "layout/bundled_layouts.h"
#include "layout/layout_file.h"
#include "layout/layout_input.h"
#include "layout/layout_names.h"
#include "layout/xkb_import.h"

bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error) {
  LayoutRead read;
  if (readLayoutFile(path.c_str(), LayoutSize::EXACT, layout.header, layout.table, read)) return true;
  // A wrong size gets its own message with both sizes; other problems are worded by readRefusal
  // from the read's own result.
  if (read.problem == LayoutReadProblem::WRONG_SIZE) {
    error = path + " is not a layout file: " + std::to_string(read.size) + " bytes instead of " +
            std::to_string(LAYOUT_FILE_SIZE);
  } else {
    error = readRefusal(path, read.file, LAYOUT_FILE_SIZE);
  }
  return false;
}

bool endsWithKbd(const std::string& path) {
  // Without this test size() - 4 would wrap round for a short name and substr would throw.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".KBD";
}

namespace {

// A name that is no file but a layout of the system's XKB data, as typewarp takes it.
bool readXkbInput(const std::string& name, UnicodeLayout& layout) {
  XkbLayoutName xkb;
  // False here is no error yet: the caller goes on to the file of that name, so the import's own
  // message is dropped as well.
  if (namesLayoutFile(name.c_str()) || !parseXkbLayoutName(name, xkb)) return false;
  XkbSession session;
  XkbImport import;
  std::string error;
  if (!session.ok() || !importXkbLayout(session, xkb, import, error)) return false;
  layout = import.layout;
  layout.name = xkbLayoutLabel(xkb);
  return true;
}

}  // namespace

bool readCommandLayout(const std::string& name, UnicodeLayout& layout, std::string& error, std::string* note) {
  if (readXkbInput(name, layout)) return true;
  LayoutInput input;
  const std::string file = findLayoutFile(name.c_str());
  if (readLayoutInput(file, input, error)) {
    if (note != nullptr) {
      *note = input.note;
    } else if (!input.note.empty()) {
      std::fprintf(stderr, "typewarp-layout: %s\n", input.note.c_str());
    }
    layout = std::move(input.layout);
    return true;
  }
  // A bare name that is nowhere: what it may have meant.
  if (name.find('/') != std::string::npos || !pathMissing(file)) return false;
  XkbLayoutName xkb;
  // The file's message is replaced only when the name has the form of an XKB layout; the nearest
  // layouts are added in either case.
  if (parseXkbLayoutName(name, xkb)) error = name + " is no layout file and no XKB layout";
  error += "; " + nearestLayoutsNote(name);
  return false;
}

bool readTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error) {
  FileRead read;
  if (!readFile(path, maxBytes, ReadBound::WHOLE, read)) {
    error = readRefusal(path, read, maxBytes);
    return false;
  }
  text = std::move(read.bytes);
  return true;
}

bool stageFile(StagedFile& file, const std::string& path, const std::string& bytes, std::string& error) {
  StageOptions options;
  options.create = true;
  // Until commitFile runs the bytes are only staged, so a caller with several files can stage them
  // all before committing the first.
  if (file.open(path, options) && file.write(bytes.data(), bytes.size())) return true;
  error = "cannot write " + path + ": " + file.reason();
  return false;
}

bool commitFile(StagedFile& file, const std::string& path, std::string& error) {
  if (file.commit()) return true;
  error = "cannot write " + path + ": " + file.reason();
  return false;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  StagedFile file;
  // The commit is reached only when every byte was staged.
  return stageFile(file, path, bytes, error) && commitFile(file, path, error);
}
