#pragma once
// The remote scan: walks the remote paths, reads each remote regular file
// into one job of the network checker, finds the executables of the remote
// processes for the path "proc", hands every result to the reporter, and
// calls back once no command runs or waits and no result is outstanding.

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

class oc_reporter_t;
class oc_ssh_session_pool_t;
struct oc_remote_listing_t;

class oc_ssh_scan_t : boost::noncopyable, public oc_ncheck_connector_t::delegate_t {
public:
    oc_ssh_scan_t();
    ~oc_ssh_scan_t() override;

    // Becomes the connector's delegate and starts the walk of `paths`: an
    // absolute path is walked, "proc" scans the processes' executables, any
    // other is skipped. `finish` is called once, after "Goodbye".
    void start(std::unique_ptr<oc_ssh_session_pool_t> pool, std::shared_ptr<oc_ncheck_connector_t> connector,
               std::shared_ptr<oc_reporter_t> reporter, const std::vector<std::string>& paths,
               std::function<void()> finish);

    // The checker's answers. An answer for a job the scan does not hold, a
    // data chunk and a data size throw EC_UNEXPECTED_MESSAGE.
    void on_scan_response(std::uint32_t job_id, const ox::ScanReport& report) override;
    void on_data_size(std::uint32_t job_id, std::uint64_t size) override;
    void on_data_chunk(std::uint32_t job_id, const std::string& bytes) override;
    void on_alarm(std::uint32_t job_id, const ox::Error& error) override;
    void on_window_changed() override {}

private:
    void list(const std::string& path);
    void listed(const std::string& path, const oc_remote_listing_t& listing);
    void list_processes();
    void executable_found(const std::string& link, const std::string& target);
    void scan_file(const std::string& path);
    // The content of `path` went whole to the job: ask for its scan.
    void content_sent(const std::string& path, std::uint32_t job_id);
    // False, with an error report, for a name that may not go into a command line.
    bool sendable(const std::string& path);
    void check_end();

    std::unique_ptr<oc_ssh_session_pool_t> pool_;
    std::shared_ptr<oc_ncheck_connector_t> connector_;
    std::shared_ptr<oc_reporter_t> reporter_;
    std::function<void()> finish_;
    std::set<std::string> executables_;
    // The directories listed so far, by identity: none is entered twice.
    std::set<std::string> directories_;
    std::map<std::uint32_t, std::string> jobs_;
    // Refusals that came while their file was still being sent: the checker
    // answers no scan request for such a job.
    std::map<std::uint32_t, ox::Error> early_alarms_;
    boost::signals2::scoped_connection idle_;
};
