#include "standin_fcheck_proxy.h"

#include <fstream>
#include <iterator>

#include "standin_fcheck_clients.h"
#include "standin_frame.h"

bool standin_scan_report(const std::string& path, ox::ScanReport& report)
{
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || (!in.good() && !in.eof()))
        return false;
    report.Clear();
    report.set_object(path);
    report.set_size(content.size());
    if (content.compare(0, standin_eicar.size(), standin_eicar) == 0) {
        ox::Virus& virus = *report.add_virus();
        virus.set_type(ox::SE_KNOWN_VIRUS);
        virus.set_name("EICAR Test File (NOT a Virus!)");
    }
    return true;
}

namespace {

using client_t = fc::ClientMessage;
using server_t = fc::ServerMessage;

server_t answer_to(const client_t& request)
{
    server_t answer;
    switch (request.tag()) {
        case client_t::OPEN_FLOW_REQUEST: answer.set_tag(server_t::OPEN_FLOW_RESPONSE); break;
        case client_t::CLOSE_FLOW_REQUEST: answer.set_tag(server_t::CLOSE_FLOW_RESPONSE); break;
        case client_t::OPEN_PROXY_REQUEST: answer.set_tag(server_t::OPEN_PROXY_RESPONSE); break;
        default:
            answer.set_tag(server_t::PROXY_SCAN_RESPONSE);
            answer.set_serial(request.serial());
            if (!standin_scan_report(request.path(), *answer.mutable_scan_report())) {
                answer.clear_scan_report();
                answer.mutable_error()->set_code(ox::EC_NO_SUCH_ENTRY);
            }
    }
    return answer;
}

} // namespace

bool standin_answer_flow_or_proxy(int fd, const client_t& request, bool silent)
{
    switch (request.tag()) {
        case client_t::FLOW_DATA_NOTIFICATION: return true;
        case client_t::OPEN_FLOW_REQUEST:
        case client_t::CLOSE_FLOW_REQUEST:
        case client_t::OPEN_PROXY_REQUEST:
        case client_t::PROXY_SCAN_REQUEST:
            if (!silent)
                write_frame(fd, answer_to(request));
            return true;
        default: return false;
    }
}
