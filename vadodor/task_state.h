#pragma once
// A task's life as states and the events that move it between them. The
// table in task_state.cpp is the one place that says which event acts in
// which state; the task carries out what the event means.

enum class cf_task_state_t {
    created,      // made by its factory, no process yet
    silent,       // the process runs and has not spoken: a reload does not reach it
    talking,      // the process has sent a message: a reload reaches it as SIGHUP
    escorted,     // its link or log failed: it has the escort's time to end, then SIGKILL
    terminating,  // SIGTERM sent and the escort runs: an end with 0 or 107 is planned
    killed,       // the escort expired and SIGKILL was sent: the reaper will report it
    ended,        // reaped
};

enum class cf_task_event_t {
    attached,        // the monitor hands over the forked child
    message,         // a frame of the component arrived
    link_failed,     // the IPC link or the log relay failed, or a handler threw
    terminate,       // a stop was asked (monitor, shutdown)
    reload,          // the component's configuration changed: SIGHUP
    escort_expired,  // the escort ran out: SIGKILL
    ended,           // the reaper reported the end
};

// What an event does in a state:
//   act         it takes effect and the task enters `next`;
//   ignore      it is expected there but has no effect (a frame after the link
//               failed, a second terminate, an end of the log after the reaper's);
//   impossible  a fault of the daemon's own: the task logs it and does nothing.
struct cf_task_move_t {
    enum kind_t { act, ignore, impossible };
    kind_t kind;
    cf_task_state_t next;
};

cf_task_move_t cf_task_move(cf_task_state_t state, cf_task_event_t event);

// The state's and the event's names, for log lines.
const char* cf_task_state_name(cf_task_state_t state);
const char* cf_task_event_name(cf_task_event_t event);
