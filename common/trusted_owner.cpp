/*
 * Accepts root and the effective user as trusted owners; the real user is not checked.
 */
#include "common/trusted_owner.h"

#include <unistd.h>

bool cf_trusted_owner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}
