#pragma once
// The carriers of a component's own reports: its info and statistics records,
// moved out of its notice into the extension of `ox::AppInfo` or `ox::AppStat`
// numbered by its application.

#include <google/protobuf/message.h>

#include "application.pb.h"

// The carrier of a MY_INFO_NOTIFICATION: app, pid, the reported revision and,
// in pairs that have `info`, the record moved out of the notice. Throws system
// error EC_PROTOCOL_VIOLATION "MY_INFO_NOTIFICATION" when the revision or the
// info is missing, or no extension takes the record; the notice is then unchanged.
ox::AppInfo cf_info_carrier(ox::Application app, int pid, google::protobuf::Message& notice);
// The carrier of a MY_STAT_NOTIFICATION with `stat` moved in. Throws system
// error EC_PROTOCOL_VIOLATION "MY_STAT_NOTIFICATION" as cf_info_carrier does.
ox::AppStat cf_stat_carrier(ox::Application app, int pid, google::protobuf::Message& notice);
