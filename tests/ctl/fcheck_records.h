#pragma once
// Complete threat records and quarantine entries for the tests of the threats
// and quarantine clients and commands (a record that lacks a required field
// cannot be sent).

#include <cstdint>
#include <string>

#include "quarantine.pb.h"
#include "threat.pb.h"

// A known virus `virus` in `path`, found by the file checker, with no history.
inline ox::FileThreat make_threat(std::uint32_t id, const std::string& path, const std::string& virus = "Eicar")
{
    ox::FileThreat threat;
    threat.set_threat_id(id);
    threat.set_detection_time(0);
    threat.mutable_report()->set_object(path);
    ox::Virus& found = *threat.mutable_report()->add_virus();
    found.set_type(ox::SE_KNOWN_VIRUS);
    found.set_name(virus);
    threat.mutable_stat()->set_dev(0);
    threat.mutable_stat()->set_ino(0);
    threat.set_origin(ox::APP_FILE_CHECK);
    threat.set_origin_pid(4242);
    return threat;
}

// An entry quarantined from `restore_path` with a known virus "Eicar".
inline ox::QEntry make_qentry(const std::string& entry_id, const std::string& chunk_id,
                              const std::string& restore_path = "/home/user/doc.txt")
{
    ox::QEntry entry;
    entry.set_entry_id(entry_id);
    entry.set_chunk_id(chunk_id);
    entry.set_restore_path(restore_path);
    entry.set_creation_time(0);
    entry.mutable_report()->set_object(restore_path);
    ox::Virus& found = *entry.mutable_report()->add_virus();
    found.set_type(ox::SE_KNOWN_VIRUS);
    found.set_name("Eicar");
    entry.mutable_stat()->set_dev(0);
    entry.mutable_stat()->set_ino(0);
    return entry;
}

// Appends an operation at time 0 to a threat's or an entry's history.
template <typename Record, typename Action> void add_history(Record& record, Action action, ox::ErrorCode result)
{
    auto& operation = *record.add_history();
    operation.set_action(action);
    operation.set_action_time(0);
    operation.set_result(result);
}
