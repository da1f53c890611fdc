/*
 * Polls a condition against a steady clock, which changes of the system time do not move.
 */
#include "support/waiting.h"

#include <chrono>
#include <thread>

namespace {

constexpr int POLL_INTERVAL_MS = 20;

}  // namespace

bool waitUntil(const std::function<bool()>& ready, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    // Checked after ready(), so even a zero timeout tests the condition once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(POLL_INTERVAL_MS));
  }
}
