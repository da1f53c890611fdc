/// What a prompt, a status line or the terminal's title shows of the session's state: the active
/// layout while it is loaded and switched on, nothing otherwise. Reads the resident state only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "layout/layout_record.h"

// label while the layout is loaded and switched on (the layout's name, as UTF-8 without control
// characters, where label is empty); empty while it is not.
std::string indicatorText(std::uint32_t status, const LayoutHeader& header, std::string_view label);

// Prints indicatorText for the resident state, with a line end, or nothing; the exit status.
int printIndicator(std::string_view label);

// Whether word is the option --indicator or --indicator=LABEL; label receives LABEL (or nothing).
bool indicatorOption(std::string_view word, std::string_view& label);
