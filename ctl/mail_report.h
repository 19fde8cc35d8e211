#pragma once
// The verdict on one mail message file, as the mail check hands it to the reporter.

#include <cstdint>
#include <string>

#include "mime_scan_report.pb.h"
#include "rules.pb.h"

struct oc_mail_report_t {
    // The message file's path.
    std::string path;
    // The number of message bytes sent.
    std::uint32_t size = 0;
    // What the rule set decided.
    ox::RuleAction action;
    md::MimeScanReport report;
    // The mail service returned a changed message and the file now holds it.
    bool modified = false;
};
