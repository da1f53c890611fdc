/// The program's entry: banner, option grammar, usage text and the exit status.
#pragma once

constexpr const char* DISPLAY_NAME = "Typewarp";
constexpr const char* VERSION_TEXT = " " TYPEWARP_VERSION;

// The process exit status: 0, or 1 once a command could not do what was asked.
extern int commandStatus;

void showUsage();
// Runs one command from the words of the command line; returns the exit status.
int typewarpMain(int argc, char** argv);
