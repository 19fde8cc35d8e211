#pragma once
// The next message of a test client, waited for instead of slept for.

#include <chrono>
#include <optional>

#include "ipc_test_client.h"
#include "tests/support/wait_until.h"

// The next message on the client's connection; nothing when none came in time.
template <typename Message>
std::optional<Message> next_message(ipc_test_client_t& client, std::chrono::seconds limit = std::chrono::seconds(30))
{
    Message message;
    if (!wait_until([&] { return client.try_read(message); }, limit))
        return std::nullopt;
    return message;
}
