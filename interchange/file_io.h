/// Files of the interchange commands: layout files read with bounded effort (regular files of
/// exactly 306 bytes only), and files written whole or not at all (through platform/staged_file).
#pragma once
#include <string>

#include "layout/layout_source.h"
#include "platform/staged_file.h"

// Reads a layout file: refused unless it is a regular file of exactly 306 bytes; reads at most
// 307 bytes and never waits on a FIFO or device. error names the file.
bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error);

// Whether a file name ends in .KBD (any case): a 306-byte layout file.
bool endsWithKbd(const std::string& path);

// Reads the layout a command is given: a 306-byte layout file when the name ends in .KBD, else a
// layout source. A bare name missing from the current folder is the bundled layout of that name,
// else the system's XKB layout of that name, as typewarp takes them. error holds the message
// (FILE:LINE: for a source).
bool readLayoutInput(const std::string& name, UnicodeLayout& layout, std::string& error);

// Reads a whole regular file of at most maxBytes. error names the file.
bool readTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error);

// Replaces path whole, or makes it: a symbolic link is written through to its target, the mode
// (and, where allowed, owner and group) of an existing file kept, a read-only file refused.
// False with error naming the file and why.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);
// Opens a staged replacement of path as replaceFile does; error names the file and why.
bool stageFile(StagedFile& file, const std::string& path, const std::string& bytes, std::string& error);
bool commitFile(StagedFile& file, const std::string& path, std::string& error);

// Whether anything is at path (a symbolic link counts as itself, not followed).
bool pathExists(const std::string& path);
// Whether path is certainly missing (no such file, or a part of it is no folder); false when it
// exists or cannot be looked at.
bool pathMissing(const std::string& path);
// Removes a file; false with error naming it.
bool removeFile(const std::string& path, std::string& error);

// Removes a folder when it is empty; a folder that is not is left as it is.
void removeEmptyFolder(const std::string& path);

// Creates a folder and its parents as needed; error names the folder that could not be made.
bool makeFolders(const std::string& path, std::string& error);

// Whether the program runs as root (the effective user).
bool runningAsRoot();
// Files and folders made from here on are readable by everyone and writable by their owner
// alone, whatever the caller's umask: what the system's own XKB and package files are.
void shareNewFiles();
// Sets a file's permission bits; false with error naming it.
bool setFileMode(const std::string& path, unsigned mode, std::string& error);
