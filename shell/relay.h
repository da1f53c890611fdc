/// The relay of typewarp-shell: runs a command on a new pseudo-terminal and sits between the
/// user's terminal and it, output byte for byte, keys through the key filter.
#pragma once
#include <string>
#include <vector>

#include "layout/layout_record.h"

// The environment entry that marks a session as running inside typewarp-shell.
constexpr const char* SESSION_VARIABLE = "TYPEWARP_SHELL";

struct RelayOptions {
  std::vector<std::string> command;  // program and arguments
  KeyTable base{};                   // what the terminal sends for each slot
  std::string terminalType;          // TERM
  bool probeKitty = true;            // ask the terminal for the kitty keyboard protocol
  std::string codeset = "UTF-8";     // the session's character set: characters are typed in it
  std::string locale;                // the session's locale, for its Compose table
};

// Runs the session on the terminal at fds 0 (keys) and 1 (output) until the command ends.
// Returns the command's exit status (128+N when signal N ended it), or 1 when the session could
// not start (message on standard error).
int runRelay(const RelayOptions& options);
