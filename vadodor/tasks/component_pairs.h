#pragma once

#include <google/protobuf/message.h>

#include "application.pb.h"

// The default instance of the message that the component sends to the daemon
// (`ox::SE2VadodorMessage` for the scan engine); null for an application that
// is no component of the suite.
const google::protobuf::Message* cf_component_pair(ox::Application app);
