/*
 * Takes chunks from the queue and turns each file into one checker job, acting as the connector's
 * delegate for the replies. A job goes from open_jobs_ (keyed by path) while its chunks are sent,
 * to scanning_jobs_ after its last chunk, and then, for an in-place cure, to downloads_ until the
 * cured bytes are written. Every reply that ends a stage calls post_pump so that sending resumes.
 * idle() is true when none of the three maps holds a job.
 */
#include "ctl/ncheck_scan.h"

#include <stdexcept>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/scan_error.h"
#include "ctl/paths.h"

std::shared_ptr<oc_ncheck_scan_t> oc_ncheck_scan_t::start(boost::asio::io_context& io,
                                                          oc_ncheck_connector_t& connector, oc_ncheck_queue_t& queue,
                                                          oc_reporter_t& reporter)
{
    // Built with new because the constructor is private.
    std::shared_ptr<oc_ncheck_scan_t> scan(new oc_ncheck_scan_t(io, connector, queue, reporter));
    // The delegate is set before the first pump, so replies to the first jobs find it.
    connector.set_delegate(scan.get());
    oc_chunk_consumer_t::start(scan);
    return scan;
}

oc_ncheck_scan_t::oc_ncheck_scan_t(boost::asio::io_context& io, oc_ncheck_connector_t& connector,
                                   oc_ncheck_queue_t& queue, oc_reporter_t& reporter)
    : oc_chunk_consumer_t(io, queue, reporter), connector_(connector)
{
}

oc_ncheck_scan_t::~oc_ncheck_scan_t()
{
    // Clears the delegate so that later replies do not reach a destroyed scan.
    connector_.set_delegate(nullptr);
}

bool oc_ncheck_scan_t::idle() const
{
    return open_jobs_.empty() && scanning_jobs_.empty() && downloads_.empty();
}

bool oc_ncheck_scan_t::send(const oc_ncheck_chunk_t& chunk)
{
    // The window is checked before a job is opened, so no job is created for a chunk that cannot
    // go yet.
    if (!connector_.can_send(chunk.size()))
        return false;
    auto open = open_jobs_.find(chunk.path);
    if (open == open_jobs_.end()) {
        // Chunks of files that are already open still go through; only new files wait for held_.
        if (held_.full())
            return false;
        job_t job{connector_.init_job(), chunk.path, chunk.place, held_.hold(chunk.path_bytes())};
        open = open_jobs_.emplace(chunk.path, std::move(job)).first;
    }
    // A copy, because the erase below invalidates the iterator.
    job_t job = open->second;
    connector_.send_chunk(job.id, chunk.data.data(), chunk.size());
    if (chunk.more)
        return true;
    open_jobs_.erase(open);
    // A last chunk, even an empty one, is sent before the scan request, so the checker has the
    // whole file.
    connector_.request_scan(job.id);
    scanning_jobs_.emplace(job.id, job);
    return true;
}

void oc_ncheck_scan_t::end_failed_file(const oc_ncheck_chunk_t& chunk)
{
    // The checker holds part of the file: that job can only be dropped.
    auto open = open_jobs_.find(chunk.path);
    // A file that failed before any chunk was sent has no job; only the error is reported.
    if (open != open_jobs_.end()) {
        connector_.reset_job(open->second.id);
        open_jobs_.erase(open);
    }
    reporter_.error(chunk.path, chunk.failure);
}

void oc_ncheck_scan_t::on_scan_response(std::uint32_t job_id, const ox::ScanReport& answer)
{
    auto scanning = scanning_jobs_.find(job_id);
    if (scanning == scanning_jobs_.end())
        throw std::runtime_error("NCheck: Unexpected ScanReport");
    job_t job = scanning->second;
    scanning_jobs_.erase(scanning);
    ox::ScanReport report = answer;
    // The report is given the local path as its object.
    report.set_object(job.path);
    // The four outcomes are: a plain report, not cured because there is no place to write back,
    // removal for a cure by deletion, and otherwise a download of the cured bytes.
    if (!connector_.scan_options().cure() || !report.cured()) {
        reporter_.report(report);
        connector_.reset_job(job_id);
    } else if (!job.place) {
        report_not_written(report, changed_warning(job.path));
        connector_.reset_job(job_id);
    } else if (report.cured_by_deletion()) {
        apply_cure(report, [&job] { return job.place->remove(); });
        connector_.reset_job(job_id);
    } else {
        start_download(job, report);
    }
    post_pump();
}

void oc_ncheck_scan_t::start_download(const job_t& job, const ox::ScanReport& report)
{
    download_t download;
    download.held = job.held;
    download.report = report;
    // Without a file the cured bytes are still taken, and the cure fails
    // when they are all in.
    try {
        // A failure here is kept and the download still goes ahead, so the checker's data is
        // consumed and the failure is reported by finish_download.
        download.file = std::make_unique<oc_replacement_file_t>(job.place);
    } catch (const boost::filesystem::filesystem_error&) {
        download.failure = std::current_exception();
    }
    downloads_.emplace(job.id, std::move(download));
    // Requested after the emplace, so the replies find the download.
    connector_.request_data(job.id);
}

void oc_ncheck_scan_t::on_data_size(std::uint32_t job_id, std::uint64_t size)
{
    auto download = downloads_.find(job_id);
    if (download == downloads_.end())
        throw std::runtime_error("NCheck: Unexpected data response");
    download->second.expected = size;
    // No chunk follows an empty cured file.
    if (size == 0)
        finish_download(download);
}

void oc_ncheck_scan_t::on_data_chunk(std::uint32_t job_id, const std::string& bytes)
{
    auto download = downloads_.find(job_id);
    if (download == downloads_.end())
        throw std::runtime_error("NCheck: Unexpected data chunk");
    download_t& state = download->second;
    state.received += bytes.size();
    // For example, with 10 bytes expected, chunks of 6 and then 6 bytes give 12 and throw.
    if (state.received > state.expected)
        throw std::runtime_error("NCheck: Unexpected data size");
    // After the first failed write the file is dropped, and later chunks are only counted.
    if (!state.failure)
        try {
            state.file->write(bytes);
        } catch (const boost::filesystem::filesystem_error&) {
            state.failure = std::current_exception();
            state.file.reset();
        }
    if (state.received == state.expected)
        finish_download(download);
}

void oc_ncheck_scan_t::finish_download(std::map<std::uint32_t, download_t>::iterator download)
{
    download_t& state = download->second;
    // Rethrowing the stored failure makes oc_try_file_change treat it as a failed step of the
    // cure.
    apply_cure(state.report, [&state] {
        if (state.failure)
            std::rethrow_exception(state.failure);
        return state.file->commit();
    });
    // Erased only after apply_cure, because the report passed to it lives in this entry.
    downloads_.erase(download);
    post_pump();
}

void oc_ncheck_scan_t::apply_cure(const ox::ScanReport& report, const std::function<bool()>& apply)
{
    std::string failure;
    // A false result with an empty failure text is reported as the file having changed under the
    // scan.
    if (oc_try_file_change(apply, failure))
        return reporter_.report(report);
    report_not_written(report, failure.empty() ? changed_warning(report.object()) : "Cure not applied: " + failure);
}

std::string oc_ncheck_scan_t::changed_warning(const std::string& path)
{
    return "File changed while it was scanned, cure not applied: " + oc_quoted(path);
}

void oc_ncheck_scan_t::report_not_written(ox::ScanReport report, const std::string& warning)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, warning);
    // Both cure flags are cleared and the error is set, so the report reads as a write error.
    report.clear_cured();
    report.clear_cured_by_deletion();
    report.set_error(ox::SE_WRITE_ERROR);
    reporter_.report(report);
}

void oc_ncheck_scan_t::on_alarm(std::uint32_t job_id, const ox::Error& error)
{
    // Open jobs are keyed by path, so finding one by id needs a linear search.
    for (auto open = open_jobs_.begin(); open != open_jobs_.end(); ++open) {
        if (open->second.id != job_id)
            continue;
        reporter_.error(open->first, cf_make_exception_ptr(error));
        skip_rest_of(open->first);
        // Erased after skip_rest_of, because open->first is passed by reference into the map's
        // key.
        open_jobs_.erase(open);
        return post_pump();
    }
    if (auto scanning = scanning_jobs_.find(job_id); scanning != scanning_jobs_.end()) {
        reporter_.error(scanning->second.path, cf_make_exception_ptr(error));
        scanning_jobs_.erase(scanning);
        return post_pump();
    }
    if (auto download = downloads_.find(job_id); download != downloads_.end()) {
        // This report already carries the local path, set in on_scan_response.
        ox::ScanReport& report = download->second.report;
        report.clear_cured();
        report.set_error(error_to_scan_error(cf_make_error_code(error.code())));
        reporter_.report(report);
        // Dropping the download removes its temporary file.
        downloads_.erase(download);
        return post_pump();
    }
    // Reached only when no stage holds the job id.
    throw std::runtime_error("NCheck: Unexpected alarm");
}

void oc_ncheck_scan_t::on_window_changed()
{
    // A larger window may let the chunk at the head through now.
    post_pump();
}
