#pragma once
// orvex-ctl run against the daemon's sockets played by an info_daemon_t in a
// temporary directory, with helpers that build its notifications.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "info_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

class info_fixture : public testing::Test {
protected:
    void SetUp() override { daemon_ = std::make_unique<info_daemon_t>(dir_); }

    void TearDown() override { daemon_.reset(); }

    std::map<std::string, std::string> env() const
    {
        return {{"ORV_PUBLIC_SOCKET", daemon_->public_path}, {"ORV_ADMIN_SOCKET", daemon_->admin_path}, {"TZ", "UTC"}};
    }

    // An APPINFO_NOTIFICATION of `entries`, for either socket.
    template <typename Reply> static Reply appinfo_notification(const std::vector<ox::AppInfo>& entries)
    {
        Reply reply;
        reply.set_tag(Reply::APPINFO_NOTIFICATION);
        for (const ox::AppInfo& entry : entries)
            *reply.add_appinfo() = entry;
        return reply;
    }

    static ox::AppInfo entry(ox::Application app, int pid)
    {
        ox::AppInfo info;
        info.set_app(app);
        info.set_pid(pid);
        return info;
    }

    temp_dir_t temp_{"ctl-info"};
    std::string dir_ = temp_.path().string();
    std::unique_ptr<info_daemon_t> daemon_;
};
