/// NEED_OR_SKIP: for a test that needs what a machine may lack (root, a mount, tmux).
#pragma once
#include <cstdlib>

// Where the need is not met, the test fails in CI (the CI variable set, as .ci/run sets it), so
// that it never passes there unseen, and is skipped elsewhere.
#define NEED_OR_SKIP(condition, why)                     \
  do {                                                   \
    if (!(condition)) {                                  \
      if (std::getenv("CI") != nullptr) FAIL() << (why); \
      GTEST_SKIP() << (why);                             \
    }                                                    \
  } while (false)
