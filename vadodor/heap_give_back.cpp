#include "vadodor/heap_give_back.h"

#include <malloc.h>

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
