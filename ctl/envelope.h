#pragma once
// The SMTP envelope that accompanies every message of a mail check.

#include <optional>
#include <string>
#include <vector>

#include "socket.pb.h"

struct oc_envelope_t {
    // The HELO/EHLO name.
    std::optional<std::string> helo;
    // The envelope sender.
    std::optional<std::string> from;
    // The envelope recipients, in order.
    std::vector<std::string> rcpt;
    // The sender's socket.
    std::optional<ox::IPSocket> socket;
};
