/// The program's entry: banner, option grammar, usage text and the exit status.
#pragma once
#include <cstdint>
#include <cstdio>

#include "layout/layout_file.h"

constexpr const char* DISPLAY_NAME = "Typewarp";
constexpr const char* VERSION_TEXT = " " TYPEWARP_VERSION;
// The program's name as installed, in the texts that tell the user to run it.
constexpr const char* PROGRAM_NAME = "typewarp";

// What one run of the program works on, passed to its commands: the layout file named on the
// command line with the working copies /View fills, the resident library's latest answer and
// the exit status.
struct ProgramState {
  LayoutSession layout;
  std::uint32_t lastStatus = 0;  // the latest result of F1..F4
  int commandStatus = 0;         // 0, or 1 once a command could not do what was asked
};

// The usage text, on standard output (showUsage) or on another stream.
void showUsage();
void writeUsage(std::FILE* stream);
// Runs one command from the words of the command line; returns the exit status.
int typewarpMain(int argc, char** argv);
