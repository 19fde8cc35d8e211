#include "ctl/ssh_scan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>

#include "common/error.h"
#include "common/exception.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/exec_cat.h"
#include "ctl/exec_ls.h"
#include "ctl/exec_readlink.h"
#include "ctl/paths.h"
#include "ctl/peer_link.h"
#include "ctl/pseudo_file_system.h"
#include "ctl/remote_shell.h"
#include "ctl/reporter.h"
#include "ctl/ssh_session_pool.h"
#include "scan_report.pb.h"

namespace {

void debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

// Decimal digits: the name of a process's directory in /proc.
bool is_process_id(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const std::string not_regular = "Not a regular file";
const std::string on_pseudo_file_system = "On a pseudo file system, skipped";

// The status of a given path that the remote host could not list, from the
// reason that its "stat" or "ls" gave in the C locale.
ox::ErrorCode listing_status(const std::string& reason)
{
    static const std::map<std::string, ox::ErrorCode> reasons = {
        {"No such file or directory", ox::EC_NO_SUCH_ENTRY},
        {"Permission denied", ox::EC_PERMISSION_DENIED},
        {"Not a directory", ox::EC_NOT_A_DIRECTORY},
    };
    const auto known = reasons.find(reason);
    return known != reasons.end() ? known->second : ox::EC_UNEXPECTED_ERROR;
}

// Whether a name that a listing gave and that could not be listed in turn
// leads nowhere: a link to nothing, a link cycle, or a name gone since.
bool leads_nowhere(const std::string& reason)
{
    return reason == "No such file or directory" || reason == "Too many levels of symbolic links";
}

} // namespace

std::size_t oc_ssh_scan_t::cost(const step_t& step)
{
    // Its texts, the step and its map node.
    return step.path.size() + step.after.size() + step.identity.size() + 128;
}

oc_ssh_scan_t::oc_ssh_scan_t(std::size_t pending_limit)
    : pending_limit_(pending_limit), batch_floor_(pending_limit / oc_walk_batch_floor_share)
{
}

oc_ssh_scan_t::~oc_ssh_scan_t()
{
    free_.disconnect();
    idle_.disconnect();
}

void oc_ssh_scan_t::start(std::unique_ptr<oc_ssh_session_pool_t> pool, std::shared_ptr<oc_ncheck_connector_t> connector,
                          std::shared_ptr<oc_reporter_t> reporter, const std::vector<std::string>& paths,
                          finish_t finish)
{
    pool_ = std::move(pool);
    connector_ = std::move(connector);
    reporter_ = std::move(reporter);
    finish_ = std::move(finish);
    connector_->set_delegate(this);
    free_ = pool_->connect_free([this] { pump(); });
    idle_ = pool_->connect_idle([this] {
        debug("SSH idle");
        check_end();
    });
    const std::uint64_t group = next_group_++;
    for (std::uint64_t index = 0; index < paths.size(); ++index) {
        const std::string& path = paths[index];
        if (!path.empty() && path.front() == '/')
            queue({group, index}, {step_t::given, path});
        else if (path == "proc")
            queue({group, index}, {step_t::processes, "/proc"});
    }
    check_end();
}

void oc_ssh_scan_t::queue(place_t place, step_t step)
{
    pending_bytes_ += cost(step);
    pending_.emplace(place, std::move(step));
    pump();
}

void oc_ssh_scan_t::pump()
{
    while (!pending_.empty() && pool_->free_channels() > 0) {
        const auto first = std::prev(pending_.end());
        step_t step = std::move(first->second);
        pending_.erase(first);
        pending_bytes_ -= cost(step);
        run(std::move(step));
    }
}

void oc_ssh_scan_t::run(step_t step)
{
    if (step.kind == step_t::link)
        return resolve(step.path);
    list(std::move(step));
}

bool oc_ssh_scan_t::sendable(const step_t& step)
{
    if (step.path.size() < PATH_MAX)
        return true;
    // The remote host refuses it as the local one does; quoted once in a
    // command, a shorter one always fits into the exec request.
    ox::ScanReport report;
    report.set_object(step.path);
    report.set_error(ox::SE_NAME_TOO_LONG);
    reporter_->report(report);
    // As the remote host's "File name too long" would.
    if (step.kind == step_t::given && status_ == ox::EC_OK)
        status_ = ox::EC_UNEXPECTED_ERROR;
    return false;
}

void oc_ssh_scan_t::list(step_t step)
{
    if (!sendable(step))
        return;
    debug("Exec LS: " + oc_quoted(step.path));
    const std::string path = step.path;
    const std::string after = step.after;
    auto listing = std::make_shared<listing_t>(listing_t{std::move(step)});
    oc_exec_ls_t::reader_t reader{
        [this, listing](const oc_exec_ls_t& ls, const oc_remote_node_t& node) {
            return listed_node(*listing, ls, node);
        },
        [this, listing](const std::string& name) { return listed_name(*listing, name); },
        [this, listing](const oc_exec_ls_t& ls, oc_exec_ls_t::end_t how) { listing_ended(*listing, ls, how); }};
    pool_->submit(std::make_unique<oc_exec_ls_t>(path, after, std::move(reader)));
}

bool oc_ssh_scan_t::listed_node(listing_t& listing, const oc_exec_ls_t& ls, const oc_remote_node_t& node)
{
    step_t& step = listing.step;
    // The path may lead elsewhere since the listing began (a directory
    // renamed, a link put in its place): it goes on in that directory or not at all.
    if (!step.identity.empty() && (node.kind != oc_remote_node_t::directory || node.identity != step.identity)) {
        listing_failed(step, ls, ox::EC_FILE_WAS_CHANGED, "Directory was changed");
        return false;
    }
    if (node.kind == oc_remote_node_t::other) {
        if (step.kind != step_t::given)
            debug("Not a regular file or directory: " + oc_quoted(step.path));
        else
            listing_failed(step, ls, ox::EC_NOT_A_REGULAR_FILE, not_regular);
        return false;
    }
    if (step.kind != step_t::processes && oc_is_pseudo_file_system(node.file_system)) {
        if (step.kind == step_t::given)
            listing_failed(step, ls, ox::EC_INVALID_ARGUMENT, on_pseudo_file_system);
        else
            debug(on_pseudo_file_system + ": " + oc_quoted(step.path) + " (" + cf_escape_name(node.file_system) + ")");
        return false;
    }
    if (node.kind == oc_remote_node_t::file) {
        if (step.kind != step_t::processes)
            scan_file(step, node.identity);
        return false;
    }
    if (step.kind == step_t::program)
        return false;
    // A link cycle or a bind mount shows the same directory again; a resumed
    // listing is the same one.
    if (step.identity.empty() && !directories_.insert(node.identity).second) {
        debug("Already listed: " + oc_quoted(step.path));
        return false;
    }
    step.identity = node.identity;
    listing.group = next_group_++;
    return true;
}

bool oc_ssh_scan_t::listed_name(listing_t& listing, const std::string& name)
{
    step_t& step = listing.step;
    const auto give = [&](step_t named) {
        listing.bytes += cost(named);
        queue({listing.group, listing.names++}, std::move(named));
    };
    if (step.kind != step_t::processes)
        give({step_t::entry, oc_listed_path(step.path, name)});
    else if (is_process_id(name))
        give({step_t::link, "/proc/" + name + "/exe"});
    step.after = name;
    if (room_for_more(listing.bytes))
        return true;
    listing.resume = true;
    return false;
}

bool oc_ssh_scan_t::room_for_more(std::size_t bytes) const
{
    if (pending_bytes_ < pending_limit_ / 2)
        return true;
    const std::size_t left = pending_bytes_ < pending_limit_ ? pending_limit_ - pending_bytes_ : 0;
    return bytes < std::max(batch_floor_, left / oc_walk_batch_share);
}

void oc_ssh_scan_t::listing_ended(listing_t& listing, const oc_exec_ls_t& ls, oc_exec_ls_t::end_t how)
{
    step_t& step = listing.step;
    switch (how) {
    case oc_exec_ls_t::end_t::complete: return;
    case oc_exec_ls_t::end_t::stopped:
        // After the names that it gave.
        if (listing.resume)
            queue({listing.group, UINT64_MAX}, std::move(step));
        return;
    case oc_exec_ls_t::end_t::failed: {
        // Below a given path, as on the way to it, what could not be listed
        // (out of time, not to be entered) is not scanned: it is an error.
        // A name that leads nowhere is the listing's Warning alone, as in
        // the local walk.
        const std::string reason = ls.error_text();
        if (step.kind == step_t::given || (step.kind == step_t::entry && !leads_nowhere(reason)))
            path_failed(step, std::make_exception_ptr(cf_proto_exception_t(listing_status(reason), reason)));
        return;
    }
    case oc_exec_ls_t::end_t::refused: return path_failed(step, ls.refusal());
    }
}

void oc_ssh_scan_t::listing_failed(const step_t& step, const oc_exec_ls_t& ls, ox::ErrorCode code,
                                   const std::string& text)
{
    ls.warn(text);
    path_failed(step, std::make_exception_ptr(cf_proto_exception_t(code, text)));
}

void oc_ssh_scan_t::path_failed(const step_t& step, const std::exception_ptr& error)
{
    reporter_->error(step.path, error);
    if (step.kind == step_t::given && status_ == ox::EC_OK)
        status_ = cf_proto_code_of(error);
}

void oc_ssh_scan_t::resolve(const std::string& link)
{
    pool_->submit(std::make_unique<oc_exec_readlink_t>(link, [this, link](const oc_exec_readlink_t& readlink) {
        // A failure was the Warning of the command.
        if (!readlink.failed() && !readlink.too_long())
            executable_found(link, readlink.target());
    }));
}

void oc_ssh_scan_t::executable_found(const std::string& link, const std::string& target)
{
    if (target.empty()) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, "Cannot get executable: " + oc_quoted(link));
        return;
    }
    if (executables_.insert(target).second)
        queue({next_group_++, 0}, {step_t::program, target});
}

void oc_ssh_scan_t::scan_file(const step_t& step, const std::string& identity)
{
    debug("Exec SCAN: " + oc_quoted(step.path));
    pool_->submit(std::make_unique<oc_exec_cat_t>(
        step.path, identity, pool_->silence_limit(), connector_, reporter_,
        [this, path = step.path](std::uint32_t job_id) { content_sent(path, job_id); },
        [this, step](const std::exception_ptr& error) { path_failed(step, error); }));
}

void oc_ssh_scan_t::content_sent(const std::string& path, std::uint32_t job_id)
{
    const auto alarm = early_alarms_.find(job_id);
    if (alarm != early_alarms_.end()) {
        reporter_->error(path, cf_make_exception_ptr(alarm->second));
        early_alarms_.erase(alarm);
        return;
    }
    connector_->request_scan(job_id);
    jobs_[job_id] = path;
}

void oc_ssh_scan_t::on_scan_response(std::uint32_t job_id, const ox::ScanReport& report)
{
    const auto job = jobs_.find(job_id);
    if (job == jobs_.end())
        throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
    ox::ScanReport named = report;
    named.set_object(job->second);
    reporter_->report(named);
    jobs_.erase(job);
    connector_->reset_job(job_id);
    check_end();
}

void oc_ssh_scan_t::on_alarm(std::uint32_t job_id, const ox::Error& error)
{
    const auto job = jobs_.find(job_id);
    if (job == jobs_.end()) {
        // Its file may still be on its way; a job never opened stays unknown.
        early_alarms_[job_id] = error;
        return;
    }
    reporter_->error(job->second, cf_make_exception_ptr(error));
    jobs_.erase(job);
    check_end();
}

void oc_ssh_scan_t::on_data_size(std::uint32_t, std::uint64_t)
{
    throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
}

void oc_ssh_scan_t::on_data_chunk(std::uint32_t, const std::string&)
{
    throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
}

void oc_ssh_scan_t::check_end()
{
    if (!finish_ || !pool_->is_idle() || !pending_.empty() || !jobs_.empty())
        return;
    pool_->close();
    finish_t finish = std::move(finish_);
    finish_ = nullptr;
    finish(status_);
}
