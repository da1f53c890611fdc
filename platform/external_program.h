/// Another program run for its output (typewarp-layout's test runs loadkeys): its input given as
/// bytes, its standard output and error read whole; and a private folder for files it reads.
#pragma once
#include <string>
#include <vector>

struct ProgramOutput {
  bool ran = false;    // false: it could not be started (error says why)
  int exitStatus = 0;  // its exit status; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
  std::string error;
};

// Runs argv[0], found through PATH, with input on its standard input; no shell is involved.
ProgramOutput runProgramWithInput(const std::vector<std::string>& argv, const std::string& input);

// A folder of its own under $TMPDIR (else /tmp), mode 0700, removed with what it holds (files and
// folders a few levels deep, links never followed) when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when no folder could be made (error says why).
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};
