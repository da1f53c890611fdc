/*
 * Connects to an X server, has libxkbcommon-x11 build the core keyboard's keymap and passes it to
 * importXkbKeymap for the layout. The name takes a separate path: it is read from a text property
 * of the root window, with the keymap's own description as the fallback. The XKB extension must be
 * set up on the connection before the device and keymap calls. The caller's keymap is written only
 * after the build has succeeded, so a false return leaves it as it was.
 */
#include "shell/x_server_keymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "layout/xkb_import.h"

namespace {

// The root window's property in which setxkbmap and the desktops keep the keymap's names:
// rules, model, layout, variant and options, each ended by a zero byte.
constexpr std::string_view RULES_NAMES_PROPERTY = "_XKB_RULES_NAMES";
constexpr int RULES_NAMES_LAYOUT = 2;
constexpr int RULES_NAMES_VARIANT = 3;
// Counted in 32-bit units, as xcb_get_property takes its length: 1024 words are at most 4096
// bytes.
constexpr std::uint32_t RULES_NAMES_MAX_WORDS = 1024;

struct ConnectionClose {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionClose>;
struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, ReplyFree>;

std::string firstItem(std::string_view list) { return std::string(list.substr(0, list.find(','))); }

// The XKB name of the first layout as the rules names give it: "de", "de(nodeadkeys)"; empty
// when the server keeps none.
std::string rulesNamesLayout(xcb_connection_t* connection, xcb_window_t root) {
  // The 1 asks for the atom only if it exists, so a server without the property answers NONE and
  // gains no new atom.
  ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, RULES_NAMES_PROPERTY.size(), RULES_NAMES_PROPERTY.data()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return {};
  ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_STRING, 0, RULES_NAMES_MAX_WORDS),
      nullptr));
  if (!property || property->format != 8) return {};
  const std::string_view value(static_cast<const char*>(xcb_get_property_value(property.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
  std::string_view fields[RULES_NAMES_VARIANT + 1];
  std::size_t start = 0;
  // Cuts the value at its zero bytes, as far as the variant. In a short value start runs past the
  // end; the clamps then keep substr from throwing and leave the remaining fields empty.
  for (std::string_view& field : fields) {
    const std::size_t end = std::min(value.find('\0', start), value.size());
    field = value.substr(std::min(start, value.size()), end - std::min(start, value.size()));
    start = end + 1;
  }
  // The two lists run in parallel, so their first items belong together: "de,us" with
  // "nodeadkeys," gives "de(nodeadkeys)", "us,de" with ",nodeadkeys" plain "us".
  const std::string layout = firstItem(fields[RULES_NAMES_LAYOUT]);
  const std::string variant = firstItem(fields[RULES_NAMES_VARIANT]);
  if (layout.empty()) return {};
  return variant.empty() ? layout : layout + "(" + variant + ")";
}

}  // namespace

bool readXServerKeymap(const char* display, XServerKeymap& keymap, std::string& error) {
  int screenNumber = 0;
  // xcb_connect returns an object even when it fails, so the error is asked of that object and the
  // deleter disconnects it on every path.
  Connection connection(xcb_connect(display, &screenNumber));
  if (xcb_connection_has_error(connection.get()) != 0) {
    error = std::string("cannot reach the X server ") + display;
    return false;
  }
  if (xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    error = std::string("the X server ") + display + " has no keyboard extension";
    return false;
  }
  XkbSession session;
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
  XkbKeymapPtr compiled(device < 0 ? nullptr
                                   : xkb_x11_keymap_new_from_device(session.context(), connection.get(), device,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!compiled) {
    error = std::string("the X server ") + display + " gave no keymap";
    return false;
  }
  XkbImport imported;
  importXkbKeymap(compiled.get(), imported);
  keymap.layout = imported.layout;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
  keymap.name = screen != nullptr ? rulesNamesLayout(connection.get(), screen->root) : std::string();
  if (keymap.name.empty()) {
    const char* description = xkb_keymap_layout_get_name(compiled.get(), 0);
    keymap.name = description != nullptr ? description : "of the X server";
  }
  return true;
}
