/// The relay of typewarp-shell: runs a command on a new pseudo-terminal and sits between the
/// user's terminal and it, output byte for byte, keys through the key filter.
#pragma once
#include <string>
#include <vector>

#include "layout/layout_record.h"
#include "platform/pty.h"
#include "shell/translate.h"

// The environment entry naming the trace file (not passed on to the command). The session's own
// mark, SESSION_VARIABLE, is in platform/pty.h, since typewarp reads it too.
constexpr const char* TRACE_VARIABLE = "TYPEWARP_SHELL_TRACE";

struct RelayOptions {
  std::vector<std::string> command;   // program and arguments
  KeyTable base{};                    // what the terminal sends for each slot
  std::string terminalType;           // TERM
  bool probeKitty = true;             // ask the terminal for the kitty keyboard protocol
  AltMode altMode = AltMode::LAYOUT;  // what Alt does where left and right Alt cannot be told apart
  bool announce = false;              // say at the start which layout is typed and how to leave
  bool title = false;                 // show in the terminal's title whether the layout is typed
  bool followCursor = false;          // the layout steps aside while the child shows a block cursor
  std::string baseLine;               // said with it: which base keys are read through, and why
  std::string codeset = "UTF-8";      // the session's character set: characters are typed in it
  std::string locale;                 // the session's locale, for its Compose table
  std::string traceFile;              // where to write the trace; none when empty
};

// Runs the session on the terminal at fds 0 (keys) and 1 (output) until the command ends.
// Returns the command's exit status (128+N when signal N ended it), 129 when the terminal hung
// up, or 1 when the session could not start (message on standard error).
int runRelay(const RelayOptions& options);
