#pragma once

#include <google/protobuf/message.h>

#include "application.pb.h"

// Fills the statistics record of a MY_STAT_NOTIFICATION for the `round`-th
// report: every required field, and as RedIdovo one local client (ScanEngine,
// pid 4242) that scanned `round` files of 1000 bytes since the last report.
void standin_fill_stat(google::protobuf::Message& record, ox::Application app, unsigned round);
