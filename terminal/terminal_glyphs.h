/// How code page 850 bytes are drawn on a terminal: the locale's character set and the line-drawing
/// set of the terminal's terminfo entry. Apart from charset.h, so that a program that only prints
/// text in the locale's set does not load unibilium.
#pragma once
#include <string>

#include "terminal/charset.h"

// The terminal's line-drawing set comes from its terminfo entry (acsc, smacs, rmacs, enacs).
TerminalGlyphs terminalGlyphs(const std::string& codeset, const char* terminalType);
