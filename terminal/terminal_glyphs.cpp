/*
 * Builds the glyph table for one terminal by reading line-drawing strings from its terminfo entry
 * and handing them to glyphsInCodeset; a UTF-8 set skips the lookup.
 */
#include "terminal/terminal_glyphs.h"

extern "C" {
#include <unibilium.h>
}

namespace {

std::string terminfoString(unibi_term* entry, unibi_string name) {
  // A missing entry and a missing capability both end as an empty string.
  const char* value = entry != nullptr ? unibi_get_str(entry, name) : nullptr;
  return value != nullptr ? value : "";
}

}  // namespace

TerminalGlyphs terminalGlyphs(const std::string& codeset, const char* terminalType) {
  if (isUtf8Codeset(codeset)) return glyphsInCodeset(codeset, {});
  unibi_term* entry = terminalType != nullptr ? unibi_from_term(terminalType) : nullptr;
  const LineDrawingStrings strings{terminfoString(entry, unibi_acs_chars), terminfoString(entry, unibi_ena_acs),
                                   terminfoString(entry, unibi_enter_alt_charset_mode),
                                   terminfoString(entry, unibi_exit_alt_charset_mode)};
  // The strings are copies by now, so the entry they came from can go.
  if (entry != nullptr) unibi_destroy(entry);
  return glyphsInCodeset(codeset, strings);
}
