#pragma once
// Every report, threat and mail verdict as protobuf text at Info level; texts
// are printed raw but for their control characters, which are escaped, and
// core fingerprints in hexadecimal.

#include <google/protobuf/text_format.h>

#include "ctl/reporter.h"

class oc_debug_reporter_t : public oc_reporter_t {
public:
    oc_debug_reporter_t();

    void cloud_clean(const std::string& path) override;
    void report(const ox::ScanReport& report) override;
    void mail_report(const oc_mail_report_t& report) override;
    void threat(const ox::FileThreat& threat) override;
    void error(const std::string& path, const std::exception_ptr& why) override;
    // Prints nothing.
    void summary(ox::ErrorCode final_status) override;

private:
    // The message as text, without the last line break.
    std::string text_of(const google::protobuf::Message& message) const;
    void print(const google::protobuf::Message& message);

    google::protobuf::TextFormat::Printer printer_;
};
