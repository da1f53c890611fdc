/*
 * Reads and changes the keymap of an X server over one xcb connection, and compares two keymaps
 * key by key. connect has to succeed before the other XServer methods run, because it fills in the
 * connection, root window and keyboard id they use. The names travel as a root window property and
 * the keymap comes back through libxkbcommon-x11, while loading is left to the xkbcomp program,
 * which opens the display by name and not through this connection. The functions that compile,
 * print and compare keymaps need no server.
 */
#include "desktop/x_server.h"

// xcb's keyboard extension header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/external_program.h"

namespace {

constexpr std::string_view RULES_NAMES_PROPERTY = "_XKB_RULES_NAMES";
// The property request counts its length in 32-bit words, so 1024 asks for at most 4096 bytes of
// names.
constexpr std::uint32_t RULES_NAMES_MAX_WORDS = 1024;
// The X property format, in bits per element: with 8 each element is one byte, so the element
// count and the byte length are the same number.
constexpr std::uint8_t PROPERTY_FORMAT_BYTES = 8;
// The keycodes an X server holds.
constexpr xkb_keycode_t X_KEYCODE_MIN = 8;
constexpr xkb_keycode_t X_KEYCODE_MAX = 255;
// The differences named before the rest are counted only.
constexpr int DIFFERENCES_SHOWN = 5;

// xcb returns replies and errors as malloc'ed blocks the caller owns, so they must go back through
// free, not delete.
struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, ReplyFree>;

// The 0 lets the server create the atom when it does not exist yet, so XCB_ATOM_NONE here means
// that the request failed. A root window without the property is noticed only when ruleNames reads
// it.
xcb_atom_t rulesNamesAtom(xcb_connection_t* connection) {
  ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, RULES_NAMES_PROPERTY.size(), RULES_NAMES_PROPERTY.data()), nullptr));
  return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Joins the keysyms of one level with blanks. A level the key lacks yields "nothing", while
// libxkbcommon brings a group the key lacks back into the key's range, as it does for typing.
std::string keysymNames(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group, xkb_level_index_t level) {
  const xkb_keysym_t* syms = nullptr;
  const int count = xkb_keymap_key_get_syms_by_level(keymap, key, group, level, &syms);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char name[64];
    xkb_keysym_get_name(syms[i], name, sizeof name);
    text += (i > 0 ? " " : "") + std::string(name);
  }
  return text.empty() ? "nothing" : text;
}

}  // namespace

bool XServer::connect(const std::string& display, std::string& error) {
  int screenNumber = 0;
  // xcb_connect returns a connection object even when it fails, so failure is asked for separately
  // and the object still has to be disconnected, which connection_ does.
  connection_.reset(xcb_connect(display.c_str(), &screenNumber));
  if (xcb_connection_has_error(connection_.get()) != 0) {
    error = "cannot reach the X server " + display;
    return false;
  }
  // The extension has to be negotiated on this connection before the server accepts the keymap,
  // state and lock requests of the other methods.
  if (xkb_x11_setup_xkb_extension(connection_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    error = "the X server " + display + " has no keyboard extension";
    return false;
  }
  device_ = xkb_x11_get_core_keyboard_device_id(connection_.get());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
  if (device_ < 0 || screen == nullptr) {
    error = "the X server " + display + " has no keyboard";
    return false;
  }
  root_ = screen->root;
  return true;
}

bool XServer::ruleNames(XkbRuleNames& names) const {
  const xcb_atom_t atom = rulesNamesAtom(connection_.get());
  if (atom == XCB_ATOM_NONE) return false;
  ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection_.get(), xcb_get_property(connection_.get(), 0, root_, atom, XCB_ATOM_STRING, 0, RULES_NAMES_MAX_WORDS),
      nullptr));
  // A missing property arrives as a reply with format 0, not as a null reply. names is left
  // untouched on this path.
  if (!property || property->format != PROPERTY_FORMAT_BYTES || xcb_get_property_value_length(property.get()) == 0)
    return false;
  const std::string_view value(static_cast<const char*>(xcb_get_property_value(property.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
  // The order of the fields is the format and must match setRuleNames. From "evdev", "pc105",
  // "us", each closed by a NUL, the fields start at 0, 6 and 12.
  std::string* fields[] = {&names.rules, &names.model, &names.layout, &names.variant, &names.options};
  std::size_t start = 0;
  for (std::string* field : fields) {
    // When the value ends early, find gives npos and end becomes value.size(), which puts start
    // one past it. Clamping start keeps substr in range, and the remaining fields become empty.
    const std::size_t from = std::min(start, value.size());
    const std::size_t end = std::min(value.find('\0', from), value.size());
    *field = std::string(value.substr(from, end - from));
    start = end + 1;
  }
  return true;
}

bool XServer::setRuleNames(const XkbRuleNames& names) const {
  const xcb_atom_t atom = rulesNamesAtom(connection_.get());
  if (atom == XCB_ATOM_NONE) return false;
  std::string value;
  // Empty fields still write their NUL; without it the later fields would move up one place when
  // read back.
  for (const std::string* field : {&names.rules, &names.model, &names.layout, &names.variant, &names.options}) {
    value += *field + '\0';
  }
  // The checked form holds an error back for xcb_request_check, which waits for the server's
  // answer, so the names are in place when this returns true.
  const xcb_void_cookie_t cookie =
      xcb_change_property_checked(connection_.get(), XCB_PROP_MODE_REPLACE, root_, atom, XCB_ATOM_STRING,
                                  PROPERTY_FORMAT_BYTES, static_cast<std::uint32_t>(value.size()), value.data());
  ReplyPtr<xcb_generic_error_t> failure(xcb_request_check(connection_.get(), cookie));
  return failure == nullptr;
}

// Asks the server anew on each call, so a keymap loaded in the meantime is seen.
XkbKeymapPtr XServer::keymap(xkb_context* context) const {
  return XkbKeymapPtr(xkb_x11_keymap_new_from_device(context, connection_.get(), device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

bool XServer::lockGroup(unsigned group) const {
  // The zero masks leave modifier locks and latches as they are; the 1 switches on the group lock,
  // and no group latch is changed.
  const xcb_void_cookie_t cookie =
      xcb_xkb_latch_lock_state_checked(connection_.get(), static_cast<xcb_xkb_device_spec_t>(device_), 0, 0, 1,
                                       static_cast<std::int32_t>(group), 0, 0, 0);
  ReplyPtr<xcb_generic_error_t> failure(xcb_request_check(connection_.get(), cookie));
  return failure == nullptr;
}

unsigned XServer::lockedGroup() const {
  ReplyPtr<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(
      connection_.get(), xcb_xkb_get_state(connection_.get(), static_cast<xcb_xkb_device_spec_t>(device_)), nullptr));
  // A request that fails also gives 0, the same value as the first group.
  return state ? state->lockedGroup : 0;
}

bool loadXkbKeymap(const std::string& display, const std::string& text, std::string& error) {
  // xkbcomp reads the keymap from its standard input ("-") and writes it to the server.
  const ProgramOutput result = runProgramWithInput({"xkbcomp", "-w0", "-", display}, text);
  if (result.ran && result.exitStatus == 0) return true;
  // A program that did not run has no messages of its own, so the reason then comes from
  // result.error instead of its error output.
  error = !result.ran ? "cannot run xkbcomp (x11-xkb-utils): " + result.error
                      : "xkbcomp could not load the keymap into " + display + ": " + result.err;
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return false;
}

XkbKeymapPtr compileRuleNames(xkb_context* context, const XkbRuleNames& names) {
  // rmlvo only borrows the strings of names, which must stay unchanged until the call returns.
  const xkb_rule_names rmlvo = {names.rules.c_str(), names.model.c_str(), names.layout.c_str(), names.variant.c_str(),
                                names.options.c_str()};
  return XkbKeymapPtr(xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::string keymapText(xkb_keymap* keymap) {
  // The library hands over a malloc'ed string, so it is copied and then freed. A null result
  // becomes an empty string.
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string copy = text != nullptr ? text : "";
  std::free(text);
  return copy;
}

std::string keymapDifferences(xkb_keymap* wanted, xkb_keymap* held) {
  std::vector<std::string> lines;
  if (xkb_keymap_num_layouts(wanted) != xkb_keymap_num_layouts(held)) {
    lines.push_back(std::to_string(xkb_keymap_num_layouts(held)) + " groups, not " +
                    std::to_string(xkb_keymap_num_layouts(wanted)));
  }
  // The range is that of wanted, cut to what X can hold: keycodes 8 to 708 are compared as 8 to
  // 255.
  const xkb_keycode_t first = std::max(X_KEYCODE_MIN, xkb_keymap_min_keycode(wanted));
  const xkb_keycode_t last = std::min(X_KEYCODE_MAX, xkb_keymap_max_keycode(wanted));
  for (xkb_keycode_t key = first; key <= last; ++key) {
    // Taking the larger count, here and for the levels, catches what only one keymap has: with two
    // levels wanted and four held, levels 3 and 4 are compared against "nothing".
    const xkb_layout_index_t groups =
        std::max(xkb_keymap_num_layouts_for_key(wanted, key), xkb_keymap_num_layouts_for_key(held, key));
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
      const xkb_level_index_t levels =
          std::max(xkb_keymap_num_levels_for_key(wanted, key, group), xkb_keymap_num_levels_for_key(held, key, group));
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const std::string want = keysymNames(wanted, key, group, level);
        const std::string have = keysymNames(held, key, group, level);
        if (want == have) continue;
        const char* name = xkb_keymap_key_get_name(wanted, key);
        // Groups and levels count from 0 in the library but from 1 in the text. A key without a
        // name is shown by its keycode.
        lines.push_back("<" + std::string(name != nullptr ? name : std::to_string(key)) + "> group " +
                        std::to_string(group + 1) + " level " + std::to_string(level + 1) + ": " + have + ", not " +
                        want);
      }
    }
  }
  std::string text;
  // With seven lines, five are written and then "and 2 more differences".
  for (std::size_t i = 0; i < lines.size() && i < DIFFERENCES_SHOWN; ++i) text += lines[i] + "\n";
  if (lines.size() > DIFFERENCES_SHOWN)
    text += "and " + std::to_string(lines.size() - DIFFERENCES_SHOWN) + " more differences\n";
  return text;
}
