#pragma once
// Waiting for a condition instead of sleeping for a guessed time.

#include <chrono>
#include <functional>

// Polls `done` until it holds or `limit` has passed, and returns its last
// value. The limit only guards against a hang: sanitized programs on a loaded
// machine start and stop many times slower than plain ones.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));
