// The klc and keylayout engines: the layout written as a Windows .klc or a macOS .keylayout (dead
// key tables from the same Compose table as the other engines), read back by from-klc or
// from-keylayout, and the result typed as typewarp-shell types it. They show that what a test
// types survives the trip through each format; they do not run Windows' or macOS' own keyboard
// code, which no machine here has.
#include <xkbcommon/xkbcommon-compose.h>

#include "interchange/keylayout_format.h"
#include "interchange/keymap_export.h"
#include "interchange/klc_format.h"
#include "interchange/typing_engine.h"
#include "layout/xkb_session.h"

namespace {

XkbComposeTablePtr typingComposeTable(XkbSession& session) {
  if (!session.ok()) return nullptr;
  return XkbComposeTablePtr(
      xkb_compose_table_new_from_locale(session.context(), TYPING_COMPOSE_LOCALE, XKB_COMPOSE_COMPILE_NO_FLAGS));
}

}  // namespace

std::unique_ptr<TypingEngine> makeKlcEngine(const UnicodeLayout& layout, std::string& error) {
  XkbSession session;
  const XkbComposeTablePtr compose = typingComposeTable(session);
  UnicodeLayout back;
  KlcError klcError;
  if (!readKlc(writeKlc(layout, compose.get()).bytes, back, klcError)) {
    error = "from-klc refused what to-klc wrote: line " + std::to_string(klcError.line) + ": " + klcError.message;
    return nullptr;
  }
  return makeSessionEngine(back, error);
}

std::unique_ptr<TypingEngine> makeKeylayoutEngine(const UnicodeLayout& layout, std::string& error) {
  XkbSession session;
  const XkbComposeTablePtr compose = typingComposeTable(session);
  UnicodeLayout back;
  KeylayoutError keylayoutError;
  if (!readKeylayout(writeKeylayout(layout, compose.get()).text, back, keylayoutError)) {
    error = "from-keylayout refused what to-keylayout wrote: line " + std::to_string(keylayoutError.line) + ": " +
            keylayoutError.message;
    return nullptr;
  }
  return makeSessionEngine(back, error);
}
