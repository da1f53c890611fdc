/// How one run of the character class table is packed into 32 bits: the run's first code point
/// above its class and its width. Shared by the table's generator and its reader.
#pragma once
#include <cstdint>

#include "text/code_points.h"

constexpr unsigned RUN_START_SHIFT = 8;
constexpr std::uint32_t RUN_BITS_MASK = (1u << RUN_START_SHIFT) - 1;
constexpr unsigned RUN_CLASS_SHIFT = 1;
constexpr std::uint32_t RUN_CLASS_MASK = 0x7u << RUN_CLASS_SHIFT;
constexpr std::uint32_t RUN_WIDE_BIT = 1;
