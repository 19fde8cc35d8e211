/*
 * Formats reports, threats and mail verdicts with one protobuf text printer configured in the
 * constructor. Every string and bytes field goes through a printer that escapes control
 * characters, and ScanReport's core_fingerprint through one that prints hexadecimal. Single
 * messages go through print at Info level; a mail report combines three parts in one log line.
 */
#include "ctl/debug_reporter.h"

#include "common/error.h"
#include "common/hex_encode.h"
#include "common/log.h"
#include "ctl/mail_report.h"
#include "common/name_escape.h"
#include "ctl/paths.h"
#include "scan_report.pb.h"
#include "threat.pb.h"

namespace {

using google::protobuf::TextFormat;

// Every text of a service is printed as it came, but for its control
// characters: object names are bytes that need not be UTF-8.
class CustomUnicodeFieldValuePrinter : public TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        // The quotes are written here because a field value printer writes the whole value.
        out->PrintString("\"" + cf_escape_name(value) + "\"");
    }
    void PrintBytes(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        // Bytes fields take the same escaped form as strings.
        PrintString(value, out);
    }
};

class CoreFingerprintFieldValuePrinter : public TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        out->PrintString("\"" + hex_encode(value) + "\"");
    }
    void PrintBytes(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        PrintString(value, out);
    }
};

} // namespace

oc_debug_reporter_t::oc_debug_reporter_t()
{
    // The Printer takes ownership of the printer objects passed to it.
    printer_.SetDefaultFieldValuePrinter(new CustomUnicodeFieldValuePrinter);
    const auto* report = ox::ScanReport::descriptor();
    // Applies only to this one ScanReport field; the default printer handles every other field.
    printer_.RegisterFieldValuePrinter(report->FindFieldByName("core_fingerprint"),
                                       new CoreFingerprintFieldValuePrinter);
}

std::string oc_debug_reporter_t::text_of(const google::protobuf::Message& message) const
{
    std::string text;
    printer_.PrintToString(message, &text);
    // PrintToString ends the text with a line break, which the log line does not need.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void oc_debug_reporter_t::print(const google::protobuf::Message& message)
{
    // Skips formatting the message when Info is filtered out.
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, text_of(message));
}

void oc_debug_reporter_t::cloud_clean(const std::string& path)
{
    cf_log(cf_log_t::Info, "Cloud clean: " + oc_quoted(path));
}

void oc_debug_reporter_t::report(const ox::ScanReport& report)
{
    print(report);
}

void oc_debug_reporter_t::mail_report(const oc_mail_report_t& mail)
{
    // Returns before the three messages are formatted when Info is filtered out.
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    cf_log(cf_log_t::Info, cf_escape_name(mail.path) + ":\naction: " + text_of(mail.action) +
                               "\nmime scan report: " + text_of(mail.report) +
                               "\nmodified: " + (mail.modified ? "true" : "false"));
}

void oc_debug_reporter_t::threat(const ox::FileThreat& threat)
{
    print(threat);
}

void oc_debug_reporter_t::error(const std::string& path, const std::exception_ptr& why)
{
    cf_log(cf_log_t::Info, "ERROR: " + cf_escape_name(path) + " - " + cf_escape_name(cf_exception_text(why)));
}

void oc_debug_reporter_t::summary(ox::ErrorCode)
{
}
