/// The typewarp-layout commands for other systems' formats: Windows .klc, macOS .keylayout and
/// a printable picture. Each takes the command's arguments and returns its exit status.
#pragma once
#include <string>
#include <vector>

int toKlcCommand(const std::vector<std::string>& arguments, bool drop);
int fromKlcCommand(const std::vector<std::string>& arguments, bool drop);
int toKeylayoutCommand(const std::vector<std::string>& arguments, bool drop);
int fromKeylayoutCommand(const std::vector<std::string>& arguments, bool drop);
int pictureCommand(const std::vector<std::string>& arguments, bool drop);
