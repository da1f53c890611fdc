/// Waiting for an event (a screen, a file, an output, an exit) with one bound for every test.
#pragma once
#include <functional>

// How long a wait lasts before it fails: long enough for a loaded machine under the sanitizers;
// a passing test never waits it out.
constexpr int WAIT_MS = 20000;

// Waits until ready() holds, polling every 20 ms; false after timeoutMs.
bool waitUntil(const std::function<bool()>& ready, int timeoutMs = WAIT_MS);
