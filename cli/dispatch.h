/// The program's entry: banner, option grammar, usage text and the exit status.
#pragma once
#include <cstdio>

constexpr const char* DISPLAY_NAME = "Typewarp";
constexpr const char* VERSION_TEXT = " " TYPEWARP_VERSION;
// The program's name as installed, in the texts that tell the user to run it.
constexpr const char* PROGRAM_NAME = "typewarp";

// The process exit status: 0, or 1 once a command could not do what was asked.
extern int commandStatus;

// The usage text, on standard output (showUsage) or on another stream.
void showUsage();
void writeUsage(std::FILE* stream);
// Runs one command from the words of the command line; returns the exit status.
int typewarpMain(int argc, char** argv);
