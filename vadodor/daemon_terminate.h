#pragma once

// The daemon's terminate handler: logs the escaping exception at Error through
// the fallback log ("Unexpected exception" for one that is no std::exception)
// and ends the process with 125, or with 21 when memory runs out meanwhile
// (any other failure to log still ends it with 125).
[[noreturn]] void cf_daemon_terminate_handler() noexcept;
