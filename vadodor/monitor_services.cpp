// The monitor's side of the on-demand services: a request waits until the
// service's task is alive (the service is launched when it does not run) and
// is then handed to the task, which answers it.
#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "vadodor/monitor.h"
#include "vadodor/tasks/fcheck_task.h"
#include "vadodor/tasks/se_task.h"

namespace {

// Why a request for the service cannot be served: "<service>: <reason>".
std::exception_ptr unavailable(ox::Application app, const boost::system::error_code& error)
{
    return std::make_exception_ptr(boost::system::system_error(error, cf_enum_lex(app)));
}

} // namespace

template <typename Task>
std::shared_ptr<Task> cf_monitor_t::running_task(ox::Application app) const
{
    // The factory makes every task of the application of this class.
    return std::static_pointer_cast<Task>(alive_task(app));
}

void cf_monitor_t::get_se_socket(socket_callback_t callback)
{
    const ox::Application app = ox::APP_SCAN_ENGINE;
    when_running(app, [this, app, callback = std::move(callback)](const boost::system::error_code& error) {
        if (error)
            return callback(unavailable(app, error), {});
        running_task<cf_se_task_t>(app)->get_socket(callback);
    });
}

void cf_monitor_t::get_fcheck_socket(unsigned uid, uid_socket_callback_t callback)
{
    const ox::Application app = ox::APP_FILE_CHECK;
    when_running(app, [this, app, uid, callback = std::move(callback)](const boost::system::error_code& error) {
        if (error)
            return callback(unavailable(app, error), {}, uid);
        running_task<cf_fcheck_task_t>(app)->get_socket(callback, uid);
    });
}
