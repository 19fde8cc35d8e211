#pragma once
// One human-readable line per finding at Info level, then a summary with
// counters. What a service or a file supplies (names, paths, findings, error
// texts) is printed with its control characters escaped.

#include <chrono>
#include <cstdint>
#include <map>

#include "ctl/reporter.h"
#include "mime_scan_report.pb.h"
#include "threat.pb.h"

class oc_brief_reporter_t : public oc_reporter_t {
public:
    oc_brief_reporter_t();

    void cloud_clean(const std::string& path) override;
    void report(const ox::ScanReport& report) override;
    void mail_report(const oc_mail_report_t& report) override;
    void threat(const ox::FileThreat& threat) override;
    void error(const std::string& path, const std::exception_ptr& why) override;
    // "Scan interrupted: " for a non-zero status, the counters, the speed when
    // measurable and the cloud-clean count when there was one.
    void summary(ox::ErrorCode final_status) override;

private:
    struct findings_t {
        bool threat = false;
        bool error = false;
    };
    findings_t print_lines(const ox::ScanReport& report, const std::string& parent_path);
    void print_scan_log(const ox::ScanReport& report);
    // The verdict text of a mail; counts its threat.
    std::string mail_verdict(const oc_mail_report_t& mail);
    static std::string with_matches(const std::string& verdict, const md::MimeScanReport& report);
    void print_body_part(const md::BodyPartScanReport& part, const std::string& path);

    std::uint32_t scanned_objects_ = 0;
    std::uint32_t scan_errors_ = 0;
    std::uint32_t threats_found_ = 0;
    std::uint32_t threats_neutralized_ = 0;
    std::uint64_t scanned_bytes_ = 0;
    std::chrono::steady_clock::time_point start_time_;
    std::uint32_t cloud_clean_ = 0;
    std::map<std::uint32_t, ox::FileThreat> threats_seen_;
};
