#pragma once

#include <memory>

class cf_config_set_t;
class cf_journal_t;

// The build pass: a copy of the master set in which every one of the 26
// components is present and filled by its builder step, Root first and then in
// a fixed order, so that steps reading the scan engine see it completed. The
// master is not changed. Replaced values go to the journal; a missing Root
// temp_dir throws the file-system error and the copy is dropped.
std::shared_ptr<cf_config_set_t> cf_build_active_set(const cf_config_set_t& master,
                                                     bool daemonized, cf_journal_t& journal);
