#include "ctl/exec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/trim.hpp>

#include "common/enum_lex.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "scan_report.pb.h"
#include "ssh/timer_impl.h"

oc_exec_t::oc_exec_t(std::int32_t priority, std::string command, std::string shown,
                     std::chrono::milliseconds time_limit, judged_t judged)
    : priority_(priority), command_(std::move(command)), judged_(judged),
      shown_(shown.empty() ? cf_escape_name(command_) : std::move(shown)), time_limit_(time_limit)
{
}

oc_exec_t::~oc_exec_t()
{
    // A scan that ends early (an interrupt, a failure) leaves no command behind.
    end_remotely();
}

void oc_exec_t::start(boost::asio::io_context& loop, std::chrono::milliseconds silence_limit,
                      std::function<void()> done)
{
    done_ = std::move(done);
    silence_limit_ = silence_limit;
    if (silence_limit_.count() > 0)
        silence_ = std::make_unique<ox::ssh::io::timer_impl_t>(loop);
    watch_silence();
    if (time_limit_.count() > 0) {
        // Output that never ends is no silence, and paused output no excuse.
        deadline_ = std::make_unique<ox::ssh::io::timer_impl_t>(loop);
        deadline_->start(time_limit_.count(), [this] { run_out_of_time(); });
    }
}

void oc_exec_t::run(std::unique_ptr<oc_exec_t::session_t> session)
{
    session_ = std::move(session);
    session_->exec(command_);
    watch_silence();
}

void oc_exec_t::handle_exec_reply(bool success)
{
    if (!success)
        throw std::runtime_error("Exec '" + command_ + "' failed");
    watch_silence();
}

bool oc_exec_t::failed() const
{
    return stderr_.has_value() || timed_out_ || (judged_ == judged_t::by_exit && exit_status_ != 0u);
}

void oc_exec_t::handle_exit_status(std::uint32_t status)
{
    exit_status_ = status;
    exit_description_ = "exited with status " + std::to_string(status);
}

void oc_exec_t::handle_exit_signal(const std::string& signal, bool core_dumped, const std::string& message)
{
    std::string description = "signal " + signal + " received";
    if (!message.empty())
        description += ": " + message;
    if (core_dumped)
        description += "(core dumped)";
    exit_description_ = std::move(description);
}

void oc_exec_t::handle_data(const char* data, std::size_t n, std::uint32_t type)
{
    if (type == 0) {
        watch_silence();
        output(data, n);
    } else if (type == 1) {
        std::string& text = stderr_ ? *stderr_ : stderr_.emplace();
        text.append(data, std::min(n, oc_exec_stderr_limit - text.size()));
    }
}

void oc_exec_t::handle_eof()
{
    watch_silence();
    // The exit report, if any, comes between the end of output and the close.
    if (judged_ == judged_t::by_output)
        finish_once();
}

void oc_exec_t::handle_close(ox::ssh::connection::data_queue_t undelivered)
{
    // Output that waited while the reader was paused is still the command's.
    for (const auto& [bytes, type] : undelivered)
        handle_data(bytes.data(), bytes.size(), type);
    stop_clocks();
    finish_once();
    if (std::function<void()> done = std::move(done_))
        done();
}

void oc_exec_t::handle_error(const boost::system::error_code&, ox::ssh::connection::data_queue_t)
{
    // The connection's own error ends the scan.
    stop_clocks();
}

void oc_exec_t::watch_silence()
{
    if (silence_ && !paused_)
        silence_->start(silence_limit_.count(), [this] { run_out_of_time(); });
}

void oc_exec_t::stop_watching()
{
    if (silence_)
        silence_->cancel();
}

void oc_exec_t::stop_clocks()
{
    stop_watching();
    if (deadline_)
        deadline_->cancel();
}

void oc_exec_t::run_out_of_time()
{
    // A remote command that hangs or never ends (a read that never ends, a
    // server that never closes) costs this path, not the scan.
    timed_out_ = true;
    finish_once();
    abandon();
}

void oc_exec_t::finish_once()
{
    if (finished_)
        return;
    finished_ = true;
    finish();
}

void oc_exec_t::warn(const std::string& reason) const
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, "Exec '" + shown_ + "': " + cf_escape_name(reason));
}

void oc_exec_t::pause_output()
{
    // Silence the reader asked for is not the command's.
    paused_ = true;
    stop_watching();
    session_->pause_reader();
}

void oc_exec_t::resume_output()
{
    paused_ = false;
    session_->resume_reader();
    watch_silence();
}

void oc_exec_t::abandon()
{
    stop_clocks();
    finished_ = true;
    // Before its channel opened, the pool closes the channel when it opens.
    end_remotely();
    if (std::function<void()> done = std::move(done_))
        done();
}

void oc_exec_t::end_remotely()
{
    if (!session_)
        return;
    // KILL, which nothing can ignore. A command that has ended left nothing
    // of its own: the server would only refuse.
    if (!exit_description_)
        session_->signal("KILL");
    session_->close();
}

std::string oc_exec_t::error_text() const
{
    if (timed_out_)
        return cf_enum_lex(ox::SE_SCAN_TIMEOUT);
    if (stderr_)
        return oc_stderr_reason(*stderr_);
    if (exit_description_)
        return *exit_description_;
    return judged_ == judged_t::by_exit ? "No exit status" : "";
}

namespace {

bool is_word(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c));
}

} // namespace

std::string oc_stderr_reason(const std::string& text)
{
    // Only the last colon can be followed by nothing but a word, blanks and
    // white space: "<program>: <path>: <reason>" gives the reason.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::size_t begin = colon + 1;
        while (begin < text.size() && is_blank(text[begin]))
            ++begin;
        std::size_t end = begin;
        while (end < text.size() && (is_word(text[end]) || text[end] == ' '))
            ++end;
        std::size_t rest = end;
        while (rest < text.size() && is_blank(text[rest]))
            ++rest;
        if (end > begin && is_word(text[begin]) && rest == text.size())
            return text.substr(begin, end - begin);
    }
    return boost::algorithm::trim_copy(text);
}
