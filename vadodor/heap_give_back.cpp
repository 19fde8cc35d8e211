#include "vadodor/heap_give_back.h"

#include <malloc.h>
#include <time.h>

#include <utility>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator, which then serves every allocation in place of
// the system's; its header is not shipped with every compiler.
extern "C" void __sanitizer_purge_allocator();
#endif

void cf_give_back_heap()
{
#ifdef __SANITIZE_ADDRESS__
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
}

cf_idle_heap_give_back_t::cf_idle_heap_give_back_t(boost::asio::io_context& io, clock_t::duration idle,
                                                   std::function<void()> give_back)
    : timer_(io), idle_(idle), give_back_(std::move(give_back))
{
}

void cf_idle_heap_give_back_t::after_large_work()
{
    last_work_ = clock_t::now();
    if (!waiting_ && !stopped_)
        wait();
}

void cf_idle_heap_give_back_t::stop()
{
    stopped_ = true;
    timer_.cancel();
}

void cf_idle_heap_give_back_t::wait()
{
    waiting_ = true;
    timer_.expires_at(last_work_ + idle_);
    timer_.async_wait([this](const boost::system::error_code& error) {
        // Cancelled: the keeper is gone.
        if (error)
            return;
        waiting_ = false;
        // Large work that came meanwhile starts the idle time again.
        if (clock_t::now() < last_work_ + idle_)
            return wait();
        give_back_();
    });
}

cf_heap_after_heavy_work_t::~cf_heap_after_heavy_work_t()
{
    if (thread_time() - start_ >= heavy_work)
        heap_.after_large_work();
}

std::chrono::nanoseconds cf_heap_after_heavy_work_t::thread_time()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
