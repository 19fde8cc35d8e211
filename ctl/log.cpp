#include "ctl/log.h"

#include <unistd.h>

#include <mutex>
#include <regex>

#include "common/log_line.h"
#include "ctl/log_batch.h"

namespace {

// True while results are printed as plain lines (no debugging).
bool plain_output()
{
    return cf_log_t::level_ == cf_log_t::Info || cf_log_t::level_ == cf_log_t::Notice;
}

// A whole line at a time: a reader of the tool's output never sees half a
// line, its text without the line feed.
void write_locked(int fd, const std::string& line)
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    oc_log_batch_t::write_locked(fd, line);
}

} // namespace

void oc_log_t::write(level_t level, const std::string& text)
{
    if (level < level_ || level > Error)
        return;
    if ((level == Info || level == Notice) && plain_output())
        return write_locked(STDOUT_FILENO, text + "\n");
    std::string line = std::string(cf_log_level_name(level)) + ": " + text + "\n";
    write_locked(level >= Warning ? STDERR_FILENO : STDOUT_FILENO, line);
}

void oc_log_t::write_child(const std::string& name, pid_t pid, const std::string& text)
{
    // "[tag-N: ]Level: message", as a child relays the lines of its own children.
    static const std::regex line_form("^(?:([[:alpha:]]+-[[:digit:]]+: ))?(Debug|Info|Notice|Warning|Error): ");
    std::string child = cf_log_child_name(name, pid) + ": ";
    std::smatch match;
    if (!std::regex_search(text, match, line_form)) {
        write(Error, child + text);
        return;
    }
    level_t level = cf_log_level_parse(match[2].str());
    std::string message = match.suffix().str();
    write(level, plain_output() ? message : child + match[1].str() + message);
}

void oc_log_t::out_of_memory() noexcept
{
    cf_write_out_of_memory_line(STDERR_FILENO);
}
