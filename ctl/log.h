#pragma once
// The tool's only log sink: its normal output is logged too. Info and Notice go
// to standard output bare (with their level name while debugging), Debug to
// standard output with its level name, Warning and Error to standard error.

#include "common/log.h"

class oc_log_t : public cf_log_t {
public:
    // Writes one line when `level` passes the threshold; levels above Error write nothing.
    void write(level_t level, const std::string& text) override;
    // Re-levels a line that a private child wrote on its standard error: a line
    // "[tag-N: ]Level: message" keeps its level, any other line becomes an Error.
    void write_child(const std::string& name, pid_t pid, const std::string& text) override;
    // "Error: Not enough memory" on standard error, without formatting or locking.
    void out_of_memory() noexcept override;
};
