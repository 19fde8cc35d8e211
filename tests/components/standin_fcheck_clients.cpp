#include "standin_fcheck_clients.h"

#include <filesystem>

#include "standin_boot_records.h"
#include "standin_fcheck_proxy.h"
#include "standin_processes.h"
#include "standin_frame.h"

// Split so that this source is not itself the test file.
const std::string standin_eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

standin_fcheck_clients_t::standin_fcheck_clients_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

std::vector<fc::ClientMessage> standin_fcheck_clients_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_fcheck_clients_t::serve(int fd)
{
    for (fc::ClientMessage request; read_frame(fd, request);) {
        unsigned task_id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            task_id = next_task_++;
        }
        if (standin_answer_flow_or_proxy(fd, request, silent))
            continue;
        if (request.tag() != fc::ClientMessage::START_SCAN_REQUEST || silent)
            continue;
        fc::ServerMessage response;
        response.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
        response.set_task_id(task_id);
        write_frame(fd, response);
        answer_scan(fd, request.scan_request(), task_id);
    }
}

namespace {

// Objects per notification: enough to keep frames few, few enough that the
// client works while the walk goes on.
const int objects_per_notification = 1000;

// The answer to one scan on `fd`: reports gather in a RUNNING notification
// that leaves once it holds a batch; the last one is FINISHED. With `unread`
// every file is reported clean without being opened.
class scan_answer_t {
public:
    scan_answer_t(int fd, unsigned task_id, bool unread) : fd_(fd), task_id_(task_id), unread_(unread)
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
        } else if (!standin_infected(*report)) {
            *info.add_clean() = std::move(*report);
        } else {
            add_threat(*report, info);
        }
        if (info.clean_size() + info.error_size() + info.threat_size() >= objects_per_notification) {
            write_frame(fd_, notification_);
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
        write_frame(fd_, notification_);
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
        // Unique within the scan, since the client shows a threat id once.
        threat.set_threat_id(task_id_ * 1000 + ++threats_);
        threat.set_detection_time(0);
        *threat.mutable_report() = report;
        threat.mutable_stat()->set_dev(0);
        threat.mutable_stat()->set_ino(0);
        threat.set_origin(ox::APP_FILE_CHECK);
        threat.set_origin_pid(0);
    }

    int fd_;
    unsigned task_id_;
    bool unread_;
    unsigned threats_ = 0;
    fc::ServerMessage notification_;
};

} // namespace

void standin_fcheck_clients_t::answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id)
{
    scan_answer_t answer(fd, task_id, unread);
    for (const std::string& path : request.included_path()) {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
                if (entry.is_regular_file(ignored))
                    answer.scan_file(entry.path());
        } else {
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
