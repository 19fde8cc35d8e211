#pragma once
// The log layer shared by both programs: the abstract sink and the process-wide
// dispatcher. Lines logged before a sink is installed are kept and replayed.

#include <sys/types.h>

#include <memory>
#include <string>

#include <boost/thread/mutex.hpp>

class cf_log_t {
public:
    enum level_t : int { Debug = 0, Info = 1, Notice = 2, Warning = 3, Error = 4 };

    // The threshold: a line passes when its level is at least this. Call sites
    // test it before they format a line; cf_log itself does not filter.
    static int level_;
    // Guards the installed sink and every console or file write.
    static boost::mutex mutex_;

    virtual ~cf_log_t() = default;

    // Prepares the sink; called once, by cf_set_log, when the sink is installed.
    virtual void open() {}
    // Writes one line at a level. Never throws for a line that cannot be written.
    virtual void write(level_t level, const std::string& text) = 0;
    // Writes one line that the child process `name`-`pid` wrote.
    virtual void write_child(const std::string& name, pid_t pid, const std::string& text) = 0;
    // Writes the fixed "Error: Not enough memory" line without allocating or locking.
    virtual void out_of_memory() noexcept = 0;
};

// Logs one line: kept in memory before the first sink, written by the sink
// once one is installed, written to standard error while the process exits.
void cf_log(cf_log_t::level_t level, const std::string& text);

// Logs one line of a child process; without a sink it is kept (or, at exit,
// written) at Error as "name-pid: text".
void cf_log_child(const std::string& name, pid_t pid, const std::string& text);

// Installs `sink` (not empty), opens it and replays the kept lines that pass
// the threshold. The previous sink is released.
void cf_set_log(std::shared_ptr<cf_log_t> sink);

// True when a sink is installed.
bool cf_has_log();

// Writes the emergency line through the installed sink, or to standard error
// when there is none. Allocates nothing.
void cf_log_out_of_memory() noexcept;

// "Debug", "Info", "Notice", "Warning", "Error"; "Unknown" for any other number.
const char* cf_log_level_name(int level) noexcept;

// The level named exactly (with case) by `text`; any other text gives Error.
cf_log_t::level_t cf_log_level_parse(const std::string& text);
