/*
 * Decides relaunches from a plain value, with no side effects. cf_plan_after_end leaves a
 * component down after an end that no relaunch mends, resets it after a clean end, and otherwise
 * defers to cf_plan_relaunch, which ages out the history and counts this launch. Both return the
 * history for the caller to store for the next call.
 */
#include "vadodor/relaunch_policy.h"

#include <cstddef>
#include <utility>

namespace {

constexpr std::size_t max_recent_launches = 10;

// Ends that no relaunch can mend: missing or broken installation, bad configuration.
bool ends_relaunching(ox::ErrorCode code)
{
    switch (code) {
    case ox::EC_NOT_INSTALLED:
    case ox::EC_INVALID_BASE_SET:
    case ox::EC_NOT_IMPLEMENTED:
    case ox::EC_BAD_CONFIG:
    case ox::EC_BAD_EXECUTABLE:
    case ox::EC_NO_CORE_ENGINE:
    case ox::EC_NO_VIRUS_BASES:
    case ox::EC_INCOMPATIBLE:
    case ox::EC_NO_KERNEL_MODULE:
        return true;
    default:
        // Every code whose numeric value lies between these two enumerators, both included, also
        // ends relaunching.
        return code >= ox::EC_NO_LOOKUPD && code <= ox::EC_NO_CLOUDD;
    }
}

} // namespace

cf_relaunch_plan_t cf_plan_relaunch(cf_relaunch_case_t facts)
{
    cf_launch_history_t& launches = facts.launches;
    // When a start is already due, nothing is aged out or counted: the history comes back
    // untouched.
    if (facts.start_due)
        return {cf_relaunch_t::none, std::move(launches)};
    // A launch exactly one window ago still counts.
    while (!launches.empty() && launches.front() < facts.now - facts.window)
        launches.pop_front();
    cf_relaunch_t decision = cf_relaunch_t::broken;
    if (launches.empty())
        decision = cf_relaunch_t::now;
    else if (launches.size() < max_recent_launches || facts.requests_wait)
        decision = cf_relaunch_t::after_delay;
    // This launch is recorded even when the decision is broken.
    launches.push_back(facts.now);
    return {decision, std::move(launches)};
}

cf_relaunch_plan_t cf_plan_after_end(ox::ErrorCode code, cf_relaunch_case_t facts)
{
    if (ends_relaunching(code))
        return {cf_relaunch_t::none, std::move(facts.launches)};
    if (code == ox::EC_OK) {
        // After a clean end the history is empty, so a component that is wanted or waited for is
        // relaunched now.
        facts.launches.clear();
        facts.start_due = false;
    }
    if (!facts.wanted && !facts.requests_wait)
        return {cf_relaunch_t::none, std::move(facts.launches)};
    return cf_plan_relaunch(std::move(facts));
}
