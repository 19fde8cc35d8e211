#pragma once
// What the scans fed by the chunk queue share: taking the chunks in order on
// the event loop, dropping the rest of a file that the service refused,
// ending the job of a file whose reading failed or whose chunks were not all
// handed on by their deadline, and the summary that ends the event loop once
// the queue is finished and the service has answered everything.

#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/ncheck_queue.h"
#include "ctl/reporter.h"

class oc_chunk_consumer_t {
public:
    virtual ~oc_chunk_consumer_t() = default;

protected:
    oc_chunk_consumer_t(boost::asio::io_context& io, oc_ncheck_queue_t& queue, oc_reporter_t& reporter)
        : io_(io), queue_(queue), reporter_(reporter), deadline_timer_(io)
    {
    }

    // Subscribes `self` to the queue (before the first pump, so that a
    // producer that has already ended cannot be missed) and pumps once.
    static void start(const std::shared_ptr<oc_chunk_consumer_t>& self);

    // Sends what can go now; once all is done, the summary and the end of the loop.
    void pump();
    // pump() in a later turn of the event loop.
    void post_pump();
    // Drops the chunks of `path` that are still to come, up to its last one.
    void skip_rest_of(const std::string& path) { skipped_paths_.insert(path); }

    // Sends the chunk; false when it must wait, to be offered again.
    virtual bool send(const oc_ncheck_chunk_t& chunk) = 0;
    // The last chunk of a file whose reading failed, or the one that ends a
    // file whose time ran out.
    virtual void end_failed_file(const oc_ncheck_chunk_t& chunk) = 0;
    // No job is open or waiting for the service.
    virtual bool idle() const = 0;

    boost::asio::io_context& io_;
    oc_ncheck_queue_t& queue_;
    oc_reporter_t& reporter_;

private:
    // Ends the file of `chunk`, whose deadline has passed, as timed out.
    void end_expired_file(const oc_ncheck_chunk_t& chunk);
    // pump() at `deadline`, so that a chunk that must wait for the service
    // cannot hold its file past it.
    void pump_at(std::chrono::steady_clock::time_point deadline);

    std::weak_ptr<oc_chunk_consumer_t> self_;
    // Files refused while their chunks were being sent.
    std::set<std::string> skipped_paths_;
    bool done_ = false;
    boost::asio::steady_timer deadline_timer_;
    boost::signals2::scoped_connection ready_;
};
