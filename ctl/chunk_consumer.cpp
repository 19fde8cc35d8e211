#include "ctl/chunk_consumer.h"

#include <boost/asio/post.hpp>

void oc_chunk_consumer_t::start(const std::shared_ptr<oc_chunk_consumer_t>& self)
{
    self->self_ = self;
    // The slot runs on the producer's thread: it only posts, and the consumer
    // may be gone by the time the post runs.
    self->ready_ = self->queue_.subscribe([&io = self->io_, weak = self->self_] {
        boost::asio::post(io, [weak] {
            if (auto consumer = weak.lock())
                consumer->pump();
        });
    });
    self->pump();
}

void oc_chunk_consumer_t::post_pump()
{
    boost::asio::post(io_, [weak = self_] {
        if (auto consumer = weak.lock())
            consumer->pump();
    });
}

void oc_chunk_consumer_t::pump()
{
    while (!queue_.empty()) {
        const oc_ncheck_chunk_t& chunk = queue_.front();
        if (skipped_paths_.count(chunk.path)) {
            // Once the refused file is behind, the same path may come again.
            if (!chunk.more)
                skipped_paths_.erase(chunk.path);
        } else if (chunk.failure) {
            end_failed_file(chunk);
        } else if (chunk.expired()) {
            end_expired_file(chunk);
        } else if (!send(chunk)) {
            pump_at(chunk.deadline());
            return;
        }
        queue_.pop();
    }
    if (!done_ && idle() && queue_.finished()) {
        done_ = true;
        reporter_.summary(ox::EC_OK);
        io_.stop();
    }
}

void oc_chunk_consumer_t::end_expired_file(const oc_ncheck_chunk_t& chunk)
{
    oc_ncheck_chunk_t last;
    last.path = chunk.path;
    last.failure = oc_scan_timeout_failure();
    end_failed_file(last);
    if (chunk.more)
        skip_rest_of(chunk.path);
}

void oc_chunk_consumer_t::pump_at(std::chrono::steady_clock::time_point deadline)
{
    if (deadline == std::chrono::steady_clock::time_point::max())
        return;
    // A new deadline replaces the one waited for: the front chunk is the one that counts.
    deadline_timer_.expires_at(deadline);
    deadline_timer_.async_wait([weak = self_](const boost::system::error_code& error) {
        if (error)
            return;
        if (auto consumer = weak.lock())
            consumer->pump();
    });
}
