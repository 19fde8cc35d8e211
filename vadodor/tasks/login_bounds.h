#pragma once
// What one login may make the daemon hold and hand to PAM. A login waits in
// memory for its user's turn, and the system's PAM stack looks the user name
// up through NSS, whose modules may not cope with a name of megabytes (one
// aborts the process on a stack-size assertion). Every path a login takes
// checks it before the login is queued.

namespace ox {
class AuthOptions;
}

// Throws system_error EC_INVALID_ARGUMENT (60) when the user name is longer
// than 256 bytes or holds a control character (C0 or DEL), when the password
// is longer than 4 KiB, or when the terminal, display or host name is longer
// than 256 bytes.
void cf_require_login_bounds(const ox::AuthOptions& login);
