/*
 * Writes from a forked child before its exec using only write(2), and looks up errno descriptions
 * without locale or allocation.
 */
#include "common/child_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void cf_child_write(const char* text) noexcept
{
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, length);
        // An interrupted write is retried; a write that fails for any other reason, or returns
        // zero, ends the loop with the rest unwritten.
        if (written <= 0 && errno != EINTR)
            return;
        if (written > 0) {
            text += written;
            length -= static_cast<std::size_t>(written);
        }
    }
}

const char* cf_child_error_text(int error) noexcept
{
    // A number without a description yields null, which becomes the fixed text.
    const char* text = ::strerrordesc_np(error);
    return text ? text : "Unknown error";
}
