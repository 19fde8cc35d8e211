#include "fake_suite.h"

#include <unistd.h>

#include "common/enum_lex.h"
#include "root_appinfo.pb.h"
#include "standin_frame.h"

// daemon_ is declared and built last, so the server starts serving only once the paths and
// settings it reads are in place.
fake_suite_t::fake_suite_t(const std::string& dir)
    : public_path(dir + "/public"), fcheck_path(dir + "/fcheck"), fcheck(fcheck_path),
      ncheck_path(dir + "/ncheck"), ncheck(ncheck_path), maild_path(dir + "/maild"), maild(maild_path),
      reply_uid(::getuid()),
      daemon_(std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_daemon(fd); }))
{
}

std::vector<ox::Public2VadodorMessage> fake_suite_t::daemon_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return daemon_requests_;
}

bool fake_suite_t::asks_for_service(const ox::Public2VadodorMessage& request)
{
    return request.tag() == ox::Public2VadodorMessage::GET_NCHECK_REQUEST ||
           request.tag() == ox::Public2VadodorMessage::GET_MAILD_REQUEST;
}

void fake_suite_t::serve_daemon(int fd)
{
    // Serves one connection until read_frame fails. Every request is recorded, whether it is
    // withheld or not.
    for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            daemon_requests_.push_back(request);
        }
        // GET_FCHECK_REQUEST has its own flag, only the two service requests follow
        // withhold_services, and any other request is passed on to answer.
        const bool withheld = request.tag() == ox::Public2VadodorMessage::GET_FCHECK_REQUEST
                                  ? withhold_fcheck.load()
                                  : asks_for_service(request) && withhold_services;
        if (!withheld)
            answer(fd, request);
    }
}

void fake_suite_t::answer(int fd, const ox::Public2VadodorMessage& request)
{
    using request_t = ox::Public2VadodorMessage;
    using reply_t = ox::Vadodor2PublicMessage;
    reply_t reply;
    switch (request.tag()) {
        case request_t::GET_FCHECK_REQUEST:
            reply.set_tag(reply_t::GET_FCHECK_RESPONSE);
            reply.set_socket_path(fcheck_path);
            reply.set_uid(reply_uid);
            break;
        case request_t::GET_NCHECK_REQUEST:
            reply.set_tag(reply_t::GET_NCHECK_RESPONSE);
            reply.set_socket_path(ncheck_path);
            break;
        case request_t::GET_MAILD_REQUEST:
            reply.set_tag(reply_t::GET_MAILD_RESPONSE);
            reply.set_socket_path(maild_path);
            break;
        case request_t::SUBSCRIBE_TO_APPINFO: {
            reply.set_tag(reply_t::APPINFO_NOTIFICATION);
            ox::AppInfo& daemon = *reply.add_appinfo();
            daemon.set_app(ox::APP_VADODOR);
            daemon.set_pid(1);
            ox::RootAppInfo& root = *daemon.MutableExtension(ox::root_info);
            // The daemon is always listed as installed, and the anti-spam component only with
            // antispam_installed. Each gets an executable path and an ini section named after its
            // application.
            for (ox::Application app : {ox::APP_VADODOR, ox::APP_ANTISPAM}) {
                if (app == ox::APP_ANTISPAM && !antispam_installed)
                    continue;
                ox::InstalledApp& installed = *root.add_installed_app();
                installed.set_app(app);
                installed.set_exe_path("/opt/orvex/bin/" + cf_enum_lex(app));
                installed.set_install_time(0);
                installed.set_ini_section(cf_enum_lex(app));
            }
            break;
        }
        // Any other tag gets no reply at all.
        default: return;
    }
    // The refusal is applied after the reply is built, so the reply keeps its tag but loses the
    // socket path and carries the code instead.
    if (asks_for_service(request) && refuse_services != ox::EC_OK) {
        reply.clear_socket_path();
        reply.mutable_error()->set_code(refuse_services);
    }
    write_frame(fd, reply);
}
