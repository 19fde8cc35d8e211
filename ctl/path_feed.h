#pragma once
// The walk of a command's paths on a thread of its own, handing each file's
// path to the command's event loop as the walk finds it. What is on its way
// and what the command still holds of the paths handed on are bounded: the
// walk waits at the bound, so that a tree of many files with long paths costs
// the command no more than the bound, however many files it holds.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

class oc_path_feed_t {
public:
    // Paths, and their bytes, handed on and not yet let go of.
    struct amount_t {
        std::size_t paths = 0;
        std::size_t bytes = 0;
    };
    // The bytes of paths that a command holds at most: thousands of files of
    // any usual depth, a few of the deepest.
    static constexpr std::size_t byte_bound = 4 << 20;

    // What the command does with the walk, each on the event loop's thread.
    struct consumer_t {
        // A regular file's path.
        std::function<void(const std::string& path)> file;
        // A directory that could not be walked.
        std::function<void(const std::string& path, const std::exception_ptr& why)> subtree_failed;
        // The walk has ended, after every path of it was handed on; with the
        // failure of a walk that failed as a whole (a relative path that does
        // not exist), else null.
        std::function<void(const std::exception_ptr& failure)> finished;
    };

    // Starts walking `paths` with oc_for_each_file (`links_within_roots` as
    // there). A path is handed on while what is on its way and what the
    // consumer holds stay within `bound`, and always when nothing is held.
    // Handlers are posted to `io`, which runs only while the feed exists.
    oc_path_feed_t(boost::asio::io_context& io, std::vector<std::string> paths, bool links_within_roots,
                   amount_t bound, consumer_t consumer);
    // Stops the walk where it is and waits for its thread.
    ~oc_path_feed_t();
    oc_path_feed_t(const oc_path_feed_t&) = delete;
    oc_path_feed_t& operator=(const oc_path_feed_t&) = delete;

    // The consumer tells what it still holds of the paths handed to it (paths
    // waiting for an answer, bytes not yet sent on), whenever that changes.
    // On the event loop's thread.
    void holding(amount_t held);

private:
    void walk(std::stop_token stop, const std::vector<std::string>& paths, bool links_within_roots);
    // Waits for room for a path of `bytes`, then posts `deliver`. Throws
    // something that is no std::exception when the feed is being destroyed.
    void hand_on(const std::stop_token& stop, std::size_t bytes, std::function<void()> deliver);
    // Called with the mutex held.
    bool has_room(std::size_t bytes) const;

    boost::asio::io_context& io_;
    const amount_t bound_;
    const consumer_t consumer_;
    std::mutex mutex_;
    std::condition_variable_any room_;
    amount_t on_the_way_;
    amount_t held_;
    // Last: the thread starts once everything it uses is there, and stops
    // before any of it goes.
    std::jthread walker_;
};
