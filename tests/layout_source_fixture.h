/// A hand-checked 306-byte layout with odd values in every header field and in a few keys, and the
/// golden file of its source; shared by the source and the typewarp-layout tests.
#pragma once
#include <string>

#include "layout/layout_source.h"

inline const unsigned char FIXTURE_BYTES[LAYOUT_FILE_SIZE] = {
    // LayoutHeader
    'M', 'y', ' ', '"', 'K', '\\', 'D', '"',  // name 0..7: My "K\D"
    0x00,                                     // name 8: the end of the name text
    'z',                                      // name 9: a byte after the end, kept
    0x00, 0x00, 0x00, 0x00,                   // name 10..13
    0x01,                                     // name 14: not zero
    0x02,                                     // altUpperMode: 2, neither named value
    0x05,                                     // switchKeyShifts: Alt and Shift
    0x57,                                     // switchKeyScan: F11
    // KeyTable: opaque, capsLock, Lower, Upper, Alt, AltUpper
    0x7F, 0, '1', '!', 0x00, 0x00,     // slot 0  AE01: opaque 0x7F
    0, 0, '2', '@', 0x00, 0x00,        // slot 1  AE02
    0, 0, '3', '#', 0x00, 0x00,        // slot 2  AE03
    0, 0, '4', '$', 0x00, 0x00,        // slot 3  AE04
    0, 0, '5', '%', 0x00, 0x00,        // slot 4  AE05
    0, 0, '6', '^', 0x00, 0x00,        // slot 5  AE06
    0, 0, '7', '&', 0x00, 0x00,        // slot 6  AE07
    0, 0, '8', '*', 0x00, 0x00,        // slot 7  AE08
    0, 0, '9', '(', 0x00, 0x00,        // slot 8  AE09
    0, 0, '0', ')', 0x00, 0x00,        // slot 9  AE10
    0, 0, '-', '_', 0x00, 0x00,        // slot 10 AE11
    0, 0, '=', '+', 0x00, 0x00,        // slot 11 AE12
    0, 1, 'q', 'Q', 0x84, 0x8E,        // slot 12 AD01: Alt a-umlaut, AltUpper A-umlaut
    0, 1, 'w', 'W', 0x00, 0x00,        // slot 13 AD02
    0, 1, 'e', 'E', 0x82, 0x90,        // slot 14 AD03: Alt e-acute, AltUpper E-acute
    0, 1, 'r', 'R', 0x00, 0x00,        // slot 15 AD04
    0, 1, 't', 'T', 0x00, 0x00,        // slot 16 AD05
    0, 1, 'y', 'Y', 0x00, 0x00,        // slot 17 AD06
    0, 1, 'u', 'U', 0x00, 0x00,        // slot 18 AD07
    0, 1, 'i', 'I', 0x00, 0x00,        // slot 19 AD08
    0, 1, 'o', 'O', 0x00, 0x00,        // slot 20 AD09
    0, 1, 'p', 'P', 0x00, 0x00,        // slot 21 AD10
    0, 0, '[', '{', 0x00, 0x00,        // slot 22 AD11
    0, 0, ']', '}', 0x00, 0x00,        // slot 23 AD12
    0, 2, 'a', 'A', 0x00, 0x00,        // slot 24 AC01: capsLock 2
    0, 1, 's', 'S', 0xE1, 0x00,        // slot 25 AC02: Alt sharp s
    0, 1, 'd', 'D', 0x00, 0x00,        // slot 26 AC03
    0, 1, 'f', 'F', 0x00, 0x00,        // slot 27 AC04
    0, 1, 'g', 'G', 0x00, 0x00,        // slot 28 AC05
    0, 1, 'h', 'H', 0x00, 0x00,        // slot 29 AC06
    0, 1, 'j', 'J', 0x00, 0x00,        // slot 30 AC07
    0, 1, 'k', 'K', 0x00, 0x00,        // slot 31 AC08
    0, 1, 'l', 'L', 0x00, 0x00,        // slot 32 AC09
    0, 0, ';', ':', 0x00, 0x00,        // slot 33 AC10
    0, 0, '\'', '"', 0x00, 0x00,       // slot 34 AC11
    0, 0, '`', '~', 0x1B, 0x20,        // slot 35 TLDE: Alt a control byte, AltUpper a blank
    0, 0, '\\', '|', 0xFF, 0xF0,       // slot 36 BKSL: no-break space, soft hyphen
    0, 1, 'z', 'Z', 0x00, 0x00,        // slot 37 AB01
    0, 1, 'x', 'X', 0x00, 0x00,        // slot 38 AB02
    0, 1, 'c', 'C', 0x00, 0x00,        // slot 39 AB03
    0, 1, 'v', 'V', 0x00, 0x00,        // slot 40 AB04
    0, 1, 'b', 'B', 0x00, 0x00,        // slot 41 AB05
    0, 1, 'n', 'N', 0x00, 0x00,        // slot 42 AB06
    0, 1, 'm', 'M', 0x00, 0x00,        // slot 43 AB07
    0, 0, ',', '<', 0x00, 0x00,        // slot 44 AB08
    0, 0, '.', '>', 0x00, 0x00,        // slot 45 AB09
    0, 0, '/', '?', '#', 0x00,         // slot 46 AB10: Alt '#', not a comment
    0xFF, 0xFF, '<', '>', 0x7F, 0xC9,  // slot 47 LSGT: opaque and capsLock 0xFF, Alt 0x7F, AltUpper a box corner
};

inline const char* const FIXTURE_GOLDEN = "layout_source_fixture.txt";

inline std::string fixtureBytes() {
  return std::string(reinterpret_cast<const char*>(FIXTURE_BYTES), LAYOUT_FILE_SIZE);
}
