#include "ctl/commands/flowscan_cmd.h"

#include <stdexcept>

#include "common/error.h"
#include "ctl/action_options.h"
#include "ctl/commands/command_frame.h"
#include "ctl/fcheck_flow.h"
#include "ctl/path_feed.h"
#include "ctl/walk.h"
#include "ctl/public_connector.h"

namespace po = boost::program_options;

namespace {

// Paths on their way from the walk to the flow.
const std::size_t max_unsent_paths = 1024;

} // namespace

oc_flowscan_cmd_t::oc_flowscan_cmd_t() = default;

oc_flowscan_cmd_t::~oc_flowscan_cmd_t() = default;

po::options_description oc_flowscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options = oc_command_options(
        "Scan files using FileCheck flow protocol\nUsage: orvex-ctl flowscan <path> [options]\nAvailable options");
    add_limits(options, limits_);
    oc_add_action_options(options);
    add_debug(options, debug_);
    return options;
}

void oc_flowscan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_handle_help(values, scan_options(), "");
    oc_handle_debug(debug_);
    paths_ = oc_positional(values, "_scan_path");
    if (paths_.empty())
        throw std::runtime_error("Scan path not given");
    actions_ = oc_get_action_set(values);
    daemon_ = oc_public_connector_t::connect(io_);
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
    oc_run_loop(io_);
    if (walk_status_ != ox::EC_OK)
        throw walk_status_;
}

void oc_flowscan_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("FileCheck", socket_path);
    flow_ = oc_fcheck_flow_t::connect(io_, socket_path);
    fc::FlowOptions options;
    // The flow may cover every path; the paths themselves travel as flow data.
    options.add_included_path("/");
    *options.mutable_actions() = actions_;
    oc_scan_options::copy_limits(limits_, options);
    daemon_->send_my_info();
    flow_->open_flow(options, [this] { open_flow_callback(); });
}

void oc_flowscan_cmd_t::open_flow_callback()
{
    // The paths go out as the walk finds them; the walk waits while much of
    // them waits unsent, whatever the batch of fewer than 10 holds.
    flow_->on_written([this] { feed_->holding({0, flow_->unsent_size()}); });
    oc_path_feed_t::consumer_t consumer;
    consumer.file = [this](const std::string& path) {
        flow_->add_path(path);
        feed_->holding({0, flow_->unsent_size()});
    };
    consumer.subtree_failed = [this](const std::string& path, const std::exception_ptr& why) {
        oc_walk_warning(path, why);
        if (walk_status_ == ox::EC_OK)
            walk_status_ = cf_proto_code_of(why);
    };
    consumer.finished = [this](const std::exception_ptr& failure) {
        if (failure)
            std::rethrow_exception(failure);
        flow_->close_flow([this] { close_flow_callback(); });
    };
    // The file checker applies the actions to the paths it is sent: a link
    // may not lead it to a file outside the given trees.
    feed_ = std::make_unique<oc_path_feed_t>(io_, paths_, oc_changes_files(actions_),
                                             oc_path_feed_t::amount_t{max_unsent_paths, oc_path_feed_t::byte_bound},
                                             std::move(consumer));
}

void oc_flowscan_cmd_t::close_flow_callback()
{
    flow_->close();
    daemon_->close();
}
