#pragma once
// The stand-in file checker's side of the flow and proxy conversations, and
// the one-file scan that every conversation of it shares.

#include <string>

#include "fcheck_client_ipc.pb.h"

// The report of the file at `path`, read whole: the EICAR test string makes it
// infected, and the regular members of a tar archive are its nested items.
// False when the file cannot be read; `report` is then unchanged.
bool standin_scan_report(const std::string& path, ox::ScanReport& report);

// The report of the object `name` whose bytes are `content`, as above.
ox::ScanReport standin_scan_object(const std::string& name, const std::string& content);

// Whether `report` or an item nested in it holds a virus.
bool standin_infected(const ox::ScanReport& report);

// Answers `request` on `fd` when it belongs to a flow or a proxy: the flow is
// opened and closed (its paths are only recorded), each proxied path is
// scanned, and a path that cannot be read is answered with error 23. With
// `silent` nothing is answered. False for a request of another conversation.
bool standin_answer_flow_or_proxy(int fd, const fc::ClientMessage& request, bool silent);
