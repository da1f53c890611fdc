/*
 * Forwards three keysym lookups to libxkbcommon, which is opened at run time by the first call to
 * any of them. The function pointers found then are shared by the wrappers for the rest of the
 * process. Each wrapper tests its own pointer before calling, so a missing library gives the
 * no-result value.
 */
#include "layout/keysym_names.h"

#include "platform/private_module.h"

namespace {

constexpr const char* XKBCOMMON_FILE = "libxkbcommon.so.0";

struct KeysymFunctions {
  decltype(&xkb_keysym_from_name) fromName = nullptr;
  decltype(&xkb_keysym_get_name) getName = nullptr;
  decltype(&xkb_utf32_to_keysym) ofCharacter = nullptr;
};

// The library's functions, looked up once; null where it could not be opened.
const KeysymFunctions& keysymFunctions() {
  // The static runs the lookup once, even when threads make the first call together. Null pointers
  // are kept as well, so a failed open is not retried.
  static const KeysymFunctions functions = [] {
    KeysymFunctions found;
    void* module = openPrivateModule(XKBCOMMON_FILE, nullptr);
    found.fromName = reinterpret_cast<decltype(found.fromName)>(privateModuleFunction(module, "xkb_keysym_from_name"));
    found.getName = reinterpret_cast<decltype(found.getName)>(privateModuleFunction(module, "xkb_keysym_get_name"));
    found.ofCharacter =
        reinterpret_cast<decltype(found.ofCharacter)>(privateModuleFunction(module, "xkb_utf32_to_keysym"));
    return found;
  }();
  return functions;
}

}  // namespace

xkb_keysym_t keysymFromName(const char* name) {
  const auto fromName = keysymFunctions().fromName;
  return fromName != nullptr ? fromName(name, XKB_KEYSYM_NO_FLAGS) : XKB_KEY_NoSymbol;
}

int keysymName(xkb_keysym_t keysym, char* buffer, std::size_t size) {
  const auto getName = keysymFunctions().getName;
  return getName != nullptr ? getName(keysym, buffer, size) : -1;
}

xkb_keysym_t keysymOfCharacter(std::uint32_t c) {
  const auto ofCharacter = keysymFunctions().ofCharacter;
  return ofCharacter != nullptr ? ofCharacter(c) : XKB_KEY_NoSymbol;
}
