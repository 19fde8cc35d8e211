#pragma once
// The remote scan: walks the remote paths, reads each remote regular file
// into one job of the network checker, finds the executables of the remote
// processes for the path "proc", hands every result to the reporter, and
// calls back once no command runs or waits and no result is outstanding.
// The walk enters no pseudo file system (proc, sysfs and their like), where
// reads may block for ever.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/ncheck_connector.h"

class oc_exec_ls_t;
class oc_reporter_t;
class oc_ssh_session_pool_t;

class oc_ssh_scan_t : boost::noncopyable, public oc_ncheck_connector_t::delegate_t {
public:
    oc_ssh_scan_t();
    ~oc_ssh_scan_t() override;

    // Called once, after "Goodbye": EC_OK, or the status of the first given
    // path that could not be listed (which the reporter counted as an error).
    using finish_t = std::function<void(ox::ErrorCode status)>;

    // Becomes the connector's delegate and starts the walk of `paths`: an
    // absolute path is walked, "proc" scans the processes' executables, any
    // other is skipped.
    void start(std::unique_ptr<oc_ssh_session_pool_t> pool, std::shared_ptr<oc_ncheck_connector_t> connector,
               std::shared_ptr<oc_reporter_t> reporter, const std::vector<std::string>& paths, finish_t finish);

    // The checker's answers. An answer for a job the scan does not hold, a
    // data chunk and a data size throw EC_UNEXPECTED_MESSAGE.
    void on_scan_response(std::uint32_t job_id, const ox::ScanReport& report) override;
    void on_data_size(std::uint32_t job_id, std::uint64_t size) override;
    void on_data_chunk(std::uint32_t job_id, const std::string& bytes) override;
    void on_alarm(std::uint32_t job_id, const ox::Error& error) override;
    void on_window_changed() override {}

private:
    // `given`: a path of the command line, which must be a regular file or
    // a directory that can be listed.
    void list(const std::string& path, bool given);
    void listed(const oc_exec_ls_t& ls, bool given);
    void given_path_failed(const oc_exec_ls_t& ls, const std::string& reason);
    void list_processes();
    void executable_found(const std::string& link, const std::string& target);
    void scan_file(const std::string& path);
    // The content of `path` went whole to the job: ask for its scan.
    void content_sent(const std::string& path, std::uint32_t job_id);
    // False, with an error report, for a name that may not go into a command
    // line or that the remote host cannot reach (too long).
    bool sendable(const std::string& path);
    void check_end();

    std::unique_ptr<oc_ssh_session_pool_t> pool_;
    std::shared_ptr<oc_ncheck_connector_t> connector_;
    std::shared_ptr<oc_reporter_t> reporter_;
    finish_t finish_;
    ox::ErrorCode status_ = ox::EC_OK;
    // The directories not entered: "<quoted path> (<type>)".
    std::vector<std::string> pseudo_file_systems_;
    std::set<std::string> executables_;
    // The directories listed so far, by identity: none is entered twice.
    std::set<std::string> directories_;
    std::map<std::uint32_t, std::string> jobs_;
    // Refusals that came while their file was still being sent: the checker
    // answers no scan request for such a job.
    std::map<std::uint32_t, ox::Error> early_alarms_;
    boost::signals2::scoped_connection idle_;
};
