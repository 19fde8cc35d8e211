/*
 * Reads framed requests on each connection until read_frame fails, and answers every file scan
 * request with a SCAN_FILE_RESULT built by standin_scan_report; requests with other tags get no
 * reply.
 */
#include "standin_se_clients.h"

#include "se_client_ipc.pb.h"
#include "standin_fcheck_proxy.h"
#include "standin_frame.h"

standin_se_clients_t::standin_se_clients_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, serve))
{
}

void standin_se_clients_t::serve(int fd)
{
    for (se::ClientMessage request; read_frame(fd, request);) {
        // Boot records and information subscriptions are not played.
        if (request.tag() != se::ClientMessage::SCAN_FILE_REQUEST)
            continue;
        se::ServerMessage result;
        result.set_tag(se::ServerMessage::SCAN_FILE_RESULT);
        result.set_serial(request.serial());
        const std::string& path = request.scan_file_request().path();
        ox::ScanReport& report = *result.mutable_scan_report();
        // A file that cannot be scanned still gets a report that names the requested path, flagged
        // with SE_READ_ERROR.
        if (!standin_scan_report(path, report)) {
            report.set_object(path);
            report.set_error(ox::SE_READ_ERROR);
        }
        write_frame(fd, result);
    }
}
