#pragma once
// How the threats and quarantine commands print a threat record or a
// quarantine entry: a block of Info lines ending with an empty line. Nothing
// is printed while the log threshold is above Info. Every text of the record
// is printed with its control characters escaped.

#include <string>

#include "quarantine.pb.h"
#include "threat.pb.h"

// Whose records are printed: the file checker's, or the NSS scanner's, which
// name a remote user by the user alone and show no cure state.
enum class oc_block_variant_t { fcheck, nss };

// The threat's id, path, threats, file information and history.
void oc_print_threat(const ox::FileThreat& threat, oc_block_variant_t variant = oc_block_variant_t::fcheck);

// The entry's id, original path, times, file information and threats (the file
// checker's with the cure time and each threat's cure state).
void oc_print_qentry(const ox::QEntry& entry, oc_block_variant_t variant = oc_block_variant_t::fcheck);

// One "Threat: <name> (<type>)" line per virus of the report and, depth first,
// of its items.
void oc_print_report_threats(const ox::ScanReport& report);

// An entry's id as the user gives it to the quarantine command, "<entry_id>@<chunk_id>",
// with its control characters escaped for printing.
std::string oc_qentry_id_text(const std::string& entry_id, const std::string& chunk_id);

// The entry's last operation when it is a cure that succeeded, else null: only
// the last operation tells whether an entry is cured.
const ox::QEntryOperation* oc_qentry_cure(const ox::QEntry& entry);
