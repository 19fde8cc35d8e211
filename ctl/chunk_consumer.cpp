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
        } else if (!send(chunk)) {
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
