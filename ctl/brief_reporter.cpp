/*
 * Turns scan results into human-readable lines at Info level and keeps the counters for the
 * closing summary. Each entry point (report, mail_report, threat, error, cloud_clean) prints its
 * object and adds to the object, byte, threat, error and neutralized counts, even when Info is not
 * shown. print_lines walks a report's nested items depth first, builds "parent//child" paths, and
 * tells its caller whether a threat or an error was seen anywhere beneath. summary prints the
 * counters and a speed measured from construction.
 */
#include "ctl/brief_reporter.h"

#include <cstdio>
#include <regex>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/finding_text.h"
#include "ctl/mail_report.h"
#include "common/name_escape.h"

namespace {

// Lets callers skip building text that would not be printed at `level`.
bool shown(cf_log_t::level_t level)
{
    return level >= cf_log_t::level_;
}

// Every finding line goes out at Info, which is why shown(Info) guards the calls.
void line(const std::string& text)
{
    cf_log(cf_log_t::Info, text);
}

// The match texts of a list of findings, joined with ", "; the service's
// texts in them (names, patterns, addresses) escaped.
template <typename Matches> std::string match_texts(const Matches& matches)
{
    std::string text;
    // Matches "a" and "b" give "a, b"; an empty list gives "".
    for (const md::Match& match : matches)
        text += (text.empty() ? "" : ", ") + cf_escape_name(oc_match_text(match));
    return text;
}

// A body part as its mail path names it: its name, else its index.
std::string part_name(const md::BodyPartScanReport& part)
{
    return cf_escape_name(part.has_name() ? part.name() : part.index());
}

std::string fixed2(double value)
{
    char text[64];
    // 1536 bytes as kilobytes, 1.5, prints as "1.50".
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// The speed in summary is measured over the reporter's whole lifetime from here.
oc_brief_reporter_t::oc_brief_reporter_t() : start_time_(std::chrono::steady_clock::now()) {}

oc_brief_reporter_t::findings_t oc_brief_reporter_t::print_lines(const ox::ScanReport& report,
                                                                 const std::string& parent_path)
{
    // An item "b" inside "a" gets the path "a//b"; the parent path is already escaped, so only the
    // new name is escaped here.
    std::string path = cf_escape_name(report.object());
    if (!parent_path.empty())
        path = parent_path + "//" + path;
    findings_t found;
    for (const ox::Virus& virus : report.virus()) {
        // Set before the level check, so report() counts the threat even when nothing is printed.
        found.threat = true;
        if (!shown(cf_log_t::Info))
            continue;
        std::string text = path + " - " + cf_escape_name(oc_virus_text(virus));
        if (report.cured_by_deletion())
            text += " (cured by deletion)";
        else if (report.cured())
            text += " (cured)";
        line(text);
    }
    if (report.has_error()) {
        found.error = true;
        if (shown(cf_log_t::Info))
            line(path + " - " + cf_enum_lex(report.error()));
    }
    // An item's threat or error is passed up, so no ancestor of a flagged item prints "Ok".
    for (const ox::ScanReport& item : report.item()) {
        findings_t inner = print_lines(item, path);
        found.threat |= inner.threat;
        found.error |= inner.error;
    }
    if (!found.threat && !found.error && shown(cf_log_t::Info)) {
        // Archive name A and packers P1, P2 give "path (A, P1, P2) - Ok"; with none of them, "path
        // - Ok".
        std::string description = report.has_archive() ? cf_escape_name(report.archive().name()) : "";
        for (const std::string& packer : report.packer())
            description += (description.empty() ? "" : ", ") + cf_escape_name(packer);
        line(description.empty() ? path + " - Ok" : path + " (" + description + ") - Ok");
    }
    return found;
}

void oc_brief_reporter_t::print_scan_log(const ox::ScanReport& report)
{
    if (report.log().empty())
        return;
    // Lines such as "D:..." or "12:D:..." match; one match raises the whole log from Debug to
    // Notice.
    static const std::regex marker("^([0-9]+:)?D:");
    cf_log_t::level_t level = cf_log_t::Debug;
    for (const std::string& text : report.log())
        if (std::regex_search(text, marker))
            level = cf_log_t::Notice;
    if (!shown(level))
        return;
    cf_log(level, "--- begin scan log");
    for (const std::string& text : report.log())
        cf_log(level, cf_escape_name(text));
    cf_log(level, "--- end scan log");
}

void oc_brief_reporter_t::cloud_clean(const std::string& path)
{
    if (shown(cf_log_t::Info))
        line(cf_escape_name(path) + " - cloud Ok");
    // A cloud-clean object counts as scanned and is also counted apart for the summary's last
    // line.
    ++scanned_objects_;
    ++cloud_clean_;
}

void oc_brief_reporter_t::report(const ox::ScanReport& report)
{
    findings_t found = print_lines(report, "");
    print_scan_log(report);
    // One object per top-level report however deep its items go, and at most one threat and one
    // error however many were found; neutralization is judged by the top-level cured flags only.
    ++scanned_objects_;
    scanned_bytes_ += report.size();
    threats_found_ += found.threat ? 1 : 0;
    scan_errors_ += found.error ? 1 : 0;
    threats_neutralized_ += report.cured() || report.cured_by_deletion() ? 1 : 0;
}

std::string oc_brief_reporter_t::mail_verdict(const oc_mail_report_t& mail)
{
    // A modified mail counts as both found and neutralized.
    if (mail.modified) {
        ++threats_found_;
        ++threats_neutralized_;
        return with_matches("Modified", mail.report);
    }
    switch (mail.action.action_case()) {
        case ox::RuleAction::kPass: return "Ok";
        // These three actions all print "Reject" and count a threat; kPass and an unknown action
        // count nothing.
        case ox::RuleAction::kBlockAsMatch:
        case ox::RuleAction::kBlockAsBlacklist:
        case ox::RuleAction::kReject: ++threats_found_; return with_matches("Reject", mail.report);
        case ox::RuleAction::kDiscard: ++threats_found_; return with_matches("Discard", mail.report);
        case ox::RuleAction::kTempfail: ++threats_found_; return with_matches("Tempfail", mail.report);
        default: return with_matches("UNKNOWN ACTION", mail.report);
    }
}

std::string oc_brief_reporter_t::with_matches(const std::string& verdict, const md::MimeScanReport& report)
{
    // Gives "Reject: m1, m2", or just "Reject" with no matches.
    return report.match().empty() ? verdict : verdict + ": " + match_texts(report.match());
}

void oc_brief_reporter_t::print_body_part(const md::BodyPartScanReport& part, const std::string& path)
{
    // A part is printed only with matches, but its nested parts are always walked, each adding
    // "/name"; e.g. "mail//1/2 (text/plain): m".
    if (!part.match().empty())
        line(path + (part.has_content_type() ? " (" + cf_escape_name(part.content_type()) + ")" : "") + ": " +
             match_texts(part.match()));
    for (const md::BodyPartScanReport& nested : part.nested_report())
        print_body_part(nested, path + "/" + part_name(nested));
}

void oc_brief_reporter_t::mail_report(const oc_mail_report_t& mail)
{
    // Computed before the level check so the verdict's counts are kept even when nothing is
    // printed.
    std::string verdict = mail_verdict(mail);
    ++scanned_objects_;
    scanned_bytes_ += mail.size;
    if (!shown(cf_log_t::Info))
        return;
    const std::string path = cf_escape_name(mail.path);
    line(path + " - " + verdict);
    // Each header report gets a line, e.g. "mail//Subject (header field): m".
    for (const md::HeaderScanReport& header : mail.report.header_report())
        line(path + "//" + cf_escape_name(header.name()) + " (header field): " + match_texts(header.match()));
    for (const md::BodyPartScanReport& part : mail.report.nested_report())
        print_body_part(part, path + "//" + part_name(part));
}

void oc_brief_reporter_t::threat(const ox::FileThreat& threat)
{
    auto seen = threats_seen_.find(threat.threat_id());
    // A threat id already seen with a history at least as long is skipped and not counted; seen
    // with 2 operations, a copy with 2 is skipped, one with 3 is printed and counted again.
    if (seen != threats_seen_.end() && seen->second.history_size() >= threat.history_size())
        return;
    threats_seen_[threat.threat_id()] = threat;
    // The findings are not used: a threat is counted below whatever its report holds.
    print_lines(threat.report(), "");
    bool neutralized = false;
    if (!threat.history().empty()) {
        const ox::FileOperation& last = *threat.history().rbegin();
        // Only the last operation decides: it neutralized the threat when its result is EC_OK.
        neutralized = last.result() == ox::EC_OK;
        if (shown(cf_log_t::Info))
            line(cf_escape_name(threat.report().object()) + ": " + cf_enum_lex(last.action()) + ": " +
                 cf_error_text(last.result()));
    }
    print_scan_log(threat.report());
    ++scanned_objects_;
    ++threats_found_;
    scanned_bytes_ += threat.report().size();
    threats_neutralized_ += neutralized ? 1 : 0;
}

void oc_brief_reporter_t::error(const std::string& path, const std::exception_ptr& why)
{
    if (shown(cf_log_t::Info))
        line(cf_escape_name(path) + " - " + cf_escape_name(cf_exception_text(why)));
    // An error counts as a scanned object as well as a scan error.
    ++scanned_objects_;
    ++scan_errors_;
}

void oc_brief_reporter_t::summary(ox::ErrorCode final_status)
{
    if (!shown(cf_log_t::Info))
        return;
    if (final_status != ox::EC_OK)
        line("Scan interrupted: " + cf_error_text(final_status));
    line("Scanned objects: " + std::to_string(scanned_objects_) + ", scan errors: " + std::to_string(scan_errors_) +
         ", threats found: " + std::to_string(threats_found_) +
         ", threats neutralized: " + std::to_string(threats_neutralized_) + ".");
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time_);
    // Milliseconds as seconds; e.g. 500 ms gives 0.5.
    double seconds = static_cast<double>(elapsed.count()) / 1000;
    double kilobytes = static_cast<double>(scanned_bytes_) / 1024;
    // Both at least 0.01 keeps the division off zero; 2048 bytes in 500 ms prints "Scanned 2.00 KB
    // in 0.50 s with speed 4.00 KB/s."
    if (seconds >= 0.01 && kilobytes >= 0.01)
        line("Scanned " + fixed2(kilobytes) + " KB in " + fixed2(seconds) + " s with speed " +
             fixed2(kilobytes / seconds) + " KB/s.");
    if (cloud_clean_ > 0)
        line("Cloud clean: " + std::to_string(cloud_clean_));
}
