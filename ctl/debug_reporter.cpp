#include "ctl/debug_reporter.h"

#include "common/error.h"
#include "common/log.h"
#include "common/hex_encode.h"
#include "ctl/paths.h"
#include "scan_report.pb.h"
#include "threat.pb.h"

namespace {

using google::protobuf::TextFormat;

// Object names are bytes that need not be UTF-8: printed as they are.
class CustomUnicodeFieldValuePrinter : public TextFormat::FastFieldValuePrinter {
public:
    void PrintString(const std::string& value, TextFormat::BaseTextGenerator* out) const override
    {
        out->PrintString("\"" + value + "\"");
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
    cf_log(cf_log_t::Info, "Cloud clean: " + oc_quoted(path));
}

void oc_debug_reporter_t::report(const ox::ScanReport& report)
{
    print(report);
}

void oc_debug_reporter_t::threat(const ox::FileThreat& threat)
{
    print(threat);
}

void oc_debug_reporter_t::error(const std::string& path, const std::exception_ptr& why)
{
    cf_log(cf_log_t::Info, "ERROR: " + path + " - " + cf_exception_text(why));
}

void oc_debug_reporter_t::summary(ox::ErrorCode)
{
}
