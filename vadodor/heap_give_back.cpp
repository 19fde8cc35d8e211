#include "vadodor/heap_give_back.h"

#include <malloc.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/allocator_interface.h>
#endif

void cf_give_back_heap()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator serves every allocation in place of the
    // system's.
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
}
