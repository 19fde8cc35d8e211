/*
 * Only non-empty lists register an emitter, and only registered emitters signal removal.
 */
#include "vadodor/threats_hub.h"

#include "threat.pb.h"

void cf_threats_hub_t::publish(ox::Application emitter, const threats_t& list)
{
    if (list.empty())
        return;
    emitters_.insert(emitter);
    threats(list);
}

void cf_threats_hub_t::remove_emitter(ox::Application emitter)
{
    if (emitters_.erase(emitter))
        emitter_removed(emitter);
}
