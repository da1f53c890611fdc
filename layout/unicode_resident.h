/// A Unicode layout to and from the byte form the resident library keeps it in, and the active
/// layout in Unicode: the one kept beside V1/V2, or V1/V2's own.
#pragma once
#include <string>
#include <string_view>

#include "layout/unicode_layout.h"

// The layout in the resident byte form (UNICODE_LAYOUT_SIZE bytes). A name longer than the form
// holds is cut at a character boundary.
std::string unicodeLayoutBytes(const UnicodeLayout& layout);
// The layout from bytes in that form; false (layout unspecified) when they are not one, or the
// name is not UTF-8.
bool unicodeLayoutFromBytes(std::string_view bytes, UnicodeLayout& layout);

// The Unicode layout kept by the resident library, as last read; false when it keeps none (or a
// damaged one).
bool storedUnicodeLayout(UnicodeLayout& layout);
// The resident library's Unicode layout as last read, else (none kept, or a damaged one) the
// Unicode layout of header and table, which are V1/V2 as last read.
UnicodeLayout residentUnicodeLayout(const LayoutHeader& header, const KeyTable& table);
// Hands layout to the resident library for the next F1; false when it refused it.
bool offerUnicodeLayout(const UnicodeLayout& layout);
