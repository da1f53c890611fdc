/// Checks for fuzz targets: a broken property prints what failed and aborts, so that libFuzzer
/// keeps the input as a crash (assert would vanish in a release build). Inputs cut into reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

// A fuzz input as terminal reads: the first byte chooses where reads end (every (n+1)-th byte of
// the rest), the rest is the input.
struct ReadCuts {
  std::string_view input;
  std::vector<std::size_t> cuts;
};

inline ReadCuts readCuts(const std::uint8_t* data, std::size_t size) {
  ReadCuts reads{std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), {}};
  const std::size_t step = data[0] % 8 + 1;
  for (std::size_t at = step; at < reads.input.size(); at += step) reads.cuts.push_back(at);
  return reads;
}
