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

// Object names are bytes that need not be UTF-8: printed as they are, but for
// their control characters.
class CustomUnicodeFieldValuePrinter : public TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        out->PrintString("\"" + cf_escape_name(value) + "\"");
    }
    void PrintBytes(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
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
    printer_.SetUseUtf8StringEscaping(true);
    const auto* report = ox::ScanReport::descriptor();
    printer_.RegisterFieldValuePrinter(report->FindFieldByName("object"), new CustomUnicodeFieldValuePrinter);
    printer_.RegisterFieldValuePrinter(report->FindFieldByName("core_fingerprint"),
                                       new CoreFingerprintFieldValuePrinter);
}

void oc_debug_reporter_t::print(const google::protobuf::Message& message)
{
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    std::string text;
    printer_.PrintToString(message, &text);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    cf_log(cf_log_t::Info, text);
}

void oc_debug_reporter_t::cloud_clean(const std::string& path)
{
    cf_log(cf_log_t::Info, "Cloud clean: " + oc_quoted(cf_escape_name(path)));
}

void oc_debug_reporter_t::report(const ox::ScanReport& report)
{
    print(report);
}

namespace {

std::string debug_text(const google::protobuf::Message& message)
{
    std::string text = message.DebugString();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

void oc_debug_reporter_t::mail_report(const oc_mail_report_t& mail)
{
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    cf_log(cf_log_t::Info, mail.path + ":\naction: " + debug_text(mail.action) +
                               "\nmime scan report: " + debug_text(mail.report) +
                               "\nmodified: " + (mail.modified ? "true" : "false"));
}

void oc_debug_reporter_t::threat(const ox::FileThreat& threat)
{
    print(threat);
}

void oc_debug_reporter_t::error(const std::string& path, const std::exception_ptr& why)
{
    cf_log(cf_log_t::Info, "ERROR: " + cf_escape_name(path) + " - " + cf_exception_text(why));
}

void oc_debug_reporter_t::summary(ox::ErrorCode)
{
}
