#pragma once
// How the threats and quarantine commands print a threat record or a
// quarantine entry: a block of Info lines ending with an empty line. Nothing
// is printed while the log threshold is above Info.

#include <string>

#include "quarantine.pb.h"
#include "threat.pb.h"

// The threat's id, path, threats, file information and history.
void oc_print_threat(const ox::FileThreat& threat);

// The entry's id, original path, times, file information and threats with
// their cure state.
void oc_print_qentry(const ox::QEntry& entry);

// An entry's id as the user gives it to the quarantine command: "<entry_id>@<chunk_id>".
std::string oc_qentry_id_text(const std::string& entry_id, const std::string& chunk_id);

// The entry's last operation when it is a cure that succeeded, else null: only
// the last operation tells whether an entry is cured.
const ox::QEntryOperation* oc_qentry_cure(const ox::QEntry& entry);
