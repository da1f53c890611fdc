/// Files of the interchange commands: layout files read with bounded effort (regular files of
/// exactly 306 bytes only), and files written whole or not at all (staged, then renamed).
#pragma once
#include <string>

#include "layout/layout_source.h"

// Reads a layout file: refused unless it is a regular file of exactly 306 bytes; reads at most
// 307 bytes and never waits on a FIFO or device. error names the file.
bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error);

// Reads a whole regular file of at most maxBytes. error names the file.
bool readTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error);

// New content for a file, written to a temporary file in the same folder and renamed over the
// file by commit(); dropped (the temporary file removed) when not committed.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Stages bytes for path with mode 0666 less the umask; false with error naming the file.
  bool stage(const std::string& path, const std::string& bytes, std::string& error);
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_;
};

// stage + commit.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);

// Whether anything is at path (a symbolic link counts as itself, not followed).
bool pathExists(const std::string& path);
// Whether path is certainly missing (no such file, or a part of it is no folder); false when it
// exists or cannot be looked at.
bool pathMissing(const std::string& path);
// Removes a file; false with error naming it.
bool removeFile(const std::string& path, std::string& error);

// Creates a folder and its parents as needed; error names the folder that could not be made.
bool makeFolders(const std::string& path, std::string& error);
