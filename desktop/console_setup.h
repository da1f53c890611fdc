/// The edit of Debian's /etc/default/console-setup that makes the console load a keymap at boot
/// (KMAP=/path, read by setupcon), written so that it can be taken back exactly: a comment line
/// above the setting says what it replaced.
#pragma once
#include <string>

// The comment line's start.
constexpr const char* CONSOLE_SETUP_MARK = "# typewarp-layout activate --persist ";

// The file's text with KMAP set to path; a KMAP line that was there is kept in the comment.
// Setting it again replaces only the value and keeps what the first edit replaced.
std::string withConsoleKeymap(const std::string& text, const std::string& path);
// The file's text as it was before withConsoleKeymap; false when it holds no such edit.
bool withoutConsoleKeymap(const std::string& text, std::string& restored);
// The KMAP value of the edit; empty when there is none.
std::string editedConsoleKeymap(const std::string& text);
