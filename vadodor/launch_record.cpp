#include "vadodor/launch_record.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "common/enum_lex.h"
#include "common/log.h"

namespace {

using phase = cf_launch_phase_t;

// The phase an event leads to; `never` marks an event impossible in the phase.
constexpr std::optional<phase> never;
constexpr std::size_t phase_count = static_cast<std::size_t>(phase::ended_before_start) + 1;
constexpr std::size_t event_count = static_cast<std::size_t>(cf_launch_event_t::forget) + 1;

// Rows are phases, columns events, both in their declaration order. An end
// inside a launch is the end before the start: it waits for the launch to
// return (the monitor keeps the code); an end while delayed keeps the timer
// unless the policy starts the component at once; an end while a restart is
// due leads to that start.
constexpr std::array<std::array<std::optional<phase>, event_count>, phase_count> table = {{
    //  launch            launched     delay           delay_over   restart         ended                      forget
    {phase::launching, never,       phase::delayed, never,       phase::restart, phase::idle,               phase::idle}, // idle
    {never,            phase::idle, never,          never,       never,          phase::ended_before_start, never},       // launching
    {phase::launching, never,       never,          phase::idle, phase::restart, phase::delayed,            phase::idle}, // delayed
    {phase::launching, never,       never,          never,       phase::restart, phase::idle,               phase::idle}, // restart
    {never,            phase::idle, never,          never,       never,          never,                     never},       // ended_before_start
}};

const char* phase_name(phase value)
{
    switch (value) {
    case phase::idle: return "idle";
    case phase::launching: return "launching";
    case phase::delayed: return "delayed";
    case phase::restart: return "restart";
    case phase::ended_before_start: return "ended before start";
    }
    return "?";
}

const char* event_name(cf_launch_event_t event)
{
    switch (event) {
    case cf_launch_event_t::launch: return "launch";
    case cf_launch_event_t::launched: return "launched";
    case cf_launch_event_t::delay: return "delay";
    case cf_launch_event_t::delay_over: return "delay over";
    case cf_launch_event_t::restart: return "restart";
    case cf_launch_event_t::ended: return "ended";
    case cf_launch_event_t::forget: return "forget";
    }
    return "?";
}

} // namespace

cf_launch_record_t::cf_launch_record_t(boost::asio::io_context& io, ox::Application app)
    : app_(app), relaunch_timer_(io)
{
}

bool cf_launch_record_t::advance(cf_launch_event_t event)
{
    const std::optional<cf_launch_phase_t> next =
        table[static_cast<std::size_t>(phase_)][static_cast<std::size_t>(event)];
    if (!next) {
        cf_log(cf_log_t::Error, "Monitor: " + cf_enum_lex(app_) + ": Impossible event: " + event_name(event) +
                                    " while " + phase_name(phase_));
        return false;
    }
    const bool leaves_delay = phase_ == cf_launch_phase_t::delayed && *next != cf_launch_phase_t::delayed;
    if (leaves_delay && event != cf_launch_event_t::delay_over)
        cancel_delay();
    phase_ = *next;
    return true;
}

void cf_launch_record_t::arm_delay(std::chrono::steady_clock::duration delay,
                                   std::function<void(const boost::system::error_code&)> expired)
{
    if (!advance(cf_launch_event_t::delay))
        return;
    relaunch_timer_.expires_after(delay);
    relaunch_timer_.async_wait([this, arming = ++arming_, expired = std::move(expired)](
                                   const boost::system::error_code& error) {
        if (error != boost::asio::error::operation_aborted && arming == arming_)
            expired(error);
    });
}

void cf_launch_record_t::cancel_delay()
{
    ++arming_;
    relaunch_timer_.cancel();
}

cf_relaunch_case_t cf_launch_record_t::relaunch_case(std::chrono::steady_clock::duration window, bool wanted) const
{
    return {.launches = launches,
            .now = std::chrono::steady_clock::now(),
            .window = window,
            .wanted = wanted,
            .requests_wait = !waiters.empty(),
            .start_due = phase_ == cf_launch_phase_t::delayed || phase_ == cf_launch_phase_t::restart};
}
