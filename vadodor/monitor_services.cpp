// The monitor's side of the on-demand services: a request waits until the
// service's task is alive (the service is launched when it does not run) and
// is then handed to the task, which answers it.
#include "vadodor/monitor.h"
#include "vadodor/tasks/fcheck_task.h"
#include "vadodor/tasks/se_task.h"

void cf_monitor_t::get_se_socket(socket_callback_t callback)
{
    when_running<cf_se_task_t>(
        ox::APP_SCAN_ENGINE,
        [callback = std::move(callback)](const std::exception_ptr& failure, const std::shared_ptr<cf_se_task_t>& task) {
            if (failure)
                return callback(failure, {});
            task->get_socket(callback);
        });
}

void cf_monitor_t::get_fcheck_socket(unsigned uid, uid_socket_callback_t callback)
{
    when_running<cf_fcheck_task_t>(ox::APP_FILE_CHECK, [uid, callback = std::move(callback)](
                                                           const std::exception_ptr& failure,
                                                           const std::shared_ptr<cf_fcheck_task_t>& task) {
        if (failure)
            return callback(failure, {}, uid);
        task->get_socket(callback, uid);
    });
}
