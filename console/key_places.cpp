// The picture's key places from the keyboard's rows. Kept apart from the drawing code: the rows'
// keycode names come with <linux/input-event-codes.h>, whose KEY_* macros would replace the
// console's own key codes.
#include "console/picture.h"
#include "layout/key_slots.h"

namespace {

// Where a row of keys stands in the picture: the picture line of its interiors' upper line and
// its first key's left column; the keys follow one another KEY_PITCH columns apart.
struct PictureRowPlace {
  std::uint16_t rowOffset;
  std::uint16_t firstColumn;
};
constexpr PictureRowPlace PICTURE_ROW_PLACES[KEYBOARD_ROW_COUNT] = {{1, 3}, {4, 11}, {7, 12}, {10, 9}};
constexpr std::uint16_t KEY_PITCH = 5;

constexpr std::array<KeyPlace, KEY_POSITIONS> placesOfKeys() {
  std::array<KeyPlace, KEY_POSITIONS> places{};
  std::size_t position = 0;
  for (std::size_t row = 0; row < KEYBOARD_ROW_COUNT; ++row) {
    const PictureRowPlace& at = PICTURE_ROW_PLACES[row];
    for (std::size_t key = 0; key < KEYBOARD_ROWS[row].keycodes.size(); ++key, ++position) {
      places[position] = {static_cast<std::uint16_t>(KEYBOARD_ORDER[position]),
                          static_cast<std::uint16_t>(at.firstColumn + key * KEY_PITCH), at.rowOffset};
    }
  }
  return places;
}

}  // namespace

constexpr std::array<KeyPlace, KEY_POSITIONS> keyPlaces = placesOfKeys();
