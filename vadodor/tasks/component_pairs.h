#pragma once

#include <google/protobuf/message.h>

#include "application.pb.h"

// The default instance of the message that the component sends to the daemon
// (`ox::SE2VadodorMessage` for the scan engine); null for an application that
// is no component of the suite.
const google::protobuf::Message* cf_component_pair(ox::Application app);

// The default instance of the message that the daemon sends to the component
// (`ox::Vadodor2SEMessage` for the scan engine), the second message of its
// pair's schema; null where cf_component_pair is.
const google::protobuf::Message* cf_daemon_message(ox::Application app);
