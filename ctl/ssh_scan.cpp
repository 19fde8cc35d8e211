#include "ctl/ssh_scan.h"

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/exception.h"
#include "common/log.h"
#include "ctl/exec_cat.h"
#include "ctl/exec_ls.h"
#include "ctl/exec_readlink.h"
#include "ctl/paths.h"
#include "ctl/peer_link.h"
#include "ctl/remote_shell.h"
#include "ctl/reporter.h"
#include "ctl/ssh_session_pool.h"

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

} // namespace

oc_ssh_scan_t::oc_ssh_scan_t() = default;

oc_ssh_scan_t::~oc_ssh_scan_t()
{
    idle_.disconnect();
}

void oc_ssh_scan_t::start(std::unique_ptr<oc_ssh_session_pool_t> pool, std::shared_ptr<oc_ncheck_connector_t> connector,
                          std::shared_ptr<oc_reporter_t> reporter, const std::vector<std::string>& paths,
                          std::function<void()> finish)
{
    pool_ = std::move(pool);
    connector_ = std::move(connector);
    reporter_ = std::move(reporter);
    finish_ = std::move(finish);
    connector_->set_delegate(this);
    for (const std::string& path : paths) {
        if (!path.empty() && path.front() == '/')
            list(path);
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
    if (!oc_has_control_character(path))
        return true;
    reporter_->error(path, std::make_exception_ptr(cf_proto_exception_t(
                               ox::EC_INVALID_ARGUMENT, "File name holds a control character")));
    return false;
}

void oc_ssh_scan_t::list(const std::string& path)
{
    if (!sendable(path))
        return;
    debug("Exec LS: " + oc_quoted(path));
    pool_->submit(std::make_unique<oc_exec_ls_t>(
        path, [this, path](const oc_exec_ls_t& ls) { listed(path, ls.listing()); }));
}

void oc_ssh_scan_t::listed(const std::string& path, const oc_remote_listing_t& listing)
{
    switch (listing.kind) {
    case oc_remote_listing_t::file: return scan_file(path);
    case oc_remote_listing_t::directory:
        // A link cycle or a bind mount shows the same directory again.
        if (!directories_.insert(listing.identity).second)
            return debug("Already listed: " + oc_quoted(path));
        for (const std::string& entry : listing.entries)
            list(entry);
        return;
    case oc_remote_listing_t::other: return debug("Not a regular file or directory: " + oc_quoted(path));
    }
}

void oc_ssh_scan_t::list_processes()
{
    pool_->submit(std::make_unique<oc_exec_ls_t>("/proc", [this](const oc_exec_ls_t& ls) {
        for (const std::string& entry : ls.listing().entries) {
            if (!is_process_directory(entry))
                continue;
            const std::string link = entry + "/exe";
            pool_->submit(std::make_unique<oc_exec_readlink_t>(
                link, [this, link](const oc_exec_readlink_t& readlink) { executable_found(link, readlink.target()); }));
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
    pool_->close();
    std::function<void()> finish = std::move(finish_);
    finish_ = nullptr;
    finish();
}
