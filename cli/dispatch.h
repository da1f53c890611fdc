/// The program's entry: banner, option grammar, usage text and the layout file name buffer.
#pragma once
#include <cstddef>

constexpr std::size_t LAYOUT_FILE_NAME_SIZE = 256;
constexpr const char* DEFAULT_LAYOUT_FILE = "TYPEWARP.KBD";
constexpr const char* DISPLAY_NAME = "Typewarp";
constexpr const char* MODULE_NAME = "TYPEWARP";
constexpr const char* VERSION_TEXT = " 2.00";

// The current layout file name, NUL-terminated, at most 255 bytes.
extern char layoutFileName[LAYOUT_FILE_NAME_SIZE];
// The process exit status: 0, or 1 once a command could not do what was asked.
extern int commandStatus;

// Copies name into layoutFileName; a name of 256 bytes or more is refused with a message on
// standard error and the process ends with status 1.
void setLayoutFileName(const char* name);
void showUsage();
// Runs one command from the words of the command line; returns the exit status.
int typewarpMain(int argc, char** argv);
