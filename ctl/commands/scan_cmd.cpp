/*
 * Runs the scan command: it parses the options, filters every given path through check_path,
 * connects to the daemon (a private one when autonomous) and, once the daemon names the file
 * checker's socket, sends the paths in batches and passes each report and threat to the reporter.
 * Paths can also stream in from standard input; read_state_ and scan_state_ together decide
 * whether a new path starts a batch at once, waits in pending_, or pauses the reading. Each batch
 * ends in on_finished, which starts the next batch, resumes reading or calls finish to print the
 * summary and stop the loop. A signal prints an interrupted summary and throws out of the loop.
 */
#include "ctl/commands/scan_cmd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <stdexcept>

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include "common/descriptor.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/system_error.h"
#include "ctl/action_options.h"
#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"
#include "ctl/pseudo_file_system.h"
#include "ctl/vadodor_task.h"

namespace po = boost::program_options;

namespace {

// While a batch runs, at most this many paths read from standard input wait.
const std::size_t max_pending_paths = 200;

// A longer line of standard input names no file: it is held only up to its
// start, which its Warning shows.
const std::size_t max_path_line = PATH_MAX;
// At most this many bytes of an overlong line are kept and quoted.
const std::size_t shown_line = 4096;

} // namespace

// The signals are caught from construction on; one that arrives before start begins waiting is
// queued by the signal set and delivered to that wait.
oc_scan_cmd_t::oc_scan_cmd_t() : stdin_(io_), signals_(io_, SIGINT, SIGTERM, SIGHUP) {}

oc_scan_cmd_t::~oc_scan_cmd_t()
{
    // Standard input belongs to the process, not to the command.
    if (stdin_.is_open())
        stdin_.release();
}

po::options_description oc_scan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options =
        oc_command_options("Scan file or directory\nUsage: orvex-ctl scan <path_to_scan> [options]\nAvailable options");
    add_autonomous(options, autonomous_);
    add_report(options, report_);
    add_limits(options, limits_);
    oc_add_action_options(options);
    options.add_options()
        ("Stdin", "read '\\n'-separated paths from stdin")
        ("Stdin0", "read '\\0'-separated paths from stdin");
    add_debug(options, debug_);
    return options;
}

void oc_scan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_env_defaults_t environment;
    oc_handle_help(values, scan_options(), environment.autonomous_help());
    oc_handle_debug(debug_);
    // Made before the paths are checked, so the early summary below can use it.
    reporter_ = oc_make_reporter(report_);

    bool from_stdin = values.count("Stdin") || values.count("Stdin0");
    if (values.count("Stdin") && values.count("Stdin0"))
        throw std::runtime_error("Mutually exclusive options are not allowed");
    std::vector<std::string> paths;
    if (values.count("_scan_path"))
        paths = values["_scan_path"].as<std::vector<std::string>>();
    if (paths.empty() && !from_stdin)
        throw std::runtime_error("Scan path not given");
    // Paths given beside standard input are checked too: the file checker runs
    // in another directory and must never see a relative path.
    for (std::string& path : paths)
        if (check_path(path))
            pending_.push_back(path);
    if (from_stdin) {
        separator_ = values.count("Stdin0") ? '\0' : '\n';
        // Saved before stdin_ takes the descriptor, so the flags kept are the ones the caller
        // left.
        stdin_flags_.emplace(STDIN_FILENO);
        stdin_.assign(STDIN_FILENO);
        // Only marked here: the first read is queued once the file checker is connected.
        read_state_ = read_state_t::reading;
    } else if (pending_.empty()) {
        // Every given path was dropped and nothing comes on standard input, so the summary is
        // printed without contacting the daemon: "scan /missing" warns, prints an EC_OK summary
        // and ends with status 0.
        reporter_->summary(ox::EC_OK);
        return;
    }
    actions_ = oc_get_action_set(values);

    // task_ keeps a private daemon alive while the loop runs; start receives the socket once the
    // connection is made.
    task_ = oc_connect_daemon(io_, autonomous_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    oc_run_loop(io_);
}

bool oc_scan_cmd_t::check_path(std::string& path)
{
    // What the path names now, its last name not followed; the file checker
    // gets the path only when that is no file of the kernel's own.
    cf_descriptor_t node(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    std::string why;
    // errno comes from open when the descriptor is invalid, otherwise from fstat.
    if (!node || ::fstat(node.get(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            why = cf_make_error_code(ox::EC_NO_SUCH_ENTRY).message();
        else
            why = boost::system::error_code(errno, boost::system::system_category()).message();
    } else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        // With O_NOFOLLOW and O_PATH a final symlink is opened as itself, so fstat reports a link
        // and the path is dropped here rather than followed.
        why = cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE).message();
    } else if (!oc_pseudo_file_system_of(node.get()).empty()) {
        why = "On a pseudo file system, skipped";
    }
    if (!why.empty()) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, why + ": " + oc_quoted(path));
        return false;
    }
    // Made absolute only after the checks, so every Warning quotes the path as it was given.
    path = oc_absolute_path(path);
    return true;
}

void oc_scan_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
    // Signals are awaited only from here, once there is a daemon connection for the interrupted
    // summary to follow.
    signals_.async_wait([this](const boost::system::error_code& error, int signal) { on_sigterm(error, signal); });
}

void oc_scan_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("FileCheck", socket_path);
    fcheck_ = oc_fcheck_scan_t::connect(io_, socket_path);
    fcheck_->set_delegate(this);
    daemon_->send_my_info();
    scan_state_ = scan_state_t::idle;
    // Paths from the command line form the first batch; lines read from standard input afterwards
    // queue behind it in pending_.
    if (!pending_.empty())
        start_next_batch();
    if (read_state_ == read_state_t::reading)
        read_next_path();
}

void oc_scan_cmd_t::start_next_batch()
{
    batch_ = std::move(pending_);
    // A moved-from vector is valid but unspecified, so it is cleared before new paths are pushed
    // into it.
    pending_.clear();
    fcheck_->reset();
    // Every option is sent explicitly: the tool's defaults, not the schema's, hold.
    fcheck_->set_actions(actions_);
    fcheck_->set_scan_timeout(limits_.scan_timeout);
    fcheck_->set_heuristic_analysis(limits_.heuristic_analysis);
    fcheck_->set_packer_max_level(static_cast<std::uint32_t>(limits_.packer_max_level));
    fcheck_->set_archive_max_level(static_cast<std::uint32_t>(limits_.archive_max_level));
    fcheck_->set_mail_max_level(static_cast<std::uint32_t>(limits_.mail_max_level));
    fcheck_->set_container_max_level(static_cast<std::uint32_t>(limits_.container_max_level));
    fcheck_->set_max_compression_ratio(static_cast<std::uint32_t>(limits_.max_compression_ratio));
    // Set before the scan starts, so paths read from now on wait in pending_ instead of starting a
    // batch.
    scan_state_ = scan_state_t::running;
    fcheck_->start_scan(batch_, {}, false);
}

void oc_scan_cmd_t::read_next_path()
{
    // The buffer is capped at PATH_MAX plus one byte for the separator; a line that fills it
    // without a separator ends the read with not_found. With PATH_MAX 4096, a 5000-byte line stops
    // at 4097 buffered bytes.
    boost::asio::async_read_until(stdin_, boost::asio::dynamic_buffer(stdin_buffer_, max_path_line + 1), separator_,
                                  [this](const boost::system::error_code& error, std::size_t bytes) {
                                      handle_read_path(error, bytes);
                                  });
}

void oc_scan_cmd_t::handle_read_path(const boost::system::error_code& error, std::size_t bytes)
{
    // A cancelled read changes no state.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error == boost::asio::error::eof) {
        read_state_ = read_state_t::finished;
        // While a batch runs, on_finished sees the finished state and ends the command instead.
        if (scan_state_ == scan_state_t::idle)
            finish(ox::EC_OK);
        return;
    }
    if (error == boost::asio::error::not_found) {
        // The buffer is full and holds no separator: all of it is that line's.
        if (!overlong_line_)
            overlong_line_ = stdin_buffer_.substr(0, shown_line);
        stdin_buffer_.clear();
        return read_next_path();
    }
    if (error)
        throw boost::system::system_error(error, "error while reading from stdin");

    // bytes counts up to and including the separator, and anything read past it stays buffered for
    // the next read: for "a\nb\n", bytes is 2, path is "a" and "b\n" remains.
    std::string path = stdin_buffer_.substr(0, bytes - 1);
    stdin_buffer_.erase(0, bytes);
    // The separator that ends an overlong line has arrived; the tail just read is dropped with one
    // Warning quoting the saved start.
    if (overlong_line_) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, boost::system::error_code(ENAMETOOLONG, boost::system::system_category()).message() +
                                          ": " + oc_quoted(*overlong_line_) + "...");
        overlong_line_.reset();
        return read_next_path();
    }
    if (!check_path(path))
        return read_next_path();
    pending_.push_back(path);
    if (scan_state_ == scan_state_t::idle) {
        // The idle checker gets a batch holding just this path; while a batch runs, later paths
        // gather, up to max_pending_paths.
        start_next_batch();
    } else if (pending_.size() >= max_pending_paths) {
        read_state_ = read_state_t::paused;
        // No read is queued now; on_finished queues the next one when the reading resumes.
        return;
    }
    read_next_path();
}

void oc_scan_cmd_t::on_report(const ox::ScanReport& report)
{
    reporter_->report(report);
}

void oc_scan_cmd_t::on_threat(const ox::FileThreat& threat)
{
    reporter_->threat(threat);
}

void oc_scan_cmd_t::on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&)
{
}

void oc_scan_cmd_t::on_finished(ox::ErrorCode final_status)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Scan finished: " + cf_enum_lex(final_status));
    // Only the status of the batch that ends the command reaches finish; the statuses of earlier
    // batches are dropped.
    bool more = !pending_.empty();
    switch (read_state_) {
        case read_state_t::not_reading: return finish(final_status);
        // After end of input, the paths that are still pending run as one last batch.
        case read_state_t::finished: return more ? start_next_batch() : finish(final_status);
        case read_state_t::reading:
        case read_state_t::paused:
            // A paused reader stays paused while pending paths remain and resumes only when a
            // batch ends with nothing pending.
            if (more)
                return start_next_batch();
            scan_state_ = scan_state_t::idle;
            if (read_state_ == read_state_t::paused) {
                read_state_ = read_state_t::reading;
                read_next_path();
            }
            return;
    }
}

void oc_scan_cmd_t::finish(ox::ErrorCode final_status)
{
    scan_state_ = scan_state_t::idle;
    reporter_->summary(final_status);
    // Stopping the loop makes run return; other statuses end the command with status 0, while
    // EC_NO_SCAN_ENGINE is thrown out of the handler and leaves the loop as the exit status.
    if (fcheck_)
        fcheck_->close();
    io_.stop();
    if (final_status == ox::EC_NO_SCAN_ENGINE)
        throw ox::EC_NO_SCAN_ENGINE;
}

void oc_scan_cmd_t::on_sigterm(const boost::system::error_code& error, int)
{
    // A cancelled wait is ignored.
    if (error)
        return;
    reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    // Thrown from the handler, it leaves the event loop and run as the command's exit status.
    throw ox::EC_INTERRUPTED_BY_USER;
}
