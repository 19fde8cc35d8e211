#include "ctl/ssh_scan.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>

#include <boost/algorithm/string/join.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/exec_cat.h"
#include "ctl/exec_ls.h"
#include "ctl/exec_readlink.h"
#include "ctl/paths.h"
#include "ctl/peer_link.h"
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

// "<anything>/<decimal digits>": a process's directory under /proc.
bool is_process_directory(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(slash) + 1, path.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// File systems whose files are the kernel's own: some of them block on read
// ("/proc/kmsg"), and none holds a user's file. Named as GNU "stat -f" names them.
bool is_pseudo_file_system(const std::string& type)
{
    static const std::set<std::string> pseudo = {"proc",       "sysfs",     "devtmpfs", "debugfs",  "tracefs",
                                                 "securityfs", "cgroupfs",  "cgroup2fs", "pstorefs", "bpf_fs"};
    return pseudo.contains(type);
}

const std::string not_regular = "Not a regular file";

// The status of a given path that the remote host could not list, from the
// reason that its "ls" gave in the C locale.
ox::ErrorCode listing_status(const std::string& reason)
{
    static const std::map<std::string, ox::ErrorCode> reasons = {
        {"No such file or directory", ox::EC_NO_SUCH_ENTRY},
        {"Permission denied", ox::EC_PERMISSION_DENIED},
        {"Not a directory", ox::EC_NOT_A_DIRECTORY},
        {not_regular, ox::EC_NOT_A_REGULAR_FILE},
    };
    const auto known = reasons.find(reason);
    return known != reasons.end() ? known->second : ox::EC_UNEXPECTED_ERROR;
}

} // namespace

oc_ssh_scan_t::oc_ssh_scan_t() = default;

oc_ssh_scan_t::~oc_ssh_scan_t()
{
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
    for (const std::string& path : paths) {
        if (!path.empty() && path.front() == '/')
            list(path, true);
        else if (path == "proc")
            list_processes();
    }
    check_end();
    idle_ = pool_->connect_idle([this] {
        debug("SSH idle");
        check_end();
    });
}

bool oc_ssh_scan_t::sendable(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        // The remote host refuses it as the local one does.
        ox::ScanReport report;
        report.set_object(path);
        report.set_error(ox::SE_NAME_TOO_LONG);
        reporter_->report(report);
        return false;
    }
    if (!oc_has_control_character(path))
        return true;
    reporter_->error(path, std::make_exception_ptr(cf_proto_exception_t(
                               ox::EC_INVALID_ARGUMENT, "File name holds a control character")));
    return false;
}

void oc_ssh_scan_t::list(const std::string& path, bool given)
{
    if (!sendable(path))
        return;
    debug("Exec LS: " + oc_quoted(path));
    pool_->submit(std::make_unique<oc_exec_ls_t>(path, [this, given](const oc_exec_ls_t& ls) { listed(ls, given); }));
}

void oc_ssh_scan_t::listed(const oc_exec_ls_t& ls, bool given)
{
    const std::string& path = ls.path();
    if (ls.too_long())
        return reporter_->error(path, cf_make_exception_ptr(cf_make_error_code(ox::EC_LIMIT_REACHED)));
    if (ls.failed()) {
        if (given)
            given_path_failed(ls, ls.error_text());
        return;
    }
    const oc_remote_listing_t listing = ls.listing();
    switch (listing.kind) {
    case oc_remote_listing_t::file: return scan_file(path);
    case oc_remote_listing_t::directory:
        if (is_pseudo_file_system(listing.file_system)) {
            pseudo_file_systems_.push_back(oc_quoted(path) + " (" + cf_escape_name(listing.file_system) + ")");
            return;
        }
        // A link cycle or a bind mount shows the same directory again.
        if (!directories_.insert(listing.identity).second)
            return debug("Already listed: " + oc_quoted(path));
        for (const std::string& entry : listing.entries)
            list(entry, false);
        return;
    case oc_remote_listing_t::other:
        if (!given)
            return debug("Not a regular file or directory: " + oc_quoted(path));
        ls.warn(not_regular);
        return given_path_failed(ls, not_regular);
    }
}

void oc_ssh_scan_t::given_path_failed(const oc_exec_ls_t& ls, const std::string& reason)
{
    const ox::ErrorCode status = listing_status(reason);
    reporter_->error(ls.path(), std::make_exception_ptr(cf_proto_exception_t(status, reason)));
    if (status_ == ox::EC_OK)
        status_ = status;
}

void oc_ssh_scan_t::list_processes()
{
    pool_->submit(std::make_unique<oc_exec_ls_t>("/proc", [this](const oc_exec_ls_t& ls) {
        if (ls.too_long())
            return reporter_->error(ls.path(), cf_make_exception_ptr(cf_make_error_code(ox::EC_LIMIT_REACHED)));
        for (const std::string& entry : ls.listing().entries) {
            if (!is_process_directory(entry))
                continue;
            const std::string link = entry + "/exe";
            pool_->submit(std::make_unique<oc_exec_readlink_t>(
                link, [this, link](const oc_exec_readlink_t& readlink) {
                    // A failure was the Warning of the command.
                    if (!readlink.failed() && !readlink.too_long())
                        executable_found(link, readlink.target());
                }));
        }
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
        scan_file(target);
}

void oc_ssh_scan_t::scan_file(const std::string& path)
{
    if (!sendable(path))
        return;
    debug("Exec SCAN: " + oc_quoted(path));
    pool_->submit(std::make_unique<oc_exec_cat_t>(
        path, connector_, reporter_, [this, path](std::uint32_t job_id) { content_sent(path, job_id); }));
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
    if (!finish_ || !pool_->is_idle() || !jobs_.empty())
        return;
    if (!pseudo_file_systems_.empty())
        debug("Pseudo file systems not entered: " + boost::algorithm::join(pseudo_file_systems_, ", "));
    pool_->close();
    finish_t finish = std::move(finish_);
    finish_ = nullptr;
    finish(status_);
}
