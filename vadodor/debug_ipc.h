#pragma once

class cf_inventory_t;

// True when IPC messages are traced: the log threshold is Debug and the active
// Root configuration sets debug_ipc.
bool cf_debug_ipc(cf_inventory_t& inventory);
