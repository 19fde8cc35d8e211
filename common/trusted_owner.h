#pragma once
// Whose files a process may follow and trust: root and the process's own
// (effective) user. A file, link or directory of any other user may have been
// put there to lead root's process somewhere else.

#include <sys/types.h>

// True for root and for the process's effective user.
bool cf_trusted_owner(uid_t owner);
