#include "vadodor/tasks/task_factory.h"

#include <stdexcept>

#include "common/error.h"
#include "vadodor/tasks/component_pairs.h"
#include "vadodor/tasks/component_task.h"
#include "vadodor/tasks/fcheck_task.h"
#include "vadodor/tasks/se_task.h"

bool cf_has_task_slot(ox::Application app)
{
    return cf_component_pair(app) != nullptr;
}

std::shared_ptr<cf_task_t> cf_make_task(cf_inventory_t& inventory, ox::Application app)
{
    if (app == ox::APP_MAC_WARDEN || app == ox::APP_MAC_FIREWALL)
        throw boost::system::system_error(cf_make_error_code(ox::EC_NON_SUPPORTED_OS));
    if (app == ox::APP_SCAN_ENGINE)
        return cf_se_task_t::create(inventory);
    if (app == ox::APP_FILE_CHECK)
        return cf_fcheck_task_t::create(inventory);
    const google::protobuf::Message* pair = cf_component_pair(app);
    if (!pair || app == ox::APP_UPDATE)
        throw std::runtime_error("Unknown application");
    return std::make_shared<cf_component_task_t>(inventory, app, *pair);
}
