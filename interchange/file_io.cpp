#include "interchange/file_io.h"

#include "layout/layout_file.h"

bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error) {
  LayoutRead read;
  if (readLayoutFile(path.c_str(), LayoutSize::EXACT, layout.header, layout.table, read)) return true;
  if (read.problem == LayoutReadProblem::WRONG_SIZE) {
    error = path + " is not a layout file: " + std::to_string(read.size) + " bytes instead of " +
            std::to_string(LAYOUT_FILE_SIZE);
  } else {
    error = readRefusal(path, read.file, LAYOUT_FILE_SIZE);
  }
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
  return stageFile(file, path, bytes, error) && commitFile(file, path, error);
}
