/*
 * Runs baseinfo. After parsing options it connects to the daemon, subscribes to both
 * application-info and update notifications, and runs the loop. Each handler prints its part once
 * and then disconnects its own subscription. stop_when_both_done stops the loop only after both
 * subscriptions are gone, so the two parts may print in either order.
 */
#include "ctl/commands/baseinfo_cmd.h"

#include <cstdint>

#include <boost/program_options/value_semantic.hpp>

#include "common/enum_lex.h"
#include "common/name_escape.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/output_line.h"
#include "common/time_text.h"
#include "se_appinfo.pb.h"

namespace po = boost::program_options;

oc_baseinfo_cmd_t::oc_baseinfo_cmd_t() = default;

oc_baseinfo_cmd_t::~oc_baseinfo_cmd_t() = default;

po::options_description oc_baseinfo_cmd_t::baseinfo_options()
{
    auto options =
        oc_command_options("Show information about databases\nUsage: orvex-ctl baseinfo [options]\nAvailable options");
    options.add_options()("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_baseinfo_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(baseinfo_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, baseinfo_options(), "");
    oc_handle_debug(debug_);
    auto daemon = oc_public_connector_t::connect(io_);
    appinfo_subscription_ = daemon->subscribe_to_appinfo(
        [this](const oc_public_connector_t::appinfo_list_t& appinfo) { on_appinfo(appinfo); });
    update_subscription_ = daemon->subscribe_to_update([this](const ox::UpdateInfo& info) { on_update(info); });
    oc_run_loop(io_);
}

void oc_baseinfo_cmd_t::on_appinfo(const oc_public_connector_t::appinfo_list_t& appinfo)
{
    std::uint64_t records = 0;
    for (const ox::AppInfo& entry : appinfo) {
        // Only the first scan-engine entry that carries its extension is used; the break below
        // stops the loop there.
        if (entry.app() != ox::APP_SCAN_ENGINE || !entry.HasExtension(ox::se_info))
            continue;
        const ox::SEAppInfo& se = entry.GetExtension(ox::se_info);
        if (se.has_core_engine_version())
            oc_notice_line("Core engine: " + cf_escape_name(se.core_engine_version()));
        for (const ox::SEVirusBase& base : se.virus_base())
            if (base.load_result() == ox::EC_OK)
                records += base.virus_records();
        // The timestamp and record count are printed only when some base loaded. With no loaded
        // base, or no scan-engine entry at all, records stays 0 and the "not loaded" line is
        // printed instead.
        if (records != 0) {
            if (se.has_base_stamp())
                oc_notice_line("Virus base timestamp: " + cf_local_time_text(se.base_stamp()));
            oc_notice_line("Virus base records: " + std::to_string(records));
        }
        break;
    }
    if (records == 0)
        oc_notice_line("Virus bases are not loaded");
    // Disconnecting makes this the only notification handled, and lets stop_when_both_done see
    // that this side is finished.
    appinfo_subscription_.disconnect();
    stop_when_both_done();
}

void oc_baseinfo_cmd_t::on_update(const ox::UpdateInfo& info)
{
    oc_notice_line("Last successful update: " +
                   (info.has_last_success_time() ? cf_local_time_text(info.last_success_time()) : std::string("unknown")));
    // The attempt is shown only when there has never been a success, or when its time differs from
    // the last success. A successful latest attempt is therefore not printed twice.
    if (info.has_last_attempt() &&
        (!info.has_last_success_time() || info.last_success_time() != info.last_attempt().time())) {
        oc_notice_line("Last update attempt: " + cf_local_time_text(info.last_attempt().time()));
        oc_notice_line("Last attempt result: " + cf_enum_lex(info.last_attempt().exit_code()));
    }
    if (info.has_next_update_time())
        oc_notice_line("Next scheduled update: " + cf_local_time_text(info.next_update_time()));
    update_subscription_.disconnect();
    stop_when_both_done();
}

void oc_baseinfo_cmd_t::stop_when_both_done()
{
    // Once a scoped_connection is disconnected it reports not connected, so the loop stops only
    // after the second handler has run.
    if (!appinfo_subscription_.connected() && !update_subscription_.connected())
        io_.stop();
}
