/*
 * Encodes the task's life as a constant table indexed by state and event, so cf_task_move is a
 * single lookup and every rule lives in one place. The name functions turn states and events into
 * text for log lines.
 */
#include "vadodor/task_state.h"

#include <array>
#include <cstddef>

namespace {

using state = cf_task_state_t;
using move = cf_task_move_t;

// Both counts assume ended is the last enumerator of its enum and the values run from zero without
// gaps: ended is the seventh state and the seventh event, so each count is 7.
constexpr std::size_t state_count = static_cast<std::size_t>(state::ended) + 1;
constexpr std::size_t event_count = static_cast<std::size_t>(cf_task_event_t::ended) + 1;

constexpr move to(state next) { return {move::act, next}; }
// ignore and never carry state::created only to fill the field; advance reads next only for act.
constexpr move ignore{move::ignore, state::created};
constexpr move never{move::impossible, state::created};

// Rows are states, columns events, both in their declaration order. Once the
// escort runs, nothing but its expiry and the end moves the task: frames are
// dropped, SIGHUP and SIGTERM are not sent, and the escort starts only once.
constexpr std::array<std::array<move, event_count>, state_count> table = {{
    //  attached         message             link_failed          terminate               reload              escort_expired     ended
    {to(state::silent), never,              never,               never,                  never,              never,             never},            // created
    {never,             to(state::talking), to(state::escorted), to(state::terminating), never,              never,             to(state::ended)}, // silent
    {never,             to(state::talking), to(state::escorted), to(state::terminating), to(state::talking), never,             to(state::ended)}, // talking
    {never,             ignore,             ignore,              ignore,                 ignore,             to(state::killed), to(state::ended)}, // escorted
    {never,             ignore,             ignore,              ignore,                 ignore,             to(state::killed), to(state::ended)}, // terminating
    {never,             ignore,             ignore,              ignore,                 ignore,             never,             to(state::ended)}, // killed
    {never,             ignore,             ignore,              ignore,                 ignore,             ignore,            never},            // ended
}};

} // namespace

cf_task_move_t cf_task_move(cf_task_state_t from, cf_task_event_t event)
{
    // Example: talking with reload is row 2, column 4, which holds to(state::talking), so a reload
    // keeps a talking task talking.
    return table[static_cast<std::size_t>(from)][static_cast<std::size_t>(event)];
}

const char* cf_task_state_name(cf_task_state_t value)
{
    switch (value) {
    case state::created: return "created";
    case state::silent: return "silent";
    case state::talking: return "talking";
    case state::escorted: return "escorted";
    case state::terminating: return "terminating";
    case state::killed: return "killed";
    case state::ended: return "ended";
    }
    // Reached only for a value outside the enumerators, which is named "?".
    return "?";
}

const char* cf_task_event_name(cf_task_event_t event)
{
    switch (event) {
    case cf_task_event_t::attached: return "attached";
    case cf_task_event_t::message: return "message";
    case cf_task_event_t::link_failed: return "link failed";
    case cf_task_event_t::terminate: return "terminate";
    case cf_task_event_t::reload: return "reload";
    case cf_task_event_t::escort_expired: return "escort expired";
    case cf_task_event_t::ended: return "ended";
    }
    return "?";
}
