#pragma once
// What one login may make the daemon hold and hand to PAM. A login waits in
// memory for its user's turn, and the system's PAM stack looks the user name
// up through NSS, whose modules may not cope with a name of megabytes (one
// aborts the process on a stack-size assertion). PAM's modules write the
// names into the system log as they are, and take every field only up to its
// first NUL. Every path a login takes checks it before the login is queued.

namespace ox {
class AuthOptions;
}

// Throws system_error EC_INVALID_ARGUMENT (60) when the user name, terminal,
// X display or host name is longer than 256 bytes, holds a NUL or another
// control character (C0, DEL or C1) or a byte that is not part of well-formed
// UTF-8, or when the password is longer than 4 KiB or holds a NUL.
void cf_require_login_bounds(const ox::AuthOptions& login);
