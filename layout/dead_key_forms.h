/// How a dead key is drawn and named by a character of its own: its spacing accent where Unicode
/// has one (˘ for dead_breve), else its combining mark (U+0323 for dead_belowdot).
#pragma once
#include "layout/unicode_layout.h"

// The dead key's spacing accent or combining mark; 0 for a dead key without a mark of its own
// (dead_a, dead_greek, ...) and for a cell that is no dead key.
char32_t deadKeyMark(LayoutCell cell);
// The dead key whose mark c is; NO_CHARACTER when c is none's.
LayoutCell deadKeyOfMark(char32_t c);
