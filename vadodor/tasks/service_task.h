#pragma once
// The task of a service that callers reach through one socket (scan engine,
// network checker, gateway, mail, lookup, antispam, cloud, VPN): a caller
// gets the socket's path once the component has reported that it runs the
// configuration the store holds now, and is failed with the exit code when
// the process ends first. Socket files the component was configured with are
// removed when it has ended.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "vadodor/socket_file.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor/tasks/socket_waiters.h"

template <typename Self, typename In, typename Out>
class cf_service_task_t : public cf_pair_task_t<Self, In, Out> {
public:
    // Calls the callback with the service's socket at once when the
    // configuration is current, else after the report that makes it current,
    // or with the exit code when the process ends first. Called by the monitor
    // on a task that is neither stopping nor ended.
    void get_socket(const socket_callback_t& callback)
    {
        if (config_current())
            return callback(nullptr, service_socket());
        socket_waiters_.push(callback);
    }
    // Alive, ready, and the last report named the store's revision (not 0).
    bool config_current() const
    {
        return this->is_alive() && ready() && reported_revision_ != 0 &&
               static_cast<int>(reported_revision_) == this->inventory().config_store().revision(this->app());
    }
    // The socket path of the active configuration.
    virtual std::string service_socket() const = 0;

protected:
    using cf_pair_task_t<Self, In, Out>::cf_pair_task_t;

    // What a service adds to the current configuration (the engine's fingerprint).
    virtual bool ready() const { return true; }

    // Takes a report's carrier: records its revision, publishes it and
    // answers the waiting callers when the service is now current.
    void accept_info(const ox::AppInfo& info)
    {
        reported_revision_ = info.config_revision();
        this->inventory().appinfo_hub().publish(info);
        if (!socket_waiters_.empty() && config_current())
            socket_waiters_.answer(service_socket());
    }
    // A socket file to remove when the process has ended.
    void record_socket_file(std::string path)
    {
        if (!path.empty())
            socket_files_.insert(std::move(path));
    }

    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override
    {
        if (!shutting_down)
            socket_waiters_.fail(exit_code);
        for (const std::string& path : socket_files_)
            cf_remove_socket_file(path);
    }

private:
    std::uint32_t reported_revision_ = 0;
    cf_socket_waiters_t socket_waiters_;
    std::set<std::string> socket_files_;
};
