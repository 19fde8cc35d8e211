#pragma once
// The daemon's public socket played by the test, beside the stand-in's NSS
// scanner and VPN service on sockets of their own in a temporary directory:
// the daemon publishes the scanner's socket in its application information
// and hands out the VPN service's socket.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nss_appinfo.pb.h"
#include "root_appinfo.pb.h"
#include "standin_frame.h"
#include "standin_nss_clients.h"
#include "standin_unix_server.h"
#include "standin_vpnd_clients.h"
#include "tests/support/temp_dir.h"
#include "tool_process.h"
#include "vadodor_public_ipc.pb.h"

class service_suite_t {
public:
    service_suite_t()
    {
        appinfo.push_back(root_info({ox::APP_VADODOR, ox::APP_LINUX_NSS}));
        appinfo.push_back(nss_info(nss_path));
    }

    ~service_suite_t()
    {
        daemon_.reset();
        vpnd.reset();
        nss.reset();
    }

    // The daemon's own entry, listing `installed` as installed.
    static ox::AppInfo root_info(const std::vector<ox::Application>& installed)
    {
        ox::AppInfo info;
        info.set_app(ox::APP_VADODOR);
        info.set_pid(1);
        info.set_config_revision(1);
        for (ox::Application app : installed) {
            ox::InstalledApp& entry = *info.MutableExtension(ox::root_info)->add_installed_app();
            entry.set_app(app);
            entry.set_exe_path("/opt/orvex/bin/" + std::to_string(app));
            entry.set_install_time(0);
            entry.set_ini_section("S" + std::to_string(app));
        }
        return info;
    }

    // The NSS scanner's entry naming its socket.
    static ox::AppInfo nss_info(const std::string& socket_path)
    {
        ox::AppInfo info;
        info.set_app(ox::APP_LINUX_NSS);
        info.set_pid(2);
        info.set_config_revision(1);
        info.MutableExtension(ox::nss_info)->set_socket_path(socket_path);
        return info;
    }

    // Runs orvex-ctl with `args` against this suite, times in UTC.
    tool_result_t run(const std::vector<std::string>& args) const
    {
        return run_tool(args, {{"ORV_PUBLIC_SOCKET", public_path}, {"TZ", "UTC"}});
    }

    std::vector<ox::Public2VadodorMessage> daemon_requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return daemon_requests_;
    }

    temp_dir_t temp_{"ctl-"};
    const std::string dir = temp_.path().string();
    const std::string public_path = dir + "/public";
    const std::string nss_path = dir + "/nss";
    const std::string vpnd_path = dir + "/vpnd";
    // What APPINFO_NOTIFICATION holds; set before the tool runs.
    std::vector<ox::AppInfo> appinfo;
    // Other than EC_OK: GET_VPND_REQUEST is refused with this code, without a socket.
    std::atomic<ox::ErrorCode> refuse_vpnd{ox::EC_OK};
    std::unique_ptr<standin_nss_clients_t> nss = std::make_unique<standin_nss_clients_t>(nss_path);
    std::unique_ptr<standin_vpnd_clients_t> vpnd = std::make_unique<standin_vpnd_clients_t>(vpnd_path);

private:
    void serve_daemon(int fd)
    {
        for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
            std::lock_guard<std::mutex> lock(mutex_);
            daemon_requests_.push_back(request);
            ox::Vadodor2PublicMessage reply;
            if (request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO) {
                reply.set_tag(ox::Vadodor2PublicMessage::APPINFO_NOTIFICATION);
                for (const ox::AppInfo& info : appinfo)
                    *reply.add_appinfo() = info;
            } else if (request.tag() == ox::Public2VadodorMessage::GET_VPND_REQUEST) {
                reply.set_tag(ox::Vadodor2PublicMessage::GET_VPND_RESPONSE);
                if (refuse_vpnd != ox::EC_OK)
                    reply.mutable_error()->set_code(refuse_vpnd);
                else
                    reply.set_socket_path(vpnd_path);
            } else {
                continue;
            }
            write_frame(fd, reply);
        }
    }

    mutable std::mutex mutex_;
    std::vector<ox::Public2VadodorMessage> daemon_requests_;
    std::unique_ptr<unix_server_t> daemon_ =
        std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_daemon(fd); });
};
