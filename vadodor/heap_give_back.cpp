#include "vadodor/heap_give_back.h"

#include <malloc.h>
#include <time.h>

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

cf_heap_after_heavy_work_t::~cf_heap_after_heavy_work_t()
{
    if (thread_time() - start_ >= heavy_work)
        cf_give_back_heap();
}

std::chrono::nanoseconds cf_heap_after_heavy_work_t::thread_time()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
