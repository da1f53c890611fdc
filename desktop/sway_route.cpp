// sway: the layout set on every keyboard through swaymsg (sway compiles it with libxkbcommon,
// which reads the user's XKB folder), and the configuration line that keeps it printed. With
// --add, the keyboard's current layouts are read back (swaymsg -t get_inputs) and named through
// libxkbregistry.
#include <xkbcommon/xkbregistry.h>

#include <memory>
#include <string_view>
#include <vector>

#include "desktop/routes.h"
#include "platform/external_program.h"

namespace {

constexpr const char* KEYBOARDS = "type:keyboard";

struct SwayCall {
  std::string out;
  std::string error;
};

SwayCall swaymsg(const std::string& socket, std::vector<std::string> words) {
  std::vector<std::string> argv{"swaymsg", "-s", socket};
  argv.insert(argv.end(), words.begin(), words.end());
  const ProgramOutput result = runProgramWithInput(argv, "");
  if (!result.ran) return {"", "cannot run swaymsg: " + result.error};
  if (result.exitStatus != 0) return {"", "swaymsg " + words.back() + " failed: " + result.out + result.err};
  return {result.out, ""};
}

// A JSON string starting at text[at] (after its opening quote) up to its closing quote.
std::string jsonString(std::string_view text, std::size_t& at) {
  std::string value;
  while (at < text.size() && text[at] != '"') {
    if (text[at] == '\\' && at + 1 < text.size()) ++at;
    value += text[at++];
  }
  ++at;
  return value;
}

// The strings of the first array named key in a JSON text.
std::vector<std::string> jsonStrings(std::string_view text, std::string_view key) {
  std::vector<std::string> values;
  std::size_t at = text.find("\"" + std::string(key) + "\"");
  if (at == std::string_view::npos) return values;
  at = text.find('[', at);
  const std::size_t end = text.find(']', at);
  while (at != std::string_view::npos && (at = text.find('"', at)) < end) {
    ++at;
    values.push_back(jsonString(text, at));
  }
  return values;
}

struct RxkbUnref {
  void operator()(rxkb_context* context) const { rxkb_context_unref(context); }
};

// The XKB names of layouts given by their descriptions, as libxkbregistry lists them; false when
// one is not listed.
bool namesOfDescriptions(const std::vector<std::string>& descriptions, LayoutList& names, std::string& missing) {
  std::unique_ptr<rxkb_context, RxkbUnref> context(rxkb_context_new(RXKB_CONTEXT_NO_FLAGS));
  if (!context || !rxkb_context_parse_default_ruleset(context.get())) return false;
  for (const std::string& description : descriptions) {
    rxkb_layout* found = nullptr;
    for (rxkb_layout* layout = rxkb_layout_first(context.get()); layout != nullptr && found == nullptr;
         layout = rxkb_layout_next(layout)) {
      const char* text = rxkb_layout_get_description(layout);
      if (text != nullptr && description == text) found = layout;
    }
    if (found == nullptr) {
      missing = description;
      return false;
    }
    const char* variant = rxkb_layout_get_variant(found);
    names.layouts.emplace_back(rxkb_layout_get_name(found));
    names.variants.emplace_back(variant != nullptr ? variant : "");
  }
  return true;
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

ActivationResult activateOnSway(const ActivationRequest& request) {
  const std::string socket = environmentValue("SWAYSOCK");
  if (socket.empty()) return refused("SWAYSOCK is not set: no sway session to activate a layout in");
  LayoutList names;
  if (request.add) {
    const SwayCall inputs = swaymsg(socket, {"-t", "get_inputs", "-r"});
    if (!inputs.error.empty()) return refused(inputs.error);
    const std::vector<std::string> current = jsonStrings(inputs.out, "xkb_layout_names");
    std::string missing;
    if (current.empty() || !namesOfDescriptions(current, names, missing)) {
      return refused("cannot tell the XKB name of sway's layout \"" + missing +
                     "\": add it by hand, with xkb_layout in sway's configuration");
    }
  }
  names.place(request.layout, request.variant, true);
  const std::size_t group = names.layouts.size() - 1;
  const std::string layouts = names.layoutText();
  const std::string variants = names.variantText();
  // The variants first, so that the layouts are compiled with the variants meant for them.
  for (const auto& [setting, value] : {std::pair{"xkb_variant", variants}, std::pair{"xkb_layout", layouts}}) {
    const SwayCall call = swaymsg(socket, {"input", KEYBOARDS, setting, quoted(value)});
    if (!call.error.empty()) return refused(call.error);
  }
  std::string error;
  if (request.add && !setDesktopGroupMarker("sway " + socket + " " + std::to_string(group), error)) {
    return refused(error);
  }
  if (!request.add) clearDesktopGroupMarker();
  std::string lines = "input " + std::string(KEYBOARDS) + " xkb_layout " + quoted(layouts) + "\n";
  if (variants.find_first_not_of(',') != std::string::npos) {
    lines += "input " + std::string(KEYBOARDS) + " xkb_variant " + quoted(variants) + "\n";
  }
  return doneWith("Activated " + layoutLabel(request) + " on every keyboard of sway: xkb_layout " + quoted(layouts) +
                  (request.add ? " (switch with sway's xkb_switch_layout; a load by typewarp switches to it, /Toggle "
                                 "and the SwitchKey to and "
                                 "fro, /Kill back)"
                               : "") +
                  ".\nTo keep it, put these lines in sway's configuration (~/.config/sway/config):\n" + lines +
                  "Undo: typewarp-layout deactivate (sway reloads its configuration).\n");
}

ActivationResult deactivateOnSway(const ActivationRequest&) {
  const std::string socket = environmentValue("SWAYSOCK");
  if (socket.empty()) return refused("SWAYSOCK is not set: no sway session");
  const SwayCall call = swaymsg(socket, {"reload"});
  if (!call.error.empty()) return refused(call.error);
  clearDesktopGroupMarker();
  return doneWith("sway reloaded its configuration: its keyboards have the layouts it names again.\n");
}
