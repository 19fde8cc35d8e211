/*
 * Builds the one text line that appinfo prints for a component process. oc_appinfo_line puts the
 * application's lexeme and pid before a state part. state chooses starting, terminating,
 * terminated or running from the time and exit fields the message carries. Only a running process
 * gets application details, which details picks by application kind. Each detail helper reads its
 * protobuf extension and returns a fragment that begins with "; ", or an empty string when there
 * is nothing to show, so the fragments can be joined with no extra separators.
 */
#include "ctl/commands/appinfo_line.h"

#include <cstdint>
#include <vector>

#include "common/enum_lex.h"
#include "common/error.h"
#include "gated_appinfo.pb.h"
#include "hqagent_appinfo.pb.h"
#include "httpd_appinfo.pb.h"
#include "icapd_appinfo.pb.h"
#include "linux_firewall_appinfo.pb.h"
#include "linux_warden_appinfo.pb.h"
#include "mac_warden_appinfo.pb.h"
#include "maild_appinfo.pb.h"
#include "ncheck_appinfo.pb.h"
#include "root_appinfo.pb.h"
#include "se_appinfo.pb.h"
#include "smb_warden_appinfo.pb.h"
#include "vpnd_appinfo.pb.h"

namespace {

// "<label><text>" for a subsystem state worth showing: neither success nor unknown.
std::string state_part(const char* label, ox::ErrorCode state)
{
    // Success and an unknown state both give an empty string, so a healthy or unreported subsystem
    // adds nothing. For example, state_part("; WCB: ", EC_OK) is "", while any other code gives ";
    // WCB: " followed by the code's lexeme.
    if (state == ox::EC_OK || state == ox::EC_UNKNOWN_STATE)
        return "";
    return label + cf_enum_lex(state);
}

// Joins the lexemes of any range of enum values with single spaces and no leading space. An empty
// range gives "", which root_details prints as "()".
template <typename Apps> std::string app_names(const Apps& apps)
{
    std::string names;
    for (const auto& app : apps)
        names += (names.empty() ? "" : " ") + cf_enum_lex(app);
    return names;
}

std::string root_details(const ox::AppInfo& info)
{
    // There is no HasExtension check here. Protobuf's GetExtension returns the default message
    // when the extension is absent, so such an entry prints two empty lists.
    const ox::RootAppInfo& root = info.GetExtension(ox::root_info);
    std::vector<ox::Application> installed;
    for (const ox::InstalledApp& app : root.installed_app())
        installed.push_back(app.app());
    std::vector<ox::Application> runlist;
    // The runlist holds plain ints, so they are cast to Application to be lexed the same way as
    // the installed apps.
    for (int app : root.runlist())
        runlist.push_back(static_cast<ox::Application>(app));
    return "; Installed (" + app_names(installed) + "), Should run (" + app_names(runlist) + ")";
}

std::string se_details(const ox::AppInfo& info)
{
    const ox::SEAppInfo& se = info.GetExtension(ox::se_info);
    // A missing core engine version is shown as bases still loading, with no counts.
    if (!se.has_core_engine_version())
        return "; Loading bases";
    // Only bases whose load result is EC_OK are counted, and the sum is 64-bit. For example, bases
    // of 100 and 50 records where the second failed give "100 virus records".
    std::uint64_t records = 0;
    for (const ox::SEVirusBase& base : se.virus_base())
        if (base.load_result() == ox::EC_OK)
            records += base.virus_records();
    return "; Core engine " + se.core_engine_version() + ", " + std::to_string(records) + " virus records" +
           ", max forks " + std::to_string(se.max_forks());
}

std::string hqagent_details(const ox::AppInfo& info)
{
    if (!info.HasExtension(ox::hqagent_info))
        return "";
    const ox::HQAgentAppInfo& agent = info.GetExtension(ox::hqagent_info);
    std::string online;
    // Only the last log entry decides on-line or off-line. An empty log adds no suffix at all.
    if (agent.log_size() > 0)
        online = agent.log(agent.log_size() - 1).has_connected_ok() ? ", on-line" : ", off-line";
    // The Connecting case never gets the on-line suffix. When no mode is set the switch breaks
    // out, and the entry shows as Standalone.
    switch (agent.mode_case()) {
        case ox::HQAgentAppInfo::kAcceptedByServer: return "; Connected " + agent.accepted_by_server() + online;
        case ox::HQAgentAppInfo::kConnectingWithServer: return "; Connecting " + agent.connecting_with_server();
        case ox::HQAgentAppInfo::kPendingOnServer: return "; Pending " + agent.pending_on_server() + online;
        case ox::HQAgentAppInfo::MODE_NOT_SET: break;
    }
    return "; Standalone";
}

std::string ncheck_details(const ox::AppInfo& info)
{
    if (!info.HasExtension(ox::ncheck_info))
        return "";
    const ox::NCheckAppInfo& ncheck = info.GetExtension(ox::ncheck_info);
    // Both counts are widened to 64 bits before adding. Availability of local scan depends only on
    // local forks being nonzero: 4 local and 8 remote give "; local scan available; total 12
    // scanning cores available".
    std::uint64_t total = std::uint64_t(ncheck.local_se_forks()) + ncheck.remote_se_forks();
    return std::string(ncheck.local_se_forks() ? "; local scan available" : "; local scan unavailable") + "; total " +
           std::to_string(total) + " scanning cores available";
}

std::string vpnd_details(const ox::AppInfo& info)
{
    const ox::VPNDAppInfo& vpnd = info.GetExtension(ox::vpnd_info);
    std::string details = "; Mode " + cf_enum_lex(vpnd.mode());
    // Only the server and client modes add a state; any other mode prints the mode alone. A server
    // error is shown as the code's lexeme, and a client error as the protocol category's message
    // text.
    if (vpnd.mode() == ox::VN_MODE_SERVER) {
        details += "; " + cf_enum_lex(vpnd.server_state());
        if (vpnd.server_state() == ox::VPNDAppInfo::SRV_ERROR)
            details += " (" + cf_enum_lex(vpnd.error().code()) + ")";
        details += "; Network " + vpnd.net_name();
    } else if (vpnd.mode() == ox::VN_MODE_CLIENT) {
        details += "; " + cf_enum_lex(vpnd.client_state());
        if (vpnd.client_state() == ox::VPNDAppInfo::CLNT_ERROR)
            details += " (" + cf_proto_error_category().message(vpnd.error().code()) + ")";
    }
    return details;
}

std::string linux_warden_details(const ox::AppInfo& info)
{
    const ox::LinuxWardenAppInfo& warden = info.GetExtension(ox::linux_warden_info);
    if (!warden.has_state())
        return "";
    // The loading state is printed without the "Mode " prefix; every other state reads "; Mode
    // <state>".
    return (warden.state() == ox::LWS_LOADING ? "; " : "; Mode ") + cf_enum_lex(warden.state());
}

std::string details(const ox::AppInfo& info)
{
    // Any application not listed gives "". The mail and gate cases join several state parts, each
    // empty when the subsystem is healthy, so a healthy component shows nothing after its
    // revision.
    switch (info.app()) {
        case ox::APP_VADODOR: return root_details(info);
        case ox::APP_SCAN_ENGINE: return se_details(info);
        case ox::APP_HQAGENT: return hqagent_details(info);
        case ox::APP_NET_CHECK: return ncheck_details(info);
        case ox::APP_HTTPD: return state_part("; WCB: ", info.GetExtension(ox::httpd_info).wcb_state());
        case ox::APP_ICAPD: {
            const ox::ICAPDAppInfo& icapd = info.GetExtension(ox::icapd_info);
            return state_part("; Scan: ", icapd.scan_state()) + state_part("; WCB: ", icapd.wcb_state());
        }
        case ox::APP_SMB_WARDEN: return state_part("; SMBWarden: ", info.GetExtension(ox::smb_warden_info).state());
        case ox::APP_GATED: {
            const ox::GateDAppInfo& gated = info.GetExtension(ox::gated_info);
            return state_part("; Scan: ", gated.scan_state()) + state_part("; WCB: ", gated.wcb_state()) +
                   state_part("; MailD: ", gated.maild_state());
        }
        case ox::APP_MAILD: {
            const ox::MailDAppInfo& maild = info.GetExtension(ox::maild_info);
            return state_part("; Scan: ", maild.scan_state()) + state_part("; WCB: ", maild.wcb_state()) +
                   state_part("; Anispam: ", maild.vaderetro_state()) + state_part("; DnsXl: ", maild.dnsxl_state());
        }
        case ox::APP_VPND: return vpnd_details(info);
        case ox::APP_MAC_WARDEN: {
            const ox::MacWardenAppInfo& warden = info.GetExtension(ox::mac_warden_info);
            return warden.has_state() ? "; " + cf_enum_lex(warden.state()) : "";
        }
        case ox::APP_LINUX_WARDEN: return linux_warden_details(info);
        case ox::APP_LINUX_FIREWALL: return state_part("; GateD: ", info.GetExtension(ox::firewall_info).gated_state());
        default: return "";
    }
}

std::string state(const ox::AppInfo& info)
{
    // The order of checks matters. A switch-on time wins over a switch-off time, and the exit code
    // is looked at only when neither is set. A running scan engine at config revision 7 shows
    // "RUNNING 7; Core engine ...".
    if (info.has_switch_on_time())
        return "STARTING...";
    if (info.has_switch_off_time())
        return "TERMINATING...";
    // The exit code is printed both as a number and as its lexeme.
    if (info.has_exit_code())
        return "TERMINATED " + std::to_string(info.exit_code()) + " " + cf_enum_lex(info.exit_code());
    return "RUNNING " + std::to_string(info.config_revision()) + details(info);
}

} // namespace

std::string oc_appinfo_line(const ox::AppInfo& info)
{
    // A running application that has no details gives "<app>; 1234; RUNNING 3".
    return cf_enum_lex(info.app()) + "; " + std::to_string(info.pid()) + "; " + state(info);
}
