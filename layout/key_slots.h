/// The 48 typing keys, one table: each slot's XKB key name, Linux keycode (its PC scan code too)
/// and US legends. Every other list of slots (source names, keymap keycodes, the US base layout of
/// typewarp-shell, the key decoder's scan codes) is derived from it.
#pragma once
#include <cstddef>
#include <string_view>

#include "layout/layout_record.h"

struct KeySlot {
  std::string_view xkbName;
  std::uint8_t keycode;  // the Linux keycode, which for these keys is also the PC (set 1) scan code
  char usLower;          // the US legends; 0 where a US keyboard has no such key
  char usUpper;
};

inline constexpr KeySlot KEY_SLOT_TABLE[KEY_SLOTS] = {
    {"AE01", 2, '1', '!'},   {"AE02", 3, '2', '@'},  {"AE03", 4, '3', '#'},   {"AE04", 5, '4', '$'},
    {"AE05", 6, '5', '%'},   {"AE06", 7, '6', '^'},  {"AE07", 8, '7', '&'},   {"AE08", 9, '8', '*'},
    {"AE09", 10, '9', '('},  {"AE10", 11, '0', ')'}, {"AE11", 12, '-', '_'},  {"AE12", 13, '=', '+'},
    {"AD01", 16, 'q', 'Q'},  {"AD02", 17, 'w', 'W'}, {"AD03", 18, 'e', 'E'},  {"AD04", 19, 'r', 'R'},
    {"AD05", 20, 't', 'T'},  {"AD06", 21, 'y', 'Y'}, {"AD07", 22, 'u', 'U'},  {"AD08", 23, 'i', 'I'},
    {"AD09", 24, 'o', 'O'},  {"AD10", 25, 'p', 'P'}, {"AD11", 26, '[', '{'},  {"AD12", 27, ']', '}'},
    {"AC01", 30, 'a', 'A'},  {"AC02", 31, 's', 'S'}, {"AC03", 32, 'd', 'D'},  {"AC04", 33, 'f', 'F'},
    {"AC05", 34, 'g', 'G'},  {"AC06", 35, 'h', 'H'}, {"AC07", 36, 'j', 'J'},  {"AC08", 37, 'k', 'K'},
    {"AC09", 38, 'l', 'L'},  {"AC10", 39, ';', ':'}, {"AC11", 40, '\'', '"'}, {"TLDE", 41, '`', '~'},
    {"BKSL", 43, '\\', '|'}, {"AB01", 44, 'z', 'Z'}, {"AB02", 45, 'x', 'X'},  {"AB03", 46, 'c', 'C'},
    {"AB04", 47, 'v', 'V'},  {"AB05", 48, 'b', 'B'}, {"AB06", 49, 'n', 'N'},  {"AB07", 50, 'm', 'M'},
    {"AB08", 51, ',', '<'},  {"AB09", 52, '.', '>'}, {"AB10", 53, '/', '?'},  {"LSGT", 86, 0, 0},
};

// The Linux keycode of a key slot (2 for slot 0, the 1 key).
constexpr unsigned slotLinuxKeycode(std::size_t slot) { return KEY_SLOT_TABLE[slot].keycode; }
// The PC scan code of a key slot, as a key record on a US keyboard carries it.
constexpr std::uint8_t slotScanCode(std::size_t slot) { return KEY_SLOT_TABLE[slot].keycode; }
