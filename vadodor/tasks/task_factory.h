#pragma once

#include <memory>

#include "application.pb.h"

class cf_inventory_t;
class cf_task_t;

// True for the applications the monitor keeps a task slot for (the components).
bool cf_has_task_slot(ox::Application app);

// A new, unattached task of the component. Throws system_error
// EC_NON_SUPPORTED_OS for a macOS component and std::runtime_error "Unknown
// application" for one the monitor does not start (Update has its own start).
std::shared_ptr<cf_task_t> cf_make_task(cf_inventory_t& inventory, ox::Application app);
