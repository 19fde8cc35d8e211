// The monitor's side of the on-demand services: a request waits until the
// service's task is alive (the service is launched when it does not run) and
// is then handed to the task, which answers it.
#include "vadodor/monitor.h"
#include "vadodor/idle_detector.h"
#include "vadodor/inventory.h"
#include "vadodor/tasks/antispam_task.h"
#include "vadodor/tasks/cloudd_task.h"
#include "vadodor/tasks/fcheck_task.h"
#include "vadodor/tasks/gated_task.h"
#include "vadodor/tasks/lookupd_task.h"
#include "vadodor/tasks/maild_task.h"
#include "vadodor/tasks/meshd_task.h"
#include "vadodor/tasks/ncheck_task.h"
#include "vadodor/tasks/se_task.h"
#include "vadodor/tasks/vpnd_task.h"

template <typename Task, typename Callback, typename... Extra>
void cf_monitor_t::call_task(ox::Application app, void (Task::*member)(const Callback&, Extra...),
                             std::type_identity_t<Callback> callback, std::type_identity_t<Extra>... extra)
{
    // Statistics gathered before the request must not stop the service that
    // is about to serve it.
    inventory_.idle_detector().application_required(app);
    when_running<Task>(app, [member, callback = std::move(callback), extra...](
                                const std::exception_ptr& failure, const std::shared_ptr<Task>& task) {
        if (failure)
            return callback(failure, std::string(), extra...);
        ((*task).*member)(callback, extra...);
    });
}

void cf_monitor_t::get_se_socket(socket_callback_t callback)
{
    call_task(ox::APP_SCAN_ENGINE, &cf_se_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_fcheck_socket(unsigned uid, uid_socket_callback_t callback)
{
    call_task(ox::APP_FILE_CHECK, &cf_fcheck_task_t::get_socket, std::move(callback), uid);
}

void cf_monitor_t::get_ncheck_socket(socket_callback_t callback)
{
    call_task(ox::APP_NET_CHECK, &cf_ncheck_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_gated_socket(socket_callback_t callback)
{
    call_task(ox::APP_GATED, &cf_gated_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_gated_certificate(socket_callback_t callback)
{
    call_task(ox::APP_GATED, &cf_gated_task_t::get_certificate, std::move(callback));
}

void cf_monitor_t::get_maild_socket(socket_callback_t callback)
{
    call_task(ox::APP_MAILD, &cf_maild_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_lookupd_socket(socket_callback_t callback)
{
    call_task(ox::APP_LOOKUPD, &cf_lookupd_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_antispam_socket(socket_callback_t callback)
{
    call_task(ox::APP_ANTISPAM, &cf_antispam_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_cloudd_socket(socket_callback_t callback)
{
    call_task(ox::APP_CLOUDD, &cf_cloudd_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_vpnd_socket(socket_callback_t callback)
{
    call_task(ox::APP_VPND, &cf_vpnd_task_t::get_socket, std::move(callback));
}

void cf_monitor_t::get_meshd_socket(ox::MeshDChannel channel, channel_socket_callback_t callback)
{
    call_task(ox::APP_MESHD, &cf_meshd_task_t::get_socket, std::move(callback), channel);
}
