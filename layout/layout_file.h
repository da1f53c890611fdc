/// Moving a layout between its 306-byte file (named by a session's layoutFileName) and memory:
/// into the resident library's V1/V2, into the session's working copies, and back to the file.
#pragma once
#include <cstddef>
#include <string>

#include "layout/layout_record.h"
#include "platform/file_io.h"
#include "platform/staged_file.h"

constexpr std::size_t LAYOUT_FILE_NAME_SIZE = 256;
constexpr const char* DEFAULT_LAYOUT_FILE = "TYPEWARP.KBD";

// The layout file one run works on and the working copies of its layout: the file's name
// (NUL-terminated, at most 255 bytes) and, once it is read for editing, the file as it was read,
// held so that the save writes that very file. One per program, passed by reference.
struct LayoutSession : WorkingLayout {
  char layoutFileName[LAYOUT_FILE_NAME_SIZE] = "TYPEWARP.KBD";
  HeldFile heldFile;
  std::string heldName;
  FileRead loaded;  // which file, its size, its last write and the bytes read
};

// Copies name into layoutFileName; a name of 256 bytes or more is refused (CommandFailure).
void setLayoutFileName(LayoutSession& session, const char* name);
// Why a layout file could not be read.
enum class LayoutReadProblem {
  NONE,
  MISSING,      // no such file
  NOT_REGULAR,  // a folder, device or FIFO (never waited on)
  DENIED,       // it exists but cannot be opened for reading
  WRONG_SIZE,   // not exactly 306 bytes, where that is asked
  SHORT,        // a read failed or came up short
};
// How a file's size is taken: exactly 306 bytes, or at least 306 of which the first are used.
enum class LayoutSize { EXACT, AT_LEAST };
struct LayoutRead {
  LayoutReadProblem problem = LayoutReadProblem::NONE;
  std::uint64_t size = 0;  // the file's size (with LayoutSize::EXACT)
  FileRead file;           // the file module's account of the read (why it failed)
};

// The one reader of layout files: reads the 306 bytes of the file name into header and table;
// false with the problem, the process going on. The commands below and the other programs say
// what a problem means in their own words.
bool readLayoutFile(const char* name, LayoutSize size, LayoutHeader& header, KeyTable& table, LayoutRead& read);

// The routines below end the command on failure by throwing CommandFailure with the message.

// Reads the load command's file (the name as typed or, when a bare name is missing from the
// current folder, the bundled layout of that name) whole into header and table; the messages name
// the file as typed. loadLayoutToResident (resident_binding.h) puts it into V1/V2.
void readLayoutForLoad(const LayoutSession& session, LayoutHeader& header, KeyTable& table);
// Reads the file into workHeader, loadedKeyTable and workKeyTable and holds it, so that the save
// writes this very file.
void loadLayoutForEdit(LayoutSession& session);
// Where a save writes: the file loaded for edit (refused when another program changed it since it
// was read, or put another file under its name), or a new file under layoutFileName (refused when
// the name names something already).
enum class SaveTarget { LOADED_FILE, NEW_FILE };
// Writes workHeader (its name set from layoutFileName) and workKeyTable to the file; false when
// nothing was saved, with the refusal: the failure's message, then a line saying why.
bool trySaveLayout(LayoutSession& session, std::string& refusal, SaveTarget target = SaveTarget::LOADED_FILE);
// The same, ending the command with the refusal (CommandFailure).
void saveLayout(LayoutSession& session);

// The text of the layout source named by layoutFileName, held like loadLayoutForEdit's file
// (a file over maxBytes is incorrect, and the message says so).
std::string loadSourceForEdit(LayoutSession& session, std::size_t maxBytes);
// Writes the text to that file in place of its content, as trySaveLayout writes.
bool trySaveSourceText(LayoutSession& session, const std::string& text, std::string& refusal,
                       SaveTarget target = SaveTarget::LOADED_FILE);
// The same, ending the command with the refusal (CommandFailure).
void saveSourceText(LayoutSession& session, const std::string& text);
