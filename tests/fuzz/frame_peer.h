#pragma once
// What the fuzz targets of the programs' receive paths share: a log sink that
// drops every line, and the peer's side of a link that hands over one frame
// while the program's event loop runs.

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/log.h"
#include "tests/support/temp_dir.h"

// Formatting still runs at every level the threshold lets through; the lines go nowhere.
class fuzz_discard_log_t : public cf_log_t {
public:
    void write(level_t, const std::string&) override {}
    void write_child(const std::string&, pid_t, const std::string&) override {}
    void out_of_memory() noexcept override {}
};

// `payload` behind its 4-byte length in host byte order.
inline std::string fuzz_frame(std::string_view payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(reinterpret_cast<const char*>(&length), 4);
    frame.append(payload);
    return frame;
}

// Writes `frame` to the non-blocking socket `fd` and calls `run_ready` (runs
// the ready handlers of the other side's event loop, returns how many ran)
// until the frame is out, or the other side has closed, and a call runs none.
// What arrives on `fd` meanwhile is read and dropped, so that replies never
// stall the other side.
inline void fuzz_exchange(int fd, std::string_view frame, const std::function<std::size_t()>& run_ready)
{
    std::size_t written = 0;
    char dropped[65536];
    for (;;) {
        if (written < frame.size()) {
            const ssize_t sent = ::send(fd, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            else if (errno != EAGAIN && errno != EINTR)
                written = frame.size();
        }
        bool received = false;
        while (::recv(fd, dropped, sizeof dropped, 0) > 0)
            received = true;
        const std::size_t ran = run_ready();
        if (written == frame.size() && ran == 0 && !received)
            return;
    }
}
