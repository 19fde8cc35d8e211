/*
 * Maps an application to the task that serves its process. `cf_has_task_slot` asks the component
 * pair table, and `cf_make_task` builds the matching task through its class's `create`, so the
 * task is owned by a shared pointer from the start.
 */
#include "vadodor/tasks/task_factory.h"

#include <stdexcept>

#include "common/error.h"
#include "vadodor/tasks/antispam_task.h"
#include "vadodor/tasks/clamd_task.h"
#include "vadodor/tasks/cloudd_task.h"
#include "vadodor/tasks/component_pairs.h"
#include "vadodor/tasks/fcheck_task.h"
#include "vadodor/tasks/gated_task.h"
#include "vadodor/tasks/hqagent_task.h"
#include "vadodor/tasks/httpd_task.h"
#include "vadodor/tasks/icapd_task.h"
#include "vadodor/tasks/linux_firewall_task.h"
#include "vadodor/tasks/linux_warden_task.h"
#include "vadodor/tasks/lookupd_task.h"
#include "vadodor/tasks/maild_task.h"
#include "vadodor/tasks/meshd_task.h"
#include "vadodor/tasks/ncheck_task.h"
#include "vadodor/tasks/nss_task.h"
#include "vadodor/tasks/se_task.h"
#include "vadodor/tasks/smb_warden_task.h"
#include "vadodor/tasks/snmpd_task.h"
#include "vadodor/tasks/vpnd_task.h"

bool cf_has_task_slot(ox::Application app)
{
    // The answer comes from the pair table alone. The switch in cf_make_task is a separate list,
    // so an app added to one must also be added to the other.
    return cf_component_pair(app) != nullptr;
}

std::shared_ptr<cf_task_t> cf_make_task(cf_inventory_t& inventory, ox::Application app)
{
    // Every call makes a new task, so two calls for the same app give two independent tasks.
    switch (app) {
    case ox::APP_SCAN_ENGINE: return cf_se_task_t::create(inventory);
    case ox::APP_FILE_CHECK: return cf_fcheck_task_t::create(inventory);
    case ox::APP_HQAGENT: return cf_hqagent_task_t::create(inventory);
    case ox::APP_NET_CHECK: return cf_ncheck_task_t::create(inventory);
    case ox::APP_HTTPD: return cf_httpd_task_t::create(inventory);
    case ox::APP_SNMPD: return cf_snmpd_task_t::create(inventory);
    case ox::APP_CLAMD: return cf_clamd_task_t::create(inventory);
    case ox::APP_ICAPD: return cf_icapd_task_t::create(inventory);
    case ox::APP_SMB_WARDEN: return cf_smb_warden_task_t::create(inventory);
    case ox::APP_GATED: return cf_gated_task_t::create(inventory);
    case ox::APP_MAILD: return cf_maild_task_t::create(inventory);
    case ox::APP_LOOKUPD: return cf_lookupd_task_t::create(inventory);
    case ox::APP_ANTISPAM: return cf_antispam_task_t::create(inventory);
    case ox::APP_CLOUDD: return cf_cloudd_task_t::create(inventory);
    case ox::APP_VPND: return cf_vpnd_task_t::create(inventory);
    case ox::APP_MESHD: return cf_meshd_task_t::create(inventory);
    case ox::APP_LINUX_WARDEN: return cf_linux_warden_task_t::create(inventory);
    case ox::APP_LINUX_NSS: return cf_nss_task_t::create(inventory);
    case ox::APP_LINUX_FIREWALL: return cf_linux_firewall_task_t::create(inventory);
    // These two components are known but refused with EC_NON_SUPPORTED_OS inside a system_error,
    // so a caller can tell them apart from an unknown app.
    case ox::APP_MAC_WARDEN:
    case ox::APP_MAC_FIREWALL:
        throw boost::system::system_error(cf_make_error_code(ox::EC_NON_SUPPORTED_OS));
    // Any other app throws a plain std::runtime_error, which carries no ox error code.
    default:
        // The update component is started by the update hub with its own task.
        throw std::runtime_error("Unknown application");
    }
}
