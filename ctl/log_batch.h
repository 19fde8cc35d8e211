#pragma once
// Batches of the tool's output: while one is open, the lines of the tool's log
// sink to standard output gather in memory and leave in few large writes, so
// that a burst of report lines costs a handful of writes instead of two each.

#include <string>

class oc_log_batch_t {
public:
    // Opens a batch; batches nest, and the outermost one writes at its end.
    oc_log_batch_t();
    // Writes what the batch gathered; a failed write loses it, as a line's
    // would, and ends the running command (oc_output_watch_t).
    ~oc_log_batch_t();
    oc_log_batch_t(const oc_log_batch_t&) = delete;
    oc_log_batch_t& operator=(const oc_log_batch_t&) = delete;

    // Writes `text` to `fd` for the sink, its caller holding cf_log_t::mutex_:
    // to standard output it is gathered while a batch is open (and written once
    // 64 KiB have gathered); to any other descriptor it is written after what
    // has gathered, so that both streams keep their order.
    static void write_locked(int fd, const std::string& text);
};
