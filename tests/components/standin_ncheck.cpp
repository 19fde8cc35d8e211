/*
 * Serves the network checker's client protocol, one thread per connection, with a map from job id
 * to job_t local to that thread. handle dispatches by tag: DATA_CHUNK builds up a job's bytes,
 * SCAN_REQUEST scans them and, when cure is asked for, stores the cured bytes, and
 * GET_DATA_REQUEST sends what the scan stored. mutex_ guards requests_, clients_ and
 * cured_content_; every write goes through send under write_mutex_, because grant() writes from
 * the test thread to the same descriptors.
 */
#include "standin_ncheck.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "standin_fcheck_proxy.h"
#include "standin_frame.h"

namespace {

using client_t = nc::ClientMessage;
using server_t = nc::ServerMessage;

server_t for_job(server_t::ServerMessageTag tag, std::uint32_t job_id)
{
    server_t message;
    message.set_tag(tag);
    message.set_job_id(job_id);
    return message;
}

server_t window_change(std::int32_t bytes)
{
    server_t message;
    message.set_tag(server_t::ADJUST_WINDOW);
    message.set_window_change(bytes);
    return message;
}

server_t alarm(std::uint32_t job_id, ox::ErrorCode code)
{
    server_t message = for_job(server_t::ALARM, job_id);
    message.mutable_error()->set_code(code);
    return message;
}

bool holds(const std::string& data, const char* cue)
{
    return data.find(cue) != std::string::npos;
}

} // namespace

standin_ncheck_t::standin_ncheck_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

void standin_ncheck_t::set_cured_content(const std::string& content)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cured_content_ = content;
}

std::vector<nc::ClientMessage> standin_ncheck_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_ncheck_t::grant(std::int32_t bytes)
{
    std::vector<int> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is copied so that mutex_, which serving threads take to record requests, is not
        // held during the writes.
        clients = clients_;
    }
    for (int fd : clients)
        send(fd, window_change(bytes));
}

void standin_ncheck_t::send(int fd, const server_t& message)
{
    // One lock per frame keeps the frames of two threads from interleaving on a socket.
    std::lock_guard<std::mutex> lock(write_mutex_);
    write_frame(fd, message);
}

void standin_ncheck_t::serve(int fd)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(fd);
    }
    std::map<std::uint32_t, job_t> jobs;
    for (client_t request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        handle(fd, request, jobs);
    }
}

void standin_ncheck_t::handle(int fd, const client_t& request, std::map<std::uint32_t, job_t>& jobs)
{
    std::uint32_t id = request.job_id();
    switch (request.tag()) {
        case client_t::HELLO:
            // A window of zero or less grants nothing, so the client must wait for grant().
            if (window > 0)
                send(fd, window_change(window));
            return;
        // INIT starts the job afresh, dropping any bytes and refusal under that id.
        case client_t::INIT: jobs[id] = job_t(); return;
        case client_t::DATA_CHUNK: {
            // The pause is size * 1,000,000 / rate microseconds: a 65,536-byte chunk at 1,000,000
            // bytes a second sleeps 65,536 µs.
            if (const std::uint32_t rate = bytes_per_second)
                std::this_thread::sleep_for(std::chrono::microseconds(request.data().size() * 1000000 / rate));
            // operator[] creates the job when no INIT came first.
            job_t& job = jobs[id];
            // The room of every chunk comes back, so a stream never stalls.
            if (!request.data().empty())
                send(fd, window_change(static_cast<std::int32_t>(request.data().size())));
            if (job.refused)
                return;
            // Only the new bytes can complete the cue: a large job costs no
            // more to search than a small one.
            const char* const cue = "standin-alarm";
            // Restarts the search strlen(cue) - 1 = 12 bytes before the new data, so a cue split
            // across two chunks is found: after 100 stored bytes the search starts at 88, after 5
            // at 0.
            const std::size_t from = job.data.size() - std::min(job.data.size(), std::strlen(cue) - 1);
            job.data += request.data();
            if (job.data.find(cue, from) != std::string::npos) {
                job.refused = true;
                send(fd, alarm(id, ox::EC_PERMISSION_DENIED));
            }
            return;
        }
        case client_t::SCAN_REQUEST:
            // A refused job gets no SCAN_RESPONSE at all.
            if (!jobs[id].refused)
                scan(fd, id, request.scan_options(), jobs[id]);
            return;
        // A job that was not cured has empty cured bytes: the client gets a data size of 0 and no
        // chunks.
        case client_t::GET_DATA_REQUEST: download(fd, id, jobs[id]); return;
        case client_t::RESET: jobs.erase(id); return;
    }
}

void standin_ncheck_t::scan(int fd, std::uint32_t job_id, const nc::ScanOptions& options, job_t& job)
{
    server_t response = for_job(server_t::SCAN_RESPONSE, job_id);
    ox::ScanReport& report = *response.mutable_scan_report();
    report = standin_scan_object("job " + std::to_string(job_id), job.data);
    // The cured bytes are copied under mutex_ because set_cured_content() may change them from the
    // test thread.
    if (options.cure() && standin_infected(report)) {
        report.set_cured(true);
        report.set_cured_by_deletion(cure_by_deletion);
        std::lock_guard<std::mutex> lock(mutex_);
        job.cured = cured_content_;
        job.alarm_in_download = holds(job.data, "standin-download-alarm");
    }
    // before_cure_report runs for every cured report; before_cure runs here only for a cure by
    // deletion, since a cure in place reaches it in download().
    if (report.cured() && before_cure_report)
        before_cure_report();
    if (report.cured_by_deletion() && before_cure)
        before_cure();
    send(fd, response);
}

void standin_ncheck_t::download(int fd, std::uint32_t job_id, const job_t& job)
{
    if (before_cure)
        before_cure();
    server_t size = for_job(server_t::GET_DATA_RESPONSE, job_id);
    // The size leaves before any chunk, so the client knows how much to expect.
    size.set_data_size(job.cured.size());
    send(fd, size);
    // In two pieces, so that the client puts a file together.
    std::size_t half = job.cured.size() / 2;
    for (const std::string& piece : {job.cured.substr(0, half), job.cured.substr(half)}) {
        if (piece.empty())
            continue;
        server_t chunk = for_job(server_t::DATA_CHUNK, job_id);
        chunk.set_data(piece);
        send(fd, chunk);
        // The ALARM follows the first non-empty piece and ends the download, so the second piece
        // never leaves.
        if (job.alarm_in_download)
            return send(fd, alarm(job_id, ox::EC_UNEXPECTED_ERROR));
    }
}
