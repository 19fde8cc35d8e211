#pragma once
// What a peer that the daemon does not trust may have written into the INI
// file, which root's tools read whole: a user who could write megabytes there
// would make the administrator's own changes fail (the admin link's frames are
// bounded) and the daemon hold them.

namespace ox {
class AppConfig;
}

// Throws system_error EC_INVALID_ARGUMENT (60), naming the option or the
// section, when the patch's configuration, as its section would be written,
// holds a value longer than 4096 bytes (the longest path) or with CR, LF or
// NUL, a list of more than 1,024 items, a sub-section name that would not read
// back or more than 64 KiB in all; and as cf_make_config_set does for a
// patch without its application's configuration.
void cf_require_untrusted_bounds(const ox::AppConfig& patch);
