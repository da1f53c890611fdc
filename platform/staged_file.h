/// Files replaced whole: the new content is staged in the file's own folder (in an unnamed file
/// where the file system allows) and renamed over the file, so that the file holds its old bytes
/// or its new ones at every moment; and a folder's lock, held while a file in it is rewritten.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A file as it was when it was opened for reading: its folder held open, its name in that folder
// (symbolic links resolved at that time), its device and inode. Replacing a held file writes that
// very file, never what its name may have come to name since.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Holds the file open as fd under path; false (errno set) when its folder cannot be opened.
  bool hold(int fd, const char* path);
  void release();
  bool held() const { return folder_ >= 0; }

 private:
  friend class StagedFile;
  int folder_ = -1;
  std::string name_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The first symbolic link on the way to path (in a folder it passes through, or at its end) that
// belongs to a user other than this one and root, as "LINK (uid N)"; empty when there is none.
// Such a link may have been planted in a shared folder to send a write elsewhere: writers that
// follow a path as it stands refuse it.
std::string foreignLinkOnPath(const std::string& path);

// Why a staged file could not be opened, beyond the system's error number.
enum class StageRefusal {
  NONE,
  MISSING,       // no such file (and none is to be made)
  READ_ONLY,     // the file has no write permission for anyone
  NOT_REGULAR,   // a folder, device, FIFO or socket
  REPLACED,      // the held file's name now names another file or a symbolic link
  FOREIGN_LINK,  // the path passes through another user's symbolic link (foreignLinkOnPath)
  DENIED,        // the system refused (error() tells why)
};

// How the file to replace is found and what may be done when no staged copy can be made.
struct StageOptions {
  // The file held since it was read (the editor's save): staged in its held folder, refused when
  // its name no longer names it. Without one, the path as it stands now, a symbolic link followed
  // to its target (install, build and the other commands that write files).
  const HeldFile* held = nullptr;
  // A missing file is made (mode 0666 less the umask); otherwise it is refused.
  bool create = false;
  // Where no staged copy can be made in the folder, the file itself is emptied and rewritten.
  bool rewriteInPlace = false;
  // A private folder the caller holds open and has checked (the resident state's): the path is a
  // name in it, replaced whatever that name holds now (a symbolic link or a file not the user's is
  // replaced, never followed or written).
  int folder = -1;
  // A new file is the user's alone (mode 0600), not 0666 less the umask.
  bool privateFile = false;
};

// New content for one file. open() checks the file and stages; write() adds bytes; commit() puts
// them in place with the old file's mode and, where the writer may set them, its owner and group.
// A staged file not committed is dropped. Staged copies that a killed writer left in the folder
// (named .typewarp-PID-N, their process gone) are removed by the next open() there.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool open(const std::string& path, const StageOptions& options);
  bool write(const void* bytes, std::size_t size);
  // Marks the content incomplete after a write that failed outside write(): commit() refuses.
  void abandon(int error);
  bool commit();

  // The descriptor written to (the staged copy, or the file itself when rewritten in place).
  int descriptor() const { return fd_; }
  StageRefusal refusal() const { return refusal_; }
  // The system's error number of the failure (0 when there was none).
  int error() const { return error_; }
  // A sentence part saying why open() or commit() failed ("it is read-only", "No space left ...").
  std::string reason() const;

 private:
  bool fail(StageRefusal refusal, int error);
  bool findTarget(const std::string& path, const StageOptions& options);
  bool checkExisting(const StageOptions& options);
  bool stage(const StageOptions& options);
  bool nameStage();
  void drop();

  int folder_ = -1;
  std::string name_;       // the file's name in folder_
  std::string stageName_;  // the staged copy's name in folder_, empty while unnamed
  int fd_ = -1;
  int existing_ = -1;  // the file as it is, open for writing; -1 when it is to be made
  bool inPlace_ = false;
  bool failed_ = false;
  StageRefusal refusal_ = StageRefusal::NONE;
  int error_ = 0;
  std::string foreignLink_;
};

// An exclusive lock (flock) on a folder, held until the object is gone: writers that read, merge
// and rewrite a file of that folder take it, so that none loses another's change. False (errno
// set) when it cannot be taken.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // The folder itself is the lock file, so nothing is left in it. When the folder was taken
  // away (by a writer that removes it when empty) before or while this waited, false with stale
  // set: the caller makes the folder again.
  bool lock(const std::string& folder, bool& stale);
  // The lock file `name` in a folder held open (made mode 0600, never through a symbolic link),
  // for a folder that is removed when it holds nothing (the resident state's). When that file was
  // taken away while this waited, false with stale set: the caller opens the folder again.
  bool lockFileIn(int folder, const char* name, bool& stale);

 private:
  bool take();
  int fd_ = -1;
};
