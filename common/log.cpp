#include "common/log.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "common/log_copy.h"
#include "common/log_line.h"

int cf_log_t::level_ = cf_log_t::Debug;
boost::mutex cf_log_t::mutex_;

namespace {

enum class phase_t : int { buffering, installed, exiting };

using early_line_t = std::pair<cf_log_t::level_t, std::string>;

// Defined after the mutex so that they are destroyed before it, in this order:
// the guard, the installed sink, the kept lines.
std::vector<early_line_t> early_lines;
std::shared_ptr<cf_log_t> installed_sink;
std::atomic<phase_t> phase{phase_t::buffering};
std::function<void(cf_log_t::level_t, const std::string&)> line_copy;

// The installed sink, copied under the mutex so that a sink replaced by another
// thread stays alive until this line is written.
std::shared_ptr<cf_log_t> current_sink()
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    return installed_sink;
}

// Where a line goes in the current phase; `copied` lines are first handed to
// the copy, if there is one.
void dispatch(cf_log_t::level_t level, const std::string& text, bool copied = false)
{
    std::shared_ptr<cf_log_t> sink;
    {
        std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
        if (copied && line_copy)
            line_copy(level, text);
        switch (phase.load()) {
            case phase_t::buffering:
                early_lines.emplace_back(level, text);
                return;
            case phase_t::installed:
                sink = installed_sink;
                break;
            case phase_t::exiting:
                break;
        }
    }
    if (sink) {
        sink->write(level, text);
    } else if (level >= cf_log_t::level_) {
        cf_write_log_line(STDERR_FILENO, std::string(cf_log_level_name(level)) + ": " + text + "\n");
    }
}

struct log_static_guard_t {
    ~log_static_guard_t()
    {
        std::vector<early_line_t> kept;
        {
            std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
            phase = phase_t::exiting;
            kept.swap(early_lines);
        }
        if (kept.empty())
            return;
        cf_log(cf_log_t::Debug, "Flushing log...");
        for (const auto& [level, text] : kept)
            dispatch(level, text);
    }
} log_static_guard;

}  // namespace

void cf_log(cf_log_t::level_t level, const std::string& text)
{
    dispatch(level, text, true);
}

void cf_log_copy_lines(std::function<void(cf_log_t::level_t, const std::string&)> copy)
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    line_copy = std::move(copy);
}

void cf_log_child(const std::string& name, pid_t pid, const std::string& text)
{
    if (phase == phase_t::installed) {
        if (auto sink = current_sink()) {
            sink->write_child(name, pid, text);
            return;
        }
    }
    cf_log(cf_log_t::Error, cf_log_child_name(name, pid) + ": " + text);
}

void cf_set_log(std::shared_ptr<cf_log_t> sink)
{
    std::vector<early_line_t> kept;
    {
        std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
        // The previous sink is released before the new one opens, so that a system
        // log sink replaced by another closes the log before it is opened again.
        installed_sink.reset();
        installed_sink = std::move(sink);
        installed_sink->open();
        phase = phase_t::installed;
        kept.swap(early_lines);
    }
    for (const auto& [level, text] : kept) {
        if (level >= cf_log_t::level_)
            dispatch(level, text);
    }
}

bool cf_has_log()
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    return installed_sink != nullptr;
}

void cf_log_out_of_memory() noexcept
{
    if (phase == phase_t::installed) {
        // Copying the pointer allocates nothing; the mutex is never held while
        // memory is requested, so taking it here cannot deadlock.
        if (auto sink = current_sink()) {
            sink->out_of_memory();
            return;
        }
    }
    cf_write_out_of_memory_line(STDERR_FILENO);
}

const char* cf_log_level_name(int level) noexcept
{
    static const char* const names[] = {"Debug", "Info", "Notice", "Warning", "Error"};
    if (level < cf_log_t::Debug || level > cf_log_t::Error)
        return "Unknown";
    return names[level];
}

cf_log_t::level_t cf_log_level_parse(const std::string& text)
{
    for (int level = cf_log_t::Debug; level < cf_log_t::Error; ++level) {
        if (text == cf_log_level_name(level))
            return static_cast<cf_log_t::level_t>(level);
    }
    return cf_log_t::Error;
}
