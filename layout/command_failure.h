/// How a routine below the command line gives up: it throws CommandFailure with what is to be
/// said; the program's main puts the console back, prints it on standard error and exits with
/// its status. Only the programs' main end the process.
#pragma once
#include <string>

// The exit status of a command that could not do what was asked (0 is success).
constexpr int FAILED_STATUS = 1;

struct CommandFailure {
  std::string message;  // printed as it is on standard error (empty: nothing more to say)
  int status = FAILED_STATUS;
};
