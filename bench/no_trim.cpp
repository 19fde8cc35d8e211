// Preloaded into the daemon by bench_large_answers for its reference: the
// heap is never given back.
#include <malloc.h>

extern "C" int malloc_trim(size_t) noexcept
{
    return 0;
}
