#pragma once
// What becomes of a failed write of the tool's output. The tool ignores
// SIGPIPE, so that a reader that goes away (`orvex-ctl scan ... | head -n 1`)
// does not kill it half-way with its private children and files left behind:
// the write fails with EPIPE instead, and the command that is running ends
// with that error through its normal path.

#include <boost/asio/io_context.hpp>

// While one exists, a failed write to standard output ends the run of `io`
// with boost::system::system_error "Standard output" and the write's errno,
// thrown out of the loop; so does one that failed before. One at a time.
class oc_output_watch_t {
public:
    explicit oc_output_watch_t(boost::asio::io_context& io);
    ~oc_output_watch_t();
    oc_output_watch_t(const oc_output_watch_t&) = delete;
    oc_output_watch_t& operator=(const oc_output_watch_t&) = delete;
};

// Called by the log sink, with cf_log_t::mutex_ held, when a write to standard
// output fails with `error`; the first failure is the one reported.
void oc_output_failed(int error);
