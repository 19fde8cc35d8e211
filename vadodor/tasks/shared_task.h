#pragma once
// The shape every task class shares: it is owned only through shared
// pointers, made by its `create`, and hands the base and its commands shared
// pointers to itself.

#include <memory>

#include "vadodor/task.h"

template <typename Self>
class cf_shared_task_t : public cf_task_t, public std::enable_shared_from_this<Self> {
public:
    // A new task of the class, not yet attached to a process; called by the monitor.
    static std::shared_ptr<Self> create(cf_inventory_t& inventory) { return std::shared_ptr<Self>(new Self(inventory)); }

    std::shared_ptr<Self> shared() { return this->shared_from_this(); }

protected:
    using cf_task_t::cf_task_t;

    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared(); }
    std::shared_ptr<cf_task_t> task_ptr() override { return shared(); }
};
