/*
 * Answers a prompt from the resident state alone: indicatorOption takes the label from the
 * argument, then printIndicator reads the state and prints what indicatorText makes of it.
 */
#include "shell/indicator.h"

#include <algorithm>
#include <cstdio>

#include "layout/resident_binding.h"
#include "resident/typewarp_resident.h"
#include "text/cp850.h"

std::string indicatorText(std::uint32_t status, const LayoutHeader& header, std::string_view label) {
  constexpr std::uint32_t ACTIVE = STATUS_LOADED | STATUS_REDEFINED;
  if ((status & ACTIVE) != ACTIVE) return {};
  if (!label.empty()) return std::string(label);
  std::string text;
  for (std::size_t i = 0; i < layoutNameLength(header); ++i) {
    const char32_t c = cp850ToUnicode(header.name[i]);
    // A control character left in, such as BEL, would cut short the title sequence showTitle
    // builds around this text.
    if (c >= U' ' && c != U'\x7f') text += encodeUtf8(c);
  }
  return text;
}

int printIndicator(std::string_view label) {
  const std::uint32_t status = F3(0);
  const std::string text = indicatorText(status, *sharedHeader, label);
  if (!text.empty()) std::printf("%s\n", text.c_str());
  return 0;
}

bool indicatorOption(std::string_view word, std::string_view& label) {
  constexpr std::string_view OPTION = "--indicator";
  if (!word.starts_with(OPTION) || (word.size() > OPTION.size() && word[OPTION.size()] != '=')) return false;
  // substr throws for a start past the end, so the bare option (11 characters) starts at 11, not
  // 12, and gives an empty label.
  label = word.substr(std::min(word.size(), OPTION.size() + 1));
  return true;
}
