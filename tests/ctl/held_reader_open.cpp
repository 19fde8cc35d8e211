#include "held_reader_open.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <filesystem>
#include <system_error>

#include "syscall_stops.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

bool hold_reader_open(pid_t tool, const std::string& path, const std::function<void()>& at_entry,
                      const std::function<void()>& at_exit, const std::function<void()>& release)
{
    const std::string task = "/proc/" + std::to_string(tool) + "/task";
    pid_t reader = -1;
    const bool found = wait_until([&] {
        std::error_code error;
        for (fs::directory_iterator entry(task, error), end; !error && entry != end; entry.increment(error))
            if (entry->path().filename() != std::to_string(tool))
                reader = std::stoi(entry->path().filename());
        return reader > 0;
    });
    if (!found)
        return false;
    bool entered = false, left = false;
    {
        syscall_stops_t stops(reader, {SYS_openat}, [&](const syscall_stops_t::stop_t& stop) {
            const auto flags = static_cast<int>(stop.args[2]);
            std::error_code error;
            const fs::path directory =
                fs::read_symlink("/proc/" + std::to_string(tool) + "/fd/" + std::to_string(int(stop.args[0])), error);
            if (error || (flags & (O_PATH | O_DIRECTORY)) || directory / stop.text(1) != path)
                return true;
            if (stop.entry) {
                at_entry();
                entered = true;
                return true;
            }
            at_exit();
            left = true;
            return false;
        });
        release();
    }
    return entered && left;
}
