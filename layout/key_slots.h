/// The 48 typing keys, one table: each slot's XKB key name, Linux keycode (its PC scan code too)
/// and US legends; and the keyboard's rows, the one statement of which key stands where. Every
/// other list of slots or rows (source names and order, keymap keycodes, the US base layout of
/// typewarp-shell, the key decoder's scan codes, the keyboard pictures) is derived from them.
#pragma once
#include <linux/input-event-codes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "layout/layout_record.h"

struct KeySlot {
  std::string_view xkbName;
  std::uint8_t keycode;  // the Linux keycode, which for these keys is also the PC (set 1) scan code
  char usLower;          // the US legends; 0 where a US keyboard has no such key
  char usUpper;
};

inline constexpr KeySlot KEY_SLOT_TABLE[KEY_SLOTS] = {
    {"AE01", KEY_1, '1', '!'},          {"AE02", KEY_2, '2', '@'},           {"AE03", KEY_3, '3', '#'},
    {"AE04", KEY_4, '4', '$'},          {"AE05", KEY_5, '5', '%'},           {"AE06", KEY_6, '6', '^'},
    {"AE07", KEY_7, '7', '&'},          {"AE08", KEY_8, '8', '*'},           {"AE09", KEY_9, '9', '('},
    {"AE10", KEY_0, '0', ')'},          {"AE11", KEY_MINUS, '-', '_'},       {"AE12", KEY_EQUAL, '=', '+'},
    {"AD01", KEY_Q, 'q', 'Q'},          {"AD02", KEY_W, 'w', 'W'},           {"AD03", KEY_E, 'e', 'E'},
    {"AD04", KEY_R, 'r', 'R'},          {"AD05", KEY_T, 't', 'T'},           {"AD06", KEY_Y, 'y', 'Y'},
    {"AD07", KEY_U, 'u', 'U'},          {"AD08", KEY_I, 'i', 'I'},           {"AD09", KEY_O, 'o', 'O'},
    {"AD10", KEY_P, 'p', 'P'},          {"AD11", KEY_LEFTBRACE, '[', '{'},   {"AD12", KEY_RIGHTBRACE, ']', '}'},
    {"AC01", KEY_A, 'a', 'A'},          {"AC02", KEY_S, 's', 'S'},           {"AC03", KEY_D, 'd', 'D'},
    {"AC04", KEY_F, 'f', 'F'},          {"AC05", KEY_G, 'g', 'G'},           {"AC06", KEY_H, 'h', 'H'},
    {"AC07", KEY_J, 'j', 'J'},          {"AC08", KEY_K, 'k', 'K'},           {"AC09", KEY_L, 'l', 'L'},
    {"AC10", KEY_SEMICOLON, ';', ':'},  {"AC11", KEY_APOSTROPHE, '\'', '"'}, {"TLDE", KEY_GRAVE, '`', '~'},
    {"BKSL", KEY_BACKSLASH, '\\', '|'}, {"AB01", KEY_Z, 'z', 'Z'},           {"AB02", KEY_X, 'x', 'X'},
    {"AB03", KEY_C, 'c', 'C'},          {"AB04", KEY_V, 'v', 'V'},           {"AB05", KEY_B, 'b', 'B'},
    {"AB06", KEY_N, 'n', 'N'},          {"AB07", KEY_M, 'm', 'M'},           {"AB08", KEY_COMMA, ',', '<'},
    {"AB09", KEY_DOT, '.', '>'},        {"AB10", KEY_SLASH, '/', '?'},       {"LSGT", KEY_102ND, 0, 0},
};

// The Linux keycode of a key slot (2 for slot 0, the 1 key).
constexpr unsigned slotLinuxKeycode(std::size_t slot) { return KEY_SLOT_TABLE[slot].keycode; }
// The PC scan code of a key slot, as a key record on a US keyboard carries it.
constexpr std::uint8_t slotScanCode(std::size_t slot) { return KEY_SLOT_TABLE[slot].keycode; }

// The keyboard's rows, top to bottom, each key by its keycode from left to right as the keys
// stand (the backslash key ends the digit row; the extra key of 102-key keyboards starts the
// bottom row). The titles head the rows of a written layout source.
struct KeyboardRow {
  std::string_view title;
  std::span<const std::uint16_t> keycodes;
};
inline constexpr std::uint16_t DIGIT_ROW_KEYS[] = {
    KEY_GRAVE, KEY_1, KEY_2, KEY_3, KEY_4,     KEY_5,     KEY_6,
    KEY_7,     KEY_8, KEY_9, KEY_0, KEY_MINUS, KEY_EQUAL, KEY_BACKSLASH,
};
inline constexpr std::uint16_t UPPER_LETTER_ROW_KEYS[] = {
    KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_LEFTBRACE, KEY_RIGHTBRACE,
};
inline constexpr std::uint16_t HOME_ROW_KEYS[] = {
    KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_SEMICOLON, KEY_APOSTROPHE,
};
inline constexpr std::uint16_t BOTTOM_ROW_KEYS[] = {
    KEY_102ND, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M, KEY_COMMA, KEY_DOT, KEY_SLASH,
};
inline constexpr KeyboardRow KEYBOARD_ROWS[] = {
    {"digit row", DIGIT_ROW_KEYS},
    {"upper letter row", UPPER_LETTER_ROW_KEYS},
    {"home row", HOME_ROW_KEYS},
    {"bottom row", BOTTOM_ROW_KEYS},
};
inline constexpr std::size_t KEYBOARD_ROW_COUNT = std::size(KEYBOARD_ROWS);

// The slot of a typing key's keycode; KEY_SLOTS for a keycode that is no typing key.
constexpr std::size_t slotOfKeycode(unsigned keycode) {
  for (std::size_t slot = 0; slot < KEY_SLOTS; ++slot) {
    if (KEY_SLOT_TABLE[slot].keycode == keycode) return slot;
  }
  return KEY_SLOTS;
}

// The slots in keyboard order: the rows one after another.
constexpr std::array<std::size_t, KEY_SLOTS> keyboardOrder() {
  std::array<std::size_t, KEY_SLOTS> order{};
  std::size_t next = 0;
  for (const KeyboardRow& row : KEYBOARD_ROWS) {
    for (std::uint16_t keycode : row.keycodes) order[next++] = slotOfKeycode(keycode);
  }
  return order;
}
inline constexpr std::array<std::size_t, KEY_SLOTS> KEYBOARD_ORDER = keyboardOrder();

// Every slot stands in the rows exactly once.
constexpr bool rowsHoldEverySlotOnce() {
  std::size_t keys = 0;
  for (const KeyboardRow& row : KEYBOARD_ROWS) keys += row.keycodes.size();
  if (keys != KEY_SLOTS) return false;
  std::array<bool, KEY_SLOTS> seen{};
  for (std::size_t slot : KEYBOARD_ORDER) {
    if (slot >= KEY_SLOTS || seen[slot]) return false;
    seen[slot] = true;
  }
  return true;
}
static_assert(rowsHoldEverySlotOnce());
