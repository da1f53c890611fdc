/// The routes of activation, one per session, and what they share.
#pragma once
#include <string>

#include "desktop/activation.h"

ActivationResult activateOnX11(const ActivationRequest& request);
ActivationResult deactivateOnX11(const ActivationRequest& request);
ActivationResult activateOnSway(const ActivationRequest& request);
ActivationResult deactivateOnSway(const ActivationRequest& request);
ActivationResult activateOnGnome(const ActivationRequest& request);
ActivationResult deactivateOnGnome(const ActivationRequest& request);
ActivationResult activateOnKde(const ActivationRequest& request);
ActivationResult deactivateOnKde(const ActivationRequest& request);
ActivationResult activateOnConsole(const ActivationRequest& request);
ActivationResult deactivateOnConsole(const ActivationRequest& request);

ActivationResult refused(std::string error);
ActivationResult doneWith(std::string out);
// An environment variable, or empty.
std::string environmentValue(const char* name);
// The layout as XKB names it: "de(nodeadkeys)".
std::string layoutLabel(const ActivationRequest& request);
// The option that switches between groups when a layout is added and none is set.
constexpr const char* GROUP_SWITCH_OPTION = "grp:alt_shift_toggle";
constexpr const char* GROUP_SWITCH_KEYS = "Alt+Shift";
// Writes or removes the marker that lets the resident library's toggle switch the group.
bool setDesktopGroupMarker(const std::string& words, std::string& error);
void clearDesktopGroupMarker();
