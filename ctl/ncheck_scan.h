#pragma once
// The network scan: every file of the chunk queue becomes one job of the
// network checker. Each report goes to the reporter, a cured file is written
// back in place (or removed when it was cured by deletion), and once the queue
// is finished and every job is answered the summary ends the event loop.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ctl/chunk_consumer.h"
#include "ctl/held_tally.h"
#include "ctl/ncheck_connector.h"
#include "ctl/replacement_file.h"
#include "scan_report.pb.h"

class oc_ncheck_scan_t : public oc_ncheck_connector_t::delegate_t, public oc_chunk_consumer_t {
public:
    // A scan installed as the connector's delegate that has pumped once. The
    // arguments outlive the scan.
    static std::shared_ptr<oc_ncheck_scan_t> start(boost::asio::io_context& io, oc_ncheck_connector_t& connector,
                                                   oc_ncheck_queue_t& queue, oc_reporter_t& reporter);
    ~oc_ncheck_scan_t() override;

    // Each throws std::runtime_error "NCheck: Unexpected ..." for a job it does
    // not hold; a file that cannot be written back is that file's error.
    void on_scan_response(std::uint32_t job_id, const ox::ScanReport& report) override;
    void on_data_size(std::uint32_t job_id, std::uint64_t size) override;
    void on_data_chunk(std::uint32_t job_id, const std::string& bytes) override;
    void on_alarm(std::uint32_t job_id, const ox::Error& error) override;
    void on_window_changed() override;

private:
    oc_ncheck_scan_t(boost::asio::io_context& io, oc_ncheck_connector_t& connector, oc_ncheck_queue_t& queue,
                     oc_reporter_t& reporter);

    struct job_t {
        std::uint32_t id = 0;
        std::string path;
        std::shared_ptr<const oc_file_place_t> place;
        // Counts the job's paths in held_ until the file is finished.
        std::shared_ptr<const void> held;
    };
    struct download_t {
        std::shared_ptr<const void> held;
        ox::ScanReport report;
        // None once a step of the cure failed: that step's error.
        std::unique_ptr<oc_replacement_file_t> file;
        std::exception_ptr failure;
        std::uint64_t expected = 0;
        std::uint64_t received = 0;
    };

    // Sends what the window lets through; opens no further file while the
    // files with the checker hold too much.
    bool send(const oc_ncheck_chunk_t& chunk) override;
    void end_failed_file(const oc_ncheck_chunk_t& chunk) override;
    bool idle() const override;
    void start_download(const job_t& job, const ox::ScanReport& report);
    void finish_download(std::map<std::uint32_t, download_t>::iterator download);
    // Reports the file cured when `apply` made the cure; otherwise, and
    // when a step of the cure failed (oc_try_file_change), not cured, as a
    // scan error with a Warning.
    void apply_cure(const ox::ScanReport& report, const std::function<bool()>& apply);
    static std::string changed_warning(const std::string& path);
    // The report of a file that could not be changed as cured, after `warning`.
    void report_not_written(ox::ScanReport report, const std::string& warning);

    oc_ncheck_connector_t& connector_;
    oc_held_tally_t held_;
    // Files whose first chunks were sent but not their last.
    std::map<std::string, job_t> open_jobs_;
    // Jobs whose scan was asked for and not yet answered.
    std::map<std::uint32_t, job_t> scanning_jobs_;
    std::map<std::uint32_t, download_t> downloads_;
};
