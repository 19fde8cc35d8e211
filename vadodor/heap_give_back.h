#pragma once
// Free memory handed back to the system. The allocator keeps what a large
// answer, request or build has freed for its next allocations; a daemon that
// built one large answer would hold that much for as long as it runs. Giving
// it back costs more than the walk of the free lists: the next large build
// faults every page it takes again, and a client that asks for large answers
// in turn would pay for each twice. So it is given back once large work has
// stopped coming for a while, never between two large pieces of work that
// follow each other.

#include <chrono>
#include <cstddef>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

// Hands the allocator's free pages back to the system at once; costs a walk
// of its free lists.
void cf_give_back_heap();

// What a large answer or request weighs: past this, its memory is given back
// once it is done with. Building an answer takes many times its own size
// (its option tree).
inline constexpr std::size_t cf_large_io_bytes = 1u << 20;

// Gives the heap back once `idle` has passed since the end of the last large
// work reported to it, on the event loop of `io`. Only for the event-loop
// thread.
class cf_idle_heap_give_back_t {
public:
    using clock_t = std::chrono::steady_clock;

    // Long enough that a client's next large request, sent as soon as the
    // last answer is read, comes before it; short enough that what the work
    // took is not held for long.
    static constexpr std::chrono::seconds default_idle{1};

    explicit cf_idle_heap_give_back_t(boost::asio::io_context& io, clock_t::duration idle = default_idle,
                                      std::function<void()> give_back = cf_give_back_heap);
    cf_idle_heap_give_back_t(const cf_idle_heap_give_back_t&) = delete;
    cf_idle_heap_give_back_t& operator=(const cf_idle_heap_give_back_t&) = delete;

    // Large work has just ended: the heap goes back once `idle` has passed
    // without more, unless stopped.
    void after_large_work();
    // Gives nothing back any more, so that a shutdown's event loop does not
    // wait for the idle time.
    void stop();

private:
    // Waits for the end of the idle time after the last large work.
    void wait();

    boost::asio::steady_timer timer_;
    const clock_t::duration idle_;
    const std::function<void()> give_back_;
    clock_t::time_point last_work_;
    bool waiting_ = false;
    bool stopped_ = false;
};

// Reports large work to `heap` at the end of its scope when the calling
// thread spent heavy_work or more of processor time in it: work that long
// (weighing or building a large tree, whether or not its answer goes) may
// have grown the heap by far more than it keeps. Work below that costs two
// clock reads.
class cf_heap_after_heavy_work_t {
public:
    explicit cf_heap_after_heavy_work_t(cf_idle_heap_give_back_t& heap) : heap_(heap), start_(thread_time()) {}
    ~cf_heap_after_heavy_work_t();
    cf_heap_after_heavy_work_t(const cf_heap_after_heavy_work_t&) = delete;
    cf_heap_after_heavy_work_t& operator=(const cf_heap_after_heavy_work_t&) = delete;

    static constexpr std::chrono::milliseconds heavy_work{50};

private:
    static std::chrono::nanoseconds thread_time();

    cf_idle_heap_give_back_t& heap_;
    const std::chrono::nanoseconds start_;
};
