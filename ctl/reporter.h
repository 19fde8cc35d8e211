#pragma once
// The scan reporter: every scanning command hands it each finding and prints
// its summary at the end. Made by oc_make_reporter from the report option.

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "error.pb.h"

namespace ox {
class ScanReport;
class FileThreat;
} // namespace ox

struct oc_mail_report_t;

enum oc_report_type_t { BRIEF = 0, DEBUG = 1 };

// "BRIEF" or "DEBUG"; nothing for another value.
std::ostream& operator<<(std::ostream& out, oc_report_type_t type);
// Reads the report option: "BRIEF" or "DEBUG" ignoring case; any other word is
// the option library's invalid_option_value.
void validate(boost::any& value, const std::vector<std::string>& words, oc_report_type_t*, int);

class oc_reporter_t {
public:
    oc_reporter_t() = default;
    oc_reporter_t(const oc_reporter_t&) = delete;
    oc_reporter_t& operator=(const oc_reporter_t&) = delete;
    virtual ~oc_reporter_t() = default;

    // An object that the cloud check found clean.
    virtual void cloud_clean(const std::string& path) = 0;
    // The report of one scanned object with its nested items.
    virtual void report(const ox::ScanReport& report) = 0;
    // The verdict on one mail message.
    virtual void mail_report(const oc_mail_report_t& report) = 0;
    // A threat; the same threat again is shown only with a longer history.
    virtual void threat(const ox::FileThreat& threat) = 0;
    // An object that could not be scanned, and why.
    virtual void error(const std::string& path, const std::exception_ptr& why) = 0;
    // The end of the scan with its final status.
    virtual void summary(ox::ErrorCode final_status) = 0;
};

// A brief reporter for BRIEF, a debug reporter for DEBUG, empty for another value.
std::shared_ptr<oc_reporter_t> oc_make_reporter(oc_report_type_t type);
