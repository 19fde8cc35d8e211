#include "standin_fcheck_clients.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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

bool is_eicar(const std::string& content)
{
    return content.compare(0, standin_eicar.size(), standin_eicar) == 0;
}

// A ustar archive (the magic at offset 257; GNU tar writes it as well).
bool is_tar(const std::string& content)
{
    return content.size() >= 512 && content.compare(257, 5, "ustar") == 0;
}

// The report of one object: the test string makes it a threat, and the
// regular members of a tar archive are its items, named as in the archive.
ox::ScanReport scan_object(const std::string& name, const std::string& content)
{
    ox::ScanReport report;
    report.set_object(name);
    report.set_size(content.size());
    if (is_eicar(content)) {
        ox::Virus& virus = *report.add_virus();
        virus.set_type(ox::SE_KNOWN_VIRUS);
        virus.set_name("EICAR Test File (NOT a Virus!)");
    } else if (is_tar(content)) {
        report.mutable_archive()->set_type(ox::SE_ARCHIVE);
        report.mutable_archive()->set_name("TAR");
        // Headers of 512 bytes, each followed by its member padded to 512;
        // an empty name ends the archive, a member cut short ends the walk.
        for (std::size_t at = 0; content.size() - at >= 512 && content[at] != '\0';) {
            std::string member = content.substr(at, 100).c_str();
            std::uint64_t size = std::strtoull(content.substr(at + 124, 12).c_str(), nullptr, 8);
            char type = content[at + 156];
            at += 512;
            if (size > content.size() - at)
                break;
            if (type == '0' || type == '\0')
                *report.add_item() = scan_object(member, content.substr(at, size));
            at += (size + 511) / 512 * 512;
            at = std::min(at, content.size());
        }
    }
    return report;
}

bool infected(const ox::ScanReport& report)
{
    if (report.virus_size() > 0)
        return true;
    for (const ox::ScanReport& item : report.item())
        if (infected(item))
            return true;
    return false;
}

// The report of one file, read whole.
void scan_file(const std::filesystem::path& path, unsigned task_id, fc::ScanInfo& info)
{
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        ox::ScanReport& report = *info.add_error();
        report.set_object(path.string());
        report.set_size(content.size());
        report.set_error(ox::SE_READ_ERROR);
        return;
    }
    ox::ScanReport report = scan_object(path.string(), content);
    if (!infected(report)) {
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
