/*
 * Runs the walk on walker_. Each path waits under mutex_ until has_room allows it, is counted as
 * on its way, and is posted to io_, where it is delivered and then uncounted. Deliveries and
 * holding reports wake the waiting walk through room_. The destructor's stop request ends a wait
 * by throwing oc_walk_stopped_t, and the walk then ends with no finished call; otherwise finished
 * is posted after the last path.
 */
#include "ctl/path_feed.h"

#include <boost/asio/post.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/walk.h"

oc_path_feed_t::oc_path_feed_t(boost::asio::io_context& io, std::vector<std::string> paths, bool links_within_roots,
                               amount_t bound, consumer_t consumer)
    : io_(io), bound_(bound), consumer_(std::move(consumer)),
      walker_([this, paths = std::move(paths), links_within_roots](std::stop_token stop) {
          walk(stop, paths, links_within_roots);
      })
{
}

oc_path_feed_t::~oc_path_feed_t()
{
    // Wakes a walk waiting at the bound, since that wait takes the stop token; without it, join
    // could wait forever.
    walker_.request_stop();
    walker_.join();
}

void oc_path_feed_t::holding(amount_t held)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }
    room_.notify_one();
}

void oc_path_feed_t::walk(std::stop_token stop, const std::vector<std::string>& paths, bool links_within_roots)
{
    std::exception_ptr failure;
    try {
        oc_walk_callbacks_t callbacks;
        callbacks.file = [this, &stop](const oc_walked_file_t& file) {
            hand_on(stop, file.path.size(), [this, path = file.path] { consumer_.file(path); });
        };
        callbacks.subtree_failed = [this, &stop](const std::string& path, const std::exception_ptr& why) {
            hand_on(stop, path.size(), [this, path, why] { consumer_.subtree_failed(path, why); });
        };
        callbacks.stopped = [&stop] { return stop.stop_requested(); };
        oc_for_each_file(paths, callbacks, links_within_roots);
    } catch (const oc_walk_stopped_t&) {
        // No finished is posted for a stopped walk, because the feed is being destroyed.
        return;
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Path producer: " + cf_escape_controls(cf_what(error)));
        failure = std::current_exception();
    }
    boost::asio::post(io_, [this, failure] { consumer_.finished(failure); });
}

void oc_path_feed_t::hand_on(const std::stop_token& stop, std::size_t bytes, std::function<void()> deliver)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait returns false only on a stop; the second test also catches a stop that came
        // together with room.
        if (!room_.wait(lock, stop, [this, bytes] { return has_room(bytes); }) || stop.stop_requested())
            throw oc_walk_stopped_t();
        ++on_the_way_.paths;
        on_the_way_.bytes += bytes;
    }
    // The counts drop only after deliver runs, so a path stays counted until the consumer has it
    // and can report it through holding.
    boost::asio::post(io_, [this, bytes, deliver = std::move(deliver)] {
        deliver();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --on_the_way_.paths;
            on_the_way_.bytes -= bytes;
        }
        room_.notify_one();
    });
}

bool oc_path_feed_t::has_room(std::size_t bytes) const
{
    const std::size_t paths = on_the_way_.paths + held_.paths;
    const std::size_t held_bytes = on_the_way_.bytes + held_.bytes;
    // With nothing counted, any path passes, even one over bound_.bytes (5 MiB against 4 MiB), so
    // the walk can never wait forever.
    if (paths == 0 && held_bytes == 0)
        return true;
    return paths < bound_.paths && held_bytes + bytes <= bound_.bytes;
}
