#pragma once

// Where the daemon stands with a central protection server.
enum class cf_hq_state_t {
    standalone,
    connecting,
    wait_context,
    hq_mode,
    disconnecting,
};
