#include "standin_fcheck_clients.h"

#include <filesystem>

#include "standin_fcheck_proxy.h"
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

// The report of one file, read whole; the test string, also inside a tar
// archive, makes it a threat.
void scan_file(const std::filesystem::path& path, unsigned task_id, fc::ScanInfo& info)
{
    ox::ScanReport report;
    if (!standin_scan_report(path.string(), report)) {
        report.set_object(path.string());
        report.set_error(ox::SE_READ_ERROR);
        *info.add_error() = report;
        return;
    }
    if (!standin_infected(report)) {
        *info.add_clean() = report;
        return;
    }
    ox::FileThreat& threat = *info.add_threat();
    threat.set_threat_id(task_id * 1000 + static_cast<unsigned>(info.threat_size()));
    threat.set_detection_time(0);
    *threat.mutable_report() = report;
    threat.mutable_stat()->set_dev(0);
    threat.mutable_stat()->set_ino(0);
    threat.set_origin(ox::APP_FILE_CHECK);
    threat.set_origin_pid(0);
}

} // namespace

void standin_fcheck_clients_t::answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id)
{
    fc::ServerMessage notification;
    notification.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
    fc::ScanInfo& info = *notification.add_info();
    info.set_task_id(task_id);
    info.set_state(fc::SCAN_STATE_FINISHED);
    info.mutable_result()->set_stop_time(0);
    info.mutable_result()->set_final_status(static_cast<ox::ErrorCode>(final_status.load()));
    for (const std::string& path : request.included_path()) {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
                if (entry.is_regular_file(ignored))
                    scan_file(entry.path(), task_id, info);
        } else {
            scan_file(path, task_id, info);
        }
    }
    write_frame(fd, notification);
}
