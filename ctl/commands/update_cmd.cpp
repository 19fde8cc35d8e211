/*
 * Runs the update command in one of three modes. Rollback goes through the admin connector and
 * prints the restore time. Stop asks the daemon to interrupt the running update. Start requests an
 * update, stores the attempt id the daemon accepts, then follows update notifications for that
 * attempt only: progress is printed by stage, and the final result either stops the loop or
 * throws. Only the start mode waits for a signal, and a signal stops the loop while the update
 * continues in the background.
 */
#include "ctl/commands/update_cmd.h"

#include <signal.h>

#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/time_text.h"
#include "ctl/admin_connector.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/output_line.h"
#include "common/name_escape.h"

namespace po = boost::program_options;

// The set starts empty, and each signal is added with an error code, so a failure throws a
// system_error tagged "add".
oc_update_cmd_t::oc_update_cmd_t() : signals_(io_)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        boost::system::error_code error;
        signals_.add(signal, error);
        if (error)
            throw boost::system::system_error(error, "add");
    }
}

oc_update_cmd_t::~oc_update_cmd_t()
{
    // The subscription is dropped before the connector is released, rather than leaving the order
    // to member destruction.
    subscription_.disconnect();
    daemon_.reset();
}

po::options_description oc_update_cmd_t::update_options()
{
    auto options = oc_command_options(
        "Start or interrupt databases and engines update\nUsage: orvex-ctl update [options]\nAvailable options");
    options.add_options()("Stop", po::bool_switch(&stop_), "interrupt running update")(
        "Rollback", po::bool_switch(&rollback_), "rollback updated files")(
        "Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_update_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(update_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, update_options(), "");
    oc_handle_debug(debug_);
    if (rollback_) {
        // Rollback does not use daemon_; the admin connector is used only for this request.
        oc_admin_connector_t::connect(io_)->rollback_update([this](std::time_t time) { rolled_back(time); });
    } else if (stop_) {
        daemon_ = oc_public_connector_t::connect(io_);
        daemon_->stop_update([this] { update_stopped(); });
    } else {
        daemon_ = oc_public_connector_t::connect(io_);
        daemon_->start_update([this](std::uint32_t attempt_id) { update_started(attempt_id); });
        // Only the start mode ends on a signal.
        signals_.async_wait([this](const boost::system::error_code& error, int) { on_signal(error); });
    }
    oc_run_loop(io_);
}

void oc_update_cmd_t::update_started(std::uint32_t attempt_id)
{
    oc_notice_line("Update request accepted");
    // From here on the signal handler tells the user the update goes on.
    attempt_id_ = attempt_id;
    // Any earlier subscription is dropped before it is replaced.
    subscription_.disconnect();
    subscription_ = daemon_->subscribe_to_update([this](const ox::UpdateInfo& info) { on_update(info); });
}

void oc_update_cmd_t::update_stopped()
{
    io_.stop();
}

void oc_update_cmd_t::on_update(const ox::UpdateInfo& info)
{
    // Notifications about other attempts are ignored.
    if (info.has_last_attempt() && info.last_attempt().attempt_id() == attempt_id_) {
        const ox::UpdateResult& result = info.last_attempt();
        // A failing exit code leaves the loop as a thrown system_error.
        if (result.exit_code() != ox::EC_OK)
            throw boost::system::system_error(cf_make_error_code(result.exit_code()));
        // Example: 2 updated, 0 removed and 5 up-to-date files give 7, so the first message is
        // printed; 0 gives "Nothing to update".
        const int files = result.updated_files_size() + result.removed_files_size() + result.up_to_date_files_size();
        oc_notice_line(files > 0 ? "All files are up to date" : "Nothing to update");
        io_.stop();
    } else if (info.has_progress() && info.progress().attempt_id() == attempt_id_) {
        on_progress(info.progress());
    }
}

void oc_update_cmd_t::on_progress(const ox::UpdateProgress& progress)
{
    // last_stage_ keeps repeated stages quiet. Example: CHECKING, CHECKING, INSTALLING prints
    // "Checking..." once, then "Installing...". A stage not listed here prints nothing.
    switch (progress.stage()) {
    case ox::UpdateProgress::PREPARING:
        oc_notice_line("Preparing...");
        // PREPARING is always printed, and recording it lets a following CHECKING print again.
        last_stage_ = ox::UpdateProgress::PREPARING;
        return;
    case ox::UpdateProgress::CHECKING:
    case ox::UpdateProgress::INSTALLING:
        if (last_stage_ == progress.stage())
            return;
        oc_notice_line(progress.stage() == ox::UpdateProgress::CHECKING ? "Checking..." : "Installing...");
        last_stage_ = progress.stage();
        return;
    case ox::UpdateProgress::DOWNLOADING:
        // A download line is printed for every such notification, without deduplication.
        if (progress.has_download() && progress.download().files_to_process() != 0
            && progress.download().has_current_file())
            oc_notice_line("Downloading " + cf_escape_name(progress.download().current_file()));
        return;
    }
}

void oc_update_cmd_t::rolled_back(std::time_t rollback_time)
{
    oc_notice_line("All updatable files restored as " + cf_time_text(static_cast<std::uint64_t>(rollback_time)));
    io_.stop();
}

void oc_update_cmd_t::on_signal(const boost::system::error_code& error)
{
    // A canceled wait carries an error and prints nothing. The message appears only when an
    // attempt id other than 0 was stored, and the loop stops either way.
    if (!error && attempt_id_ != 0)
        oc_notice_line("Terminating, update will be continued in background");
    io_.stop();
}
