/*
 * Finds the folder for kept files and reads, writes, removes and probes single files in it.
 * Failures come back as false or an empty string, with a message only from writing, so callers
 * must check each result.
 */
#include "desktop/desktop_files.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/file_io.h"
#include "platform/staged_file.h"
#include "platform/user_session.h"

namespace fs = std::filesystem;

namespace {
// The largest settings file read (a keyboard configuration, a kept copy of one).
constexpr std::size_t DESKTOP_FILE_MAX = 1 << 20;
}  // namespace

std::string activationStateFolder() {
  // Only absolute paths count; a relative or empty value falls through to HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/typewarp";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/typewarp";
  return {};
}

std::string desktopGroupMarkerPath() { return residentStateFolderPath() + "/" + DESKTOP_GROUP_MARKER; }

bool readWholeFile(const std::string& path, std::string& text) {
  FileRead read;
  if (!readFile(path, DESKTOP_FILE_MAX, ReadBound::WHOLE, read)) return false;
  text = std::move(read.bytes);
  return true;
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
  const fs::path folder = fs::path(path).parent_path();
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    fs::create_directories(folder, failure);
    // Only a folder made here gets this mode; one that already exists keeps its own.
    if (!failure) fs::permissions(folder, fs::perms::owner_all, failure);
    if (failure) {
      error = "cannot make " + folder.string() + ": " + failure.message();
      return false;
    }
  }
  StagedFile file;
  if (!file.open(path, {.create = true}) || !file.write(text.data(), text.size()) || !file.commit()) {
    error = "cannot write " + path + ": " + file.reason();
    return false;
  }
  return true;
}

bool removeKeptFile(const std::string& path) {
  std::error_code failure;
  // A file that was never there sets no error, so it counts as gone too.
  fs::remove(path, failure);
  return !failure;
}

bool keptFileExists(const std::string& path) {
  std::error_code failure;
  // The link itself is looked at, so a dangling symbolic link counts as there.
  return fs::exists(fs::symlink_status(path, failure));
}
