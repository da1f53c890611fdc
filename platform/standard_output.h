/// The end of a program's standard output: written whole, or the user told why not, so that a
/// full disk or a closed pipe is never reported as success.
#pragma once

// Flushes standard output. False, after saying on standard error "PROGRAM: cannot write to
// standard output" and the system's reason, when any write to it failed.
bool standardOutputWritten(const char* program);
