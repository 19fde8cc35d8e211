/*
 * Fills every required field, then, only for APP_NET_CHECK, adds one client whose counters grow
 * with round: round 3 gives 3 files, 3000 bytes scanned and 3000 bytes received.
 */
#include "standin_stat.h"

#include "ncheck_appstat.pb.h"
#include "standin_record.h"

void standin_fill_stat(google::protobuf::Message& record, ox::Application app, unsigned round)
{
    standin_fill_required(record);
    if (app != ox::APP_NET_CHECK)
        return;
    ox::NCheckClientStat* client = static_cast<ox::NCheckAppStat&>(record).add_client();
    client->set_origin(ox::APP_SCAN_ENGINE);
    client->set_origin_pid(4242);
    ox::NCheckScanStat* scan = client->mutable_scan();
    scan->set_scanned_files(round);
    scan->set_scanned_bytes(1000ull * round);
    scan->set_bytes_received(1000ull * round);
    scan->set_bytes_sent(0);
}
