#include "fake_suite.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame_io.h"

const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

fake_suite_t::fake_suite_t(const std::string& dir)
    : public_path(dir + "/public"), fcheck_path(dir + "/fcheck"), reply_uid(::getuid())
{
    fcheck_ = std::make_unique<unix_server_t>(fcheck_path, [this](int fd) { serve_fcheck(fd); });
    daemon_ = std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_daemon(fd); });
}

std::vector<ox::Public2VadodorMessage> fake_suite_t::daemon_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return daemon_requests_;
}

std::vector<fc::ClientMessage> fake_suite_t::fcheck_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fcheck_requests_;
}

void fake_suite_t::serve_daemon(int fd)
{
    for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            daemon_requests_.push_back(request);
        }
        if (request.tag() != ox::Public2VadodorMessage::GET_FCHECK_REQUEST)
            continue;
        ox::Vadodor2PublicMessage reply;
        reply.set_tag(ox::Vadodor2PublicMessage::GET_FCHECK_RESPONSE);
        reply.set_socket_path(fcheck_path);
        reply.set_uid(reply_uid);
        write_frame(fd, reply);
    }
}

void fake_suite_t::serve_fcheck(int fd)
{
    for (fc::ClientMessage request; read_frame(fd, request);) {
        unsigned task_id;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fcheck_requests_.push_back(request);
            task_id = next_task_++;
        }
        if (request.tag() != fc::ClientMessage::START_SCAN_REQUEST || silent)
            continue;
        fc::ServerMessage response;
        response.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
        response.set_task_id(task_id);
        write_frame(fd, response);
        answer_scan(fd, request.scan_request(), task_id);
    }
}

void fake_suite_t::answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id)
{
    fc::ServerMessage notification;
    notification.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
    fc::ScanInfo& info = *notification.add_info();
    info.set_task_id(task_id);
    info.set_state(fc::SCAN_STATE_FINISHED);
    info.mutable_result()->set_stop_time(0);
    info.mutable_result()->set_final_status(static_cast<ox::ErrorCode>(final_status.load()));
    auto scan_file = [&](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ox::ScanReport report;
        report.set_object(path.string());
        report.set_size(content.size());
        if (content.compare(0, eicar.size(), eicar) != 0) {
            *info.add_clean() = report;
            return;
        }
        ox::Virus& virus = *report.add_virus();
        virus.set_type(ox::SE_KNOWN_VIRUS);
        virus.set_name("EICAR Test File (NOT a Virus!)");
        ox::FileThreat& threat = *info.add_threat();
        threat.set_threat_id(task_id * 1000 + static_cast<unsigned>(info.threat_size()));
        threat.set_detection_time(0);
        *threat.mutable_report() = report;
        threat.mutable_stat()->set_dev(0);
        threat.mutable_stat()->set_ino(0);
        threat.set_origin(ox::APP_COMMAND_LINE_TOOL);
        threat.set_origin_pid(0);
    };
    for (const std::string& path : request.included_path()) {
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    scan_file(entry.path());
        } else {
            scan_file(path);
        }
    }
    write_frame(fd, notification);
}
