/*
 * Watches the statistics reports of a fixed set of services and stops a service through the
 * monitor once enough reports in a row show no clients. The constructor subscribes to the stat
 * hub; on_stat finds the field that counts clients through protobuf reflection on the report's
 * extension, and reads the limit from the active configuration on every report. The monitor's
 * launch calls and the calls for requests reset the same per-application counters.
 */
#include "vadodor/idle_detector.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "common/enum_lex.h"
#include "common/log.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/stat_hub.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The watched services and the part of their statistics record that counts
// their clients over the period.
const std::map<ox::Application, const char*> watched = {
    {ox::APP_SCAN_ENGINE, "nclients"}, {ox::APP_FILE_CHECK, "clients"},  {ox::APP_NET_CHECK, "client"},
    {ox::APP_GATED, "connections"},    {ox::APP_LOOKUPD, "clients"},     {ox::APP_ANTISPAM, "clients"},
    {ox::APP_CLOUDD, "connections"},
};

// Whether the record shows clients: a list with an entry, or a counter (at
// the start of the period, come, gone) that is not 0. A missing record has
// no clients.
bool had_clients(const ox::AppStat& stat, const char* part)
{
    // The extension's field number is the application's enum value, so each service's report lives
    // under its own number.
    const FieldDescriptor* extension = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(
        ox::AppStat::descriptor(), stat.app());
    // A report without a message extension for the application counts as having no clients.
    if (!extension || extension->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        return false;
    // For an unset extension, protobuf returns the default instance, whose lists are empty and
    // counters zero, so the service counts as idle.
    const Message& record = stat.GetReflection()->GetMessage(stat, extension);
    const FieldDescriptor* clients = record.GetDescriptor()->FindFieldByName(part);
    // The watched part is either a list of clients or a message of counters.
    if (clients->is_repeated())
        return record.GetReflection()->FieldSize(record, clients) > 0;
    const Message& counters = record.GetReflection()->GetMessage(record, clients);
    // Any nonzero counter means clients were seen in the period.
    for (const char* counter : {"base", "in", "out"}) {
        const FieldDescriptor* field = counters.GetDescriptor()->FindFieldByName(counter);
        if (counters.GetReflection()->GetUInt64(counters, field) != 0)
            return true;
    }
    return false;
}

} // namespace

// The scoped connection disconnects on_stat when the detector is destroyed.
cf_idle_detector_t::cf_idle_detector_t(cf_inventory_t& inventory)
    : monitor_(inventory.monitor()),
      config_store_(inventory.config_store()),
      stat_connection_(inventory.stat_hub().stat.connect([this](long, const ox::AppStat& stat) { on_stat(stat); }))
{
}

void cf_idle_detector_t::application_started(ox::Application app)
{
    if (!watched.contains(app))
        return;
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "IdleDetector: Application started " + cf_enum_lex(app));
    idle_counts_[app] = 0;
}

void cf_idle_detector_t::application_required(ox::Application app)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "IdleDetector: Application required " + cf_enum_lex(app));
    // Unlike a launch, a request resets the count of any application, watched or not.
    idle_counts_[app] = 0;
}

int cf_idle_detector_t::idle_limit(ox::Application app) const
{
    // Gives 0 (never stop) when there is no active configuration.
    const Message* config =
        watched.contains(app) && config_store_.active() ? cf_bundle_get_config(*config_store_.active(), app) : nullptr;
    if (!config)
        return 0;
    const auto* descriptor = config->GetDescriptor();
    const auto* reflection = config->GetReflection();
    // A service that runs always is never idle.
    if (const FieldDescriptor* start = descriptor->FindFieldByName("start"); start && reflection->GetBool(*config, start))
        return 0;
    // The configured time is divided by 1000 and truncated: 2500 gives a limit of 2 reports, and
    // 999 gives 0, which means never.
    return static_cast<int>(reflection->GetUInt32(*config, descriptor->FindFieldByName("idle_time_limit")) / 1000);
}

void cf_idle_detector_t::on_stat(const ox::AppStat& stat)
{
    auto service = watched.find(stat.app());
    if (service == watched.end())
        return;
    // The first report of an application creates its count at 0.
    int& count = idle_counts_[stat.app()];
    if (had_clients(stat, service->second)) {
        count = 0;
        return;
    }
    ++count;
    const int limit = idle_limit(stat.app());
    // Since the limit is re-read on each report, a configuration change takes effect at once. With
    // a limit of 3, the first two idle reports return here and the third stops the service.
    if (limit <= 0 || count < limit)
        return;
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, cf_enum_lex(stat.app()) + " idle state detected");
    // The reset comes before the termination, so idle reports after a restart count from zero.
    count = 0;
    monitor_.terminate(stat.app());
}
