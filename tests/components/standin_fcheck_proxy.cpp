/*
 * Scans one object by its bytes and answers the flow and proxy requests of the FileCheck protocol.
 * standin_scan_report reads a file whole and passes its bytes to standin_scan_object, which flags
 * content that begins with the EICAR string and, for a ustar archive, scans each regular member
 * recursively as a nested item; standin_infected walks that tree of reports.
 * standin_answer_flow_or_proxy claims the four request tags it owns, answers each one with a bare
 * response or, for a proxy scan, with a report or an error, and takes flow data notifications
 * without any answer.
 */
#include "standin_fcheck_proxy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "standin_fcheck_clients.h"
#include "standin_send.h"

namespace {

bool is_eicar(const std::string& content)
{
    // Only the first standin_eicar.size() bytes are compared, so content that starts with the
    // string and goes on still matches, while shorter content never does.
    return content.compare(0, standin_eicar.size(), standin_eicar) == 0;
}

// A ustar archive (the magic at offset 257; GNU tar writes it as well).
bool is_tar(const std::string& content)
{
    // The size test comes first because compare() throws when its offset lies past the end; 512
    // bytes also guarantee that a whole header is present.
    return content.size() >= 512 && content.compare(257, 5, "ustar") == 0;
}

} // namespace

ox::ScanReport standin_scan_object(const std::string& name, const std::string& content)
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
            // Going through c_str() cuts the 100-byte name field at its first NUL, so the padding
            // after a short name is dropped.
            std::string member = content.substr(at, 100).c_str();
            // The 12-byte size field is octal text; strtoull stops at the NUL or space that ends
            // it, so "00000000144" gives 100.
            std::uint64_t size = std::strtoull(content.substr(at + 124, 12).c_str(), nullptr, 8);
            char type = content[at + 156];
            at += 512;
            // Comparing with the bytes left, rather than computing at + size, keeps a huge size
            // field from overflowing.
            if (size > content.size() - at)
                break;
            if (type == '0' || type == '\0')
                *report.add_item() = standin_scan_object(member, content.substr(at, size));
            // Rounds the member up to whole 512-byte blocks: a size of 100 skips 512 bytes, a size
            // of 0 skips none, and 513 skips 1,024.
            at = std::min(at + (size + 511) / 512 * 512, content.size());
        }
    }
    return report;
}

bool standin_scan_report(const std::string& path, ox::ScanReport& report)
{
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream state is checked after the read: an unopened file yields empty content just as an
    // empty file does, and only is_open() tells them apart; reaching the end is the expected
    // finish, not a failure.
    if (!in.is_open() || (!in.good() && !in.eof()))
        return false;
    report = standin_scan_object(path, content);
    return true;
}

bool standin_infected(const ox::ScanReport& report)
{
    if (report.virus_size() > 0)
        return true;
    for (const ox::ScanReport& item : report.item())
        if (standin_infected(item))
            return true;
    return false;
}

namespace {

using client_t = fc::ClientMessage;
using server_t = fc::ServerMessage;

// The caller passes only the four tags of standin_answer_flow_or_proxy, so the default branch
// handles PROXY_SCAN_REQUEST.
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
            // mutable_scan_report() has already created the report when the read fails, so it is
            // cleared to leave only the error.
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
        // Flow data takes no answer but counts as handled, so the caller does not offer it to
        // another conversation.
        case client_t::FLOW_DATA_NOTIFICATION: return true;
        case client_t::OPEN_FLOW_REQUEST:
        case client_t::CLOSE_FLOW_REQUEST:
        case client_t::OPEN_PROXY_REQUEST:
        case client_t::PROXY_SCAN_REQUEST:
            if (!silent)
                standin_send(fd, answer_to(request));
            return true;
        default: return false;
    }
}
