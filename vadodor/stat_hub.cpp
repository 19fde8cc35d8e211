/*
 * Stamps each published record with the wall-clock time in seconds and emits it only when a slot
 * is connected.
 */
#include "vadodor/stat_hub.h"

#include <ctime>

#include "application.pb.h"

void cf_stat_hub_t::publish(const ox::AppStat& record)
{
    if (!stat.empty())
        stat(static_cast<long>(std::time(nullptr)), record);
}
