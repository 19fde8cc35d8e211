/*
 * Finds a thread of the tool other than its main one through /proc, traces its system calls with
 * syscall_stops_t, and runs the test's callbacks at the one stop that concerns the file at `path`.
 * Both hold functions keep one order: find the thread, start tracing, then call `release`, so the
 * thread moves on only once it is traced. They report whether the wanted stop came before tracing
 * ended.
 */
#include "held_reader_open.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <filesystem>
#include <system_error>

#include "syscall_stops.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// The tool's thread besides its main one, or -1 when it does not show.
pid_t reading_thread(pid_t tool)
{
    const std::string task = "/proc/" + std::to_string(tool) + "/task";
    pid_t reader = -1;
    // Polls until a task entry other than the main thread's id shows; a directory that cannot be
    // read yields no reader on that round, and if wait_until gives up, reader is still -1.
    wait_until([&] {
        std::error_code error;
        for (fs::directory_iterator entry(task, error), end; !error && entry != end; entry.increment(error))
            if (entry->path().filename() != std::to_string(tool))
                reader = std::stoi(entry->path().filename());
        return reader > 0;
    });
    return reader;
}

// Whether the stop is an openat of the tool `tool` that opens the file at `path` for reading.
bool opens_for_reading(pid_t tool, const syscall_stops_t::stop_t& stop, const std::string& path)
{
    if (stop.call != SYS_openat)
        return false;
    const auto flags = static_cast<int>(stop.args[2]);
    std::error_code error;
    // The call's first argument is the directory descriptor, and its /proc link gives the
    // directory that a relative name is taken from; a descriptor with no link there makes the stop
    // not match.
    const fs::path directory =
        fs::read_symlink("/proc/" + std::to_string(tool) + "/fd/" + std::to_string(int(stop.args[0])), error);
    // Under std::filesystem's operator/, an absolute name in the call replaces the directory, so
    // relative and absolute opens both compare against `path`; O_PATH and O_DIRECTORY opens do not
    // count as reads.
    return !error && !(flags & (O_PATH | O_DIRECTORY)) && directory / stop.text(1) == path;
}

} // namespace

bool hold_reader_open(pid_t tool, const std::string& path, const std::function<void()>& at_entry,
                      const std::function<void()>& at_exit, const std::function<void()>& release)
{
    const pid_t reader = reading_thread(tool);
    if (reader < 0)
        return false;
    bool entered = false, left = false;
    {
        // Returning true lets the thread run on to later stops; false is returned only after the
        // matching exit stop, and the braces end `stops` before the flags are read.
        syscall_stops_t stops(reader, {SYS_openat}, [&](const syscall_stops_t::stop_t& stop) {
            if (!opens_for_reading(tool, stop, path))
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

bool hold_reader_read(pid_t tool, const std::string& path, const std::function<void()>& at_read,
                      const std::function<void()>& release)
{
    const pid_t reader = reading_thread(tool);
    if (reader < 0)
        return false;
    long opened = -1;
    bool held = false;
    {
        syscall_stops_t stops(reader, {SYS_openat, SYS_read}, [&](const syscall_stops_t::stop_t& stop) {
            if (opened < 0) {
                // Only the exit stop carries the new descriptor; a failed open leaves a negative
                // result, so the search goes on.
                if (opens_for_reading(tool, stop, path) && !stop.entry)
                    opened = stop.result;
                return true;
            }
            // Reads of other descriptors pass, and only the first read on the opened descriptor is
            // held.
            if (stop.call != SYS_read || long(stop.args[0]) != opened)
                return true;
            at_read();
            held = true;
            return false;
        });
        release();
    }
    return held;
}
