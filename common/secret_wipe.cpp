#include "common/secret_wipe.h"

// Out of line, so that the area lies below the caller's frame.
[[gnu::noinline]] void cf_wipe_stack()
{
    char area[16384];
    cf_wipe(area, sizeof area);
}
