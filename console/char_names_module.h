/// The C interface of libtypewarp-names.so, the private library that reads character names from
/// ICU. The programs open it when a name is first shown or searched, so ICU's start-up cost falls
/// only on a run that needs a name.
#pragma once
#include <cstdint>

constexpr const char* NAMES_MODULE_FILE = "libtypewarp-names.so";

extern "C" {
// Writes c's Unicode name (or, with label non-zero, ICU's label such as "<control-0001>") into
// buffer; its length, or 0 when there is none.
using CharNameFunction = int (*)(std::uint32_t c, int label, char* buffer, int size);
constexpr const char* CHAR_NAME_FUNCTION = "typewarpCharName";

// Called once for every named character, in code point order.
using NameSink = void (*)(void* context, std::uint32_t c, const char* name, int length);
using EnumNamesFunction = void (*)(NameSink sink, void* context);
constexpr const char* ENUM_NAMES_FUNCTION = "typewarpEnumNames";
}
