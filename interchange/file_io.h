/// Files of the interchange commands, over platform/file_io: layout files read through the
/// layout reader, text files read whole within a bound, and files written whole or not at all.
#pragma once
#include <string>

#include "layout/layout_source.h"
#include "platform/file_io.h"
#include "platform/staged_file.h"

// Reads a layout file: refused unless it is a regular file of exactly 306 bytes; reads at most
// 307 bytes and never waits on a FIFO or device. error names the file.
bool readLayoutFile(const std::string& path, LayoutImage& layout, std::string& error);

// Whether a file name ends in .KBD (any case): the name of a 306-byte layout file to write.
bool endsWithKbd(const std::string& path);

// Reads the layout a command is given, of the kind its content shows (layout/layout_input.h); a
// note about the file (a layout file named like a source) goes to note when given, else to
// standard error. A bare name missing from the current folder is the bundled layout of that
// name, else the system's XKB layout of that name, as typewarp takes them; a bare name that is
// none of these is refused with the nearest layouts. error holds the message (FILE:LINE: for a
// source).
bool readCommandLayout(const std::string& name, UnicodeLayout& layout, std::string& error, std::string* note = nullptr);

// Reads a whole regular file of at most maxBytes. error names the file.
bool readTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error);

// Replaces path whole, or makes it: a symbolic link is written through to its target, the mode
// (and, where allowed, owner and group) of an existing file kept, a read-only file refused.
// False with error naming the file and why.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& error);
// Opens a staged replacement of path as replaceFile does; error names the file and why.
bool stageFile(StagedFile& file, const std::string& path, const std::string& bytes, std::string& error);
bool commitFile(StagedFile& file, const std::string& path, std::string& error);
