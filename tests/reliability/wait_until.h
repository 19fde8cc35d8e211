#pragma once
// Waiting on conditions with limits generous enough for a loaded machine and
// a sanitized build, instead of sleeping for a guessed time.

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "ipc_test_client.h"

// Polls `done` until it holds or `limit` has passed; returns its last value.
inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The next message on the client's connection; nothing when none came in time.
template <typename Message>
std::optional<Message> next_message(ipc_test_client_t& client, std::chrono::seconds limit = std::chrono::seconds(30))
{
    Message message;
    if (!wait_until([&] { return client.try_read(message); }, limit))
        return std::nullopt;
    return message;
}
