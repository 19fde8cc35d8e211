/*
 * Forwards each published list of network incidents to the incidents signal, and logs every entry
 * first when the level is Debug.
 */
#include "vadodor/incidents_hub.h"

#include "common/log.h"
#include "common/name_escape.h"
#include "incident.pb.h"

void cf_incidents_hub_t::publish(const incidents_t& list)
{
    if (cf_log_t::level_ <= cf_log_t::Debug) {
        for (const ox::NetIncident& incident : list)
            cf_log(cf_log_t::Debug, "Net incident: " + cf_peer_text(incident.ShortDebugString()));
    }
    if (!incidents.empty())
        incidents(list);
}
