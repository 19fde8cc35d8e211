/*
 * The appinfo command: it parses its -f and -d switches, connects to the public daemon and prints
 * a line for each component every time the daemon sends its list. Without -f the first list stops
 * the event loop and so ends the command. A component that has exited is shown only when it exited
 * between start_time_ and now, or when the first APP_VADODOR entry's runlist holds its app value.
 */
#include "ctl/commands/appinfo_cmd.h"

#include <algorithm>
#include <set>
#include <vector>

#include <boost/program_options/value_semantic.hpp>
#include <boost/signals2/connection.hpp>

#include "common/name_escape.h"
#include "ctl/commands/appinfo_line.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/output_line.h"
#include "root_appinfo.pb.h"

namespace po = boost::program_options;

namespace {

std::set<int> runlist_of(const std::vector<ox::AppInfo>& entries)
{
    // Only the first APP_VADODOR entry's runlist counts; without one the set is empty.
    for (const ox::AppInfo& entry : entries)
        if (entry.app() == ox::APP_VADODOR) {
            const auto& runlist = entry.GetExtension(ox::root_info).runlist();
            return std::set<int>(runlist.begin(), runlist.end());
        }
    return {};
}

} // namespace

oc_appinfo_cmd_t::oc_appinfo_cmd_t() = default;

oc_appinfo_cmd_t::~oc_appinfo_cmd_t() = default;

po::options_description oc_appinfo_cmd_t::appinfo_options()
{
    auto options = oc_command_options(
        "Show information about running components\nUsage: orvex-ctl appinfo [options]\nAvailable options");
    options.add_options()
        ("Follow,f", po::bool_switch(&follow_), "output information as it is received")
        ("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_appinfo_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(appinfo_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, appinfo_options(), "");
    oc_handle_debug(debug_);
    auto daemon = oc_public_connector_t::connect(io_);
    // The connection lasts until oc_run_loop returns and is then dropped with the subscription.
    boost::signals2::scoped_connection subscription = daemon->subscribe_to_appinfo(
        [this](const oc_public_connector_t::appinfo_list_t& appinfo) { handle_notification(appinfo); });
    oc_run_loop(io_);
}

void oc_appinfo_cmd_t::handle_notification(const oc_public_connector_t::appinfo_list_t& appinfo)
{
    std::vector<ox::AppInfo> entries(appinfo.begin(), appinfo.end());
    // Ordered by app, then pid; the stable sort keeps the daemon's order for entries equal in
    // both.
    std::stable_sort(entries.begin(), entries.end(), [](const ox::AppInfo& a, const ox::AppInfo& b) {
        return a.app() != b.app() ? a.app() < b.app() : a.pid() < b.pid();
    });
    std::set<int> runlist = runlist_of(entries);
    auto now = std::chrono::system_clock::now();
    for (const ox::AppInfo& entry : entries) {
        if (entry.has_exit_time() && !runlist.count(entry.app())) {
            // exit_time is read as seconds since the system clock's epoch.
            std::chrono::system_clock::time_point exited{std::chrono::seconds(entry.exit_time())};
            if (!(start_time_ <= exited && exited <= now))
                continue;
        }
        oc_info_line(cf_escape_name(oc_appinfo_line(entry)));
    }
    // With follow_ the loop keeps running and each new list is printed in full.
    if (!follow_)
        io_.stop();
}
