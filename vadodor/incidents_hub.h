#pragma once
// The publish/subscribe point of network incidents; nothing is kept.

#include <boost/signals2/signal.hpp>
#include <google/protobuf/repeated_field.h>

namespace ox {
class NetIncident;
}

class cf_incidents_hub_t {
public:
    using incidents_t = google::protobuf::RepeatedPtrField<ox::NetIncident>;

    // Logs each incident at Debug ("Net incident: ...") and emits `incidents`
    // when anybody listens.
    void publish(const incidents_t& list);

    boost::signals2::signal<void(const incidents_t&)> incidents;
};
