/*
 * Polls the condition every 5 ms until it holds or the deadline passes.
 */
#include "tests/support/wait_until.h"

#include <thread>

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Past the deadline the condition is checked once more, so a late success still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
