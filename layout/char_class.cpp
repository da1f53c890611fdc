#include "layout/char_class.h"

#include <algorithm>
#include <iterator>

#include "layout/char_class_bits.h"

namespace {

// Runs of code points with the same properties, each as its first code point and its bits
// (char_class_bits.h), in code point order; written by char_class_table at build time.
constexpr std::uint32_t CHAR_RUNS[] = {
#include "layout/char_class_table.inc"
};

}  // namespace

CharProperties charProperties(char32_t c) {
  if (c > LAST_CODE_POINT) return {CharClass::UNPRINTABLE, false};
  // The last run that starts at or before c.
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << RUN_START_SHIFT) | RUN_BITS_MASK;
  const std::uint32_t run = *(std::upper_bound(std::begin(CHAR_RUNS), std::end(CHAR_RUNS), key) - 1);
  return {static_cast<CharClass>((run & RUN_CLASS_MASK) >> RUN_CLASS_SHIFT), (run & RUN_WIDE_BIT) != 0};
}
