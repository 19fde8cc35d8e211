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

class info_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/ctl-infoXXXXXX";
        dir_ = ::mkdtemp(name);
        daemon_ = std::make_unique<info_daemon_t>(dir_);
    }

    void TearDown() override
    {
        daemon_.reset();
        std::filesystem::remove_all(dir_);
    }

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

    // Polls `done` for up to 30 s (a guard against a hang, not a measure).
    static bool eventually(const std::function<bool()>& done)
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (done())
                return true;
        return done();
    }

    std::string dir_;
    std::unique_ptr<info_daemon_t> daemon_;
};
