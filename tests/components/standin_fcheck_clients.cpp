#include "standin_fcheck_clients.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <thread>

#include "standin_activity.h"
#include "standin_boot_records.h"
#include "standin_fcheck_proxy.h"
#include "standin_processes.h"
#include "standin_frame.h"
#include "standin_send.h"
#include "standin_threats.h"

// Split so that this source is not itself the test file.
const std::string standin_eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

standin_fcheck_clients_t::standin_fcheck_clients_t(const std::string& path, standin_threats_t* threats)
    : own_threats_(threats ? nullptr : std::make_unique<standin_threats_t>()),
      threats_(threats ? *threats : *own_threats_),
      server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

standin_fcheck_clients_t::~standin_fcheck_clients_t()
{
    // A scan under way ends at its next file rather than walking on alone.
    closing_ = true;
    server_.reset();
}

std::vector<fc::ClientMessage> standin_fcheck_clients_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_fcheck_clients_t::serve(int fd)
{
    standin_activity_t::instance().connected();
    for (fc::ClientMessage request; read_frame(fd, request);) {
        unsigned task_id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            task_id = next_task_++;
            if (!record_paths) {
                for (std::string& path : *requests_.back().mutable_flow_path())
                    path.clear();
                requests_.back().clear_path();
            }
        }
        if (standin_answer_flow_or_proxy(fd, request, silent) || threats_.answer(fd, request))
            continue;
        if (request.tag() != fc::ClientMessage::START_SCAN_REQUEST || silent)
            continue;
        fc::ServerMessage response;
        response.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
        response.set_task_id(task_id);
        standin_send(fd, response);
        answer_scan(fd, request.scan_request(), task_id);
    }
    threats_.forget(fd);
    standin_activity_t::instance().disconnected();
}

namespace {

// Objects per notification: enough to keep frames few, few enough that the
// client works while the walk goes on.
const int objects_per_notification = 1000;

// The answer to one scan on `fd`: reports gather in a RUNNING notification
// that leaves once it holds a batch; the last one is FINISHED. With `unread`
// every file is reported clean without being opened. Threats found are kept
// in the process's threat store.
class scan_answer_t {
public:
    scan_answer_t(int fd, const fc::ScanRequest& request, unsigned task_id, bool unread, standin_threats_t& threats)
        : fd_(fd), request_(request), task_id_(task_id), unread_(unread), threats_(threats)
    {
        start_batch();
    }

    // The report of one file, read whole; the test string, also inside a tar
    // archive, makes it a threat.
    void scan_file(const std::filesystem::path& path)
    {
        ox::ScanReport report;
        report.set_object(path.string());
        if (unread_)
            add(path.string(), &report);
        else
            add(path.string(), standin_scan_report(path.string(), report) ? &report : nullptr);
    }

    // The report of one object, or a read error for `object` when `report` is null.
    void add(const std::string& object, ox::ScanReport* report)
    {
        fc::ScanInfo& info = *notification_.mutable_info(0);
        if (!report) {
            ox::ScanReport& error = *info.add_error();
            error.set_object(object);
            error.set_error(ox::SE_READ_ERROR);
        } else {
            standin_activity_t::instance().scanned(request_.origin(), request_.origin_pid(), report->size());
            if (standin_infected(*report))
                add_threat(*report, info);
            else
                *info.add_clean() = std::move(*report);
        }
        if (info.clean_size() + info.error_size() + info.threat_size() >= objects_per_notification) {
            standin_send(fd_, notification_);
            start_batch();
        }
    }

    // Sends the rest with the end of the scan.
    void finish(ox::ErrorCode final_status)
    {
        fc::ScanInfo& info = *notification_.mutable_info(0);
        info.set_state(fc::SCAN_STATE_FINISHED);
        info.mutable_result()->set_stop_time(0);
        info.mutable_result()->set_final_status(final_status);
        standin_send(fd_, notification_);
    }

private:
    void start_batch()
    {
        notification_.Clear();
        notification_.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
        fc::ScanInfo& info = *notification_.add_info();
        info.set_task_id(task_id_);
        info.set_state(fc::SCAN_STATE_RUNNING);
    }

    void add_threat(const ox::ScanReport& report, fc::ScanInfo& info)
    {
        ox::FileThreat& threat = *info.add_threat();
        threat.set_detection_time(static_cast<std::uint64_t>(std::time(nullptr)));
        *threat.mutable_report() = report;
        standin_file_stat(report.object(), *threat.mutable_stat());
        threat.set_origin(request_.origin());
        threat.set_origin_pid(static_cast<std::int32_t>(request_.origin_pid()));
        threat.set_task_id(task_id_);
        threats_.add(threat);
    }

    int fd_;
    const fc::ScanRequest& request_;
    unsigned task_id_;
    bool unread_;
    standin_threats_t& threats_;
    fc::ServerMessage notification_;
};

} // namespace

bool standin_fcheck_clients_t::pause_before_file() const
{
    if (delay.load() > std::chrono::milliseconds(0))
        std::this_thread::sleep_for(delay.load());
    return !closing_;
}

void standin_fcheck_clients_t::answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id)
{
    scan_answer_t answer(fd, request, task_id, unread, threats_);
    for (const std::string& path : request.included_path()) {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
                if (!pause_before_file())
                    return;
                if (entry.is_regular_file(ignored))
                    answer.scan_file(entry.path());
            }
        } else if (pause_before_file()) {
            answer.scan_file(path);
        }
    }
    for (const std::string& device : request.boot_dev_path())
        for (const std::string& record : standin_boot_devices(device)) {
            ox::ScanReport report;
            answer.add(record, standin_boot_record_report(record, report) ? &report : nullptr);
        }
    if (request.scan_processes()) {
        ox::ScanReport report;
        answer.add("process " + std::to_string(request.origin_pid()),
                   standin_process_report(request.origin_pid(), report) ? &report : nullptr);
    }
    answer.finish(static_cast<ox::ErrorCode>(final_status.load()));
}
