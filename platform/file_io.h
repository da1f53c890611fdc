/// The one module for files: a regular file read whole within a bound (never waiting on a FIFO or
/// device), every byte written or the error, and the questions about paths the programs ask.
/// Replacing a file whole is staged_file.h's. Failures carry errno's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class HeldFile;

// What one read or write did.
enum class IoStatus {
  DONE,         // `count` bytes moved
  END,          // the other end is gone: a read found the end, a write moved nothing
  WOULD_BLOCK,  // a non-blocking fd has nothing to read or no room now
  FAILED,       // the system refused (`error` tells why)
};
struct IoResult {
  IoStatus status = IoStatus::FAILED;
  std::size_t count = 0;
  int error = 0;
};

// Writes every byte to a blocking fd (a write interrupted by a signal goes on): DONE, or FAILED
// at the first failure with the count written before it.
IoResult writeAll(int fd, const void* bytes, std::size_t size);
// Reads up to size bytes from a blocking fd, stopping early only at the end of the file (DONE
// with fewer bytes) or on a failure (FAILED).
IoResult readAll(int fd, void* bytes, std::size_t size);
// One read or write on any fd (a pipe, a pty, a non-blocking terminal), retried when a signal
// interrupts it: DONE with what moved, END, WOULD_BLOCK or FAILED.
IoResult readSome(int fd, char* buffer, std::size_t size);
IoResult writeSome(int fd, std::string_view bytes);

// Why a file could not be read.
enum class ReadProblem {
  NONE,
  MISSING,      // no such file, or a part of its path is no folder (error says which)
  NOT_REGULAR,  // a folder, device, FIFO or socket
  TOO_LARGE,    // more bytes than the reader takes
  FAILED,       // the system refused to open or read it (error says why)
};

// How much of a file a reader takes.
enum class ReadBound {
  WHOLE,   // the whole file, refused (TOO_LARGE) when it holds more than the limit
  PREFIX,  // the first bytes, up to the limit, whatever follows
};

struct FileRead {
  ReadProblem problem = ReadProblem::NONE;
  int error = 0;               // errno for MISSING and FAILED
  std::uint64_t size = 0;      // the file's size when it was opened
  std::int64_t lastWrite = 0;  // the time of its last write then, in nanoseconds
  std::uint64_t device = 0;    // which file it is
  std::uint64_t inode = 0;
  std::string bytes;
};

// Reads a regular file, at most limit bytes. With held, the file is also held as it was read, so
// that its replacement writes that very file (see HeldFile). False with read.problem set.
bool readFile(const std::string& path, std::size_t limit, ReadBound bound, FileRead& read, HeldFile* held = nullptr);

// The cause of a failed read, the same words in every program: "not a regular file",
// "larger than 1048576 bytes", or errno's text ("Too many levels of symbolic links").
std::string readProblemText(const FileRead& read, std::size_t limit);
// The whole refusal line: "PATH is not a regular file", "PATH is larger than 1048576 bytes",
// "cannot read PATH: No such file or directory".
std::string readRefusal(const std::string& path, const FileRead& read, std::size_t limit);

// errno's text for an error number.
std::string errorText(int error);

// Whether anything is at path (a symbolic link counts as itself, not followed).
bool pathExists(const std::string& path);
// Whether path is certainly missing (no such file, or a part of it is no folder); false when it
// exists or cannot be looked at.
bool pathMissing(const std::string& path);
// Whether path is (or leads through links to) a regular file, or a folder.
bool isRegularFile(const std::string& path);
bool isFolder(const std::string& path);
// The names of the regular files in folder (links followed), in no order; none when it cannot be
// read. (Not std::filesystem, whose library part brings the C++ streams and locales into every
// program's start-up.)
std::vector<std::string> regularFilesIn(const std::string& folder);
// The path without links, "." and ".." parts; the path itself when it cannot be resolved.
std::string resolvedPath(const std::string& path);
// The folder of the running program, with a trailing "/"; empty when it cannot be found.
std::string programFolder();
// Removes a file; false with errno's text in error.
bool removeFile(const std::string& path, std::string& error);
// Removes a folder when it is empty; a folder that is not is left as it is.
void removeEmptyFolder(const std::string& path);
// Creates a folder and its parents as needed; false with the folder that could not be made and
// why in error.
bool makeFolders(const std::string& path, std::string& error);

// Files and folders made from here on are readable by everyone and writable by their owner
// alone, whatever the caller's umask: what the system's own XKB and package files are.
void shareNewFiles();
// Sets a file's permission bits; false with the file and why in error.
bool setFileMode(const std::string& path, unsigned mode, std::string& error);
