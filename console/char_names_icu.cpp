// libtypewarp-names.so: character names from ICU behind the C interface of char_names_module.h.
#include <unicode/uchar.h>

#include <type_traits>

#include "console/char_names_module.h"

namespace {

// The end passed to u_enumCharNames is exclusive, so this value, one past U+10FFFF, keeps the last
// code point in range.
constexpr UChar32 END_OF_CODE_POINTS = 0x110000;

struct Enumeration {
  NameSink sink;
  void* context;
};

// Adapts ICU's callback to the plain C sink, whose own context travels inside Enumeration.
// Returning true keeps the enumeration going; false would end it at this character.
UBool addName(void* context, UChar32 code, UCharNameChoice, const char* name, int32_t length) {
  const auto& enumeration = *static_cast<const Enumeration*>(context);
  enumeration.sink(enumeration.context, static_cast<std::uint32_t>(code), name, length);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int typewarpCharName(std::uint32_t c, int label, char* buffer,
                                                                       int size) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_charName(static_cast<UChar32>(c), label != 0 ? U_EXTENDED_CHAR_NAME : U_UNICODE_CHAR_NAME,
                                    buffer, size, &status);
  // ICU reports the full length even when the name doesn't fit, and a name that exactly fills the
  // buffer without its NUL is only a warning, which U_SUCCESS accepts. With size 128, a length of
  // 127 passes and 128 gives 0.
  return U_SUCCESS(status) && length < size ? length : 0;
}

extern "C" __attribute__((visibility("default"))) void typewarpEnumNames(NameSink sink, void* context) {
  Enumeration enumeration{sink, context};
  UErrorCode status = U_ZERO_ERROR;
  u_enumCharNames(0, END_OF_CODE_POINTS, addName, &enumeration, U_UNICODE_CHAR_NAME, &status);
}

static_assert(std::is_same_v<decltype(&typewarpCharName), CharNameFunction>);
static_assert(std::is_same_v<decltype(&typewarpEnumNames), EnumNamesFunction>);
