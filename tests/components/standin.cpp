// The stand-in component. Its role is its file name (an application's text,
// "ScanEngine"); its behaviour is the script in ORVEX_STANDIN_<role> when that
// is set, else in ORVEX_STANDIN, steps separated by ';':
//   say:TEXT      write TEXT and a line feed to standard error
//   raw:TEXT      write TEXT without a line feed
//   say-hex:HEX   write the bytes that HEX spells (two digits each) and a
//                 line feed
//   flood:N       write N bytes without a line feed
//   config        ask for the configuration and wait for it; as ScanEngine,
//                 serve the scan-engine client protocol on the configured
//                 socket; as RedIdovo or MailD, listen on the configured
//                 socket; as NSS, serve the scanner's client protocol on the
//                 configured socket with the threats found in the files
//                 below the configured volumes; as VPND, serve the service's
//                 client protocol on the configured client socket
//   info          send MY_INFO_NOTIFICATION with the revision of the last
//                 configuration (1 before any), as ScanEngine with the engine's
//                 fingerprint, as NSS with its client socket; info:plain
//                 leaves the fingerprint out, info:empty the whole record
//   hup-reload    on SIGHUP ask for the configuration again and report it
//   ignore-term   ignore SIGTERM
//   hup-exit      exit with status 0 on SIGHUP
//   exit:N        exit with status N
//   signal:N      die by signal N
//   sleep:MS      sleep MS milliseconds
//   helper:S      start `sleep S` as a helper that outlives this process: it
//                 inherits standard error (the log channel) and the daemon
//                 link; "helper PID" goes to standard error
//   detached-helper:S
//                 the same, started as a daemon starts itself: in a session
//                 of its own, by a parent that ends at once
//   silent-scan   as FileCheck, accept scans but never finish them
//   clean-scan    as FileCheck, report every file clean without opening or
//                 reading it (a scan then costs the walk of the tree alone)
//   slow-scan:MS  as FileCheck, pause MS milliseconds before each file of a scan
//   stat:MS       send MY_STAT_NOTIFICATION every MS milliseconds from now on:
//                 the clients of the own sockets (connected at the period's
//                 start, come, gone: all 0 when idle) and the files scanned
//                 (as RedIdovo: one ScanEngine client, pid 4242, with one more
//                 file of 1000 bytes in each report)
//   context, check, download:, place:, source:, remove:, uptodate:, install
//                 as Update: one update attempt (standin_update.h)
//   hq-config:, hq-refuse:, hq-hold:, hq-quit, hq-send:, hq-lost, hq-scan
//                 as HQAgent: a central server's agent (standin_hqagent.h)
//   once:PATH     run the next step only in the first process that gets here:
//                 it creates PATH, and the step is skipped while PATH exists
//   ask:TAG       send the request TAG (GET_FCHECK_REQUEST, ...) with the own
//                 user id, the file channel of the mesh daemon or the token
//                 (at first "standin") where the request has such a field;
//                 wait for its response and write it, as "TAG_RESPONSE
//                 fields", to standard error
//   token:HEX     the token of the requests from now on, in hexadecimal
//   set-lexmap:SECTION.OPTION=VALUE
//                 ask SET_LEXMAP_REQUEST with that one value and the token,
//                 its response written as ask: writes it
//   login:N       as the web console, ask AUTH_REQUEST for the user whose
//                 name is N bytes "x" (password "x"), its response written as
//                 ask: writes it
//   login-as:TEXT the same with the login TEXT (ox.AuthOptions in text format,
//                 "user: 'a' password: 'b\000c' host: 'h\n'"), from HTTPD and
//                 the own pid where TEXT names no origin and no pid
//   logins:N      as the web console, send N AUTH_REQUESTs for the user "x"
//                 at once, read their N responses and write each distinct one
//                 once, as "N x AUTH_RESPONSE fields"
//   threat        as FileCheck, send MY_THREATS_NOTIFICATION with one threat
//   question:N    send QUESTION_REQUEST with serial N
//   cancel:N      send QUESTION_CANCEL for serial N
//   incident      send MY_INCIDENTS_NOTIFICATION with one incident
// After the last step it serves the daemon's requests (as FileCheck it makes a
// client socket per user id, owned by that user, and serves the clients there)
// until the daemon closes the link, and exits 0: scans under way end with it.
// As GateD it answers the certificate request with "standin certificate", as
// MeshD a channel request with the socket path "mesh-" and the channel's
// number; every other message the daemon sends unasked it writes to standard
// error as "received TAG fields".
// As ScanEngine started without a daemon link (as the tool's autonomous mode
// starts it), it serves the client protocol on the socket named by its first
// argument until it is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <google/protobuf/text_format.h>

#include "common/enum_lex.h"
#include "auth.pb.h"
#include "incident.pb.h"
#include "lexmap.pb.h"
#include "question.pb.h"
#include "threat.pb.h"
#include "vadodor_fcheck_ipc.pb.h"
#include "vadodor_gated_ipc.pb.h"
#include "vadodor_meshd_ipc.pb.h"
#include "se_appinfo.pb.h"
#include "fcheck_config.pb.h"
#include "nss_appinfo.pb.h"
#include "nss_config.pb.h"
#include "vpnd_config.pb.h"
#include "se_config.pb.h"
#include "standin_activity.h"
#include "maild_config.pb.h"
#include "ncheck_config.pb.h"
#include "standin_fcheck.h"
#include "standin_hqagent.h"
#include "standin_maild.h"
#include "standin_ncheck.h"
#include "standin_frame.h"
#include "standin_record.h"
#include "standin_nss_clients.h"
#include "standin_se_clients.h"
#include "standin_vpnd_clients.h"
#include "standin_update.h"
#include "vadodor/tasks/component_pairs.h"

namespace {

volatile sig_atomic_t reload_asked = 0;

void write_stderr(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written <= 0)
            std::exit(125);
        done += static_cast<std::size_t>(written);
    }
}

void start_helper(const std::string& seconds, bool detached)
{
    // A detached helper's parent reports the helper's pid here, then ends.
    int report[2];
    if (::pipe(report) != 0)
        std::exit(125);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        pid_t helper = 0;
        if (detached && (::setsid() < 0 || (helper = ::fork()) != 0)) {
            ::write(report[1], &helper, sizeof helper);
            ::_exit(0);
        }
        ::close(report[1]);
        ::execlp("sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid > 0 && detached) {
        pid_t helper = -1;
        if (::read(report[0], &helper, sizeof helper) != sizeof helper)
            helper = -1;
        ::waitpid(pid, nullptr, 0);
        pid = helper;
    }
    ::close(report[0]);
    if (pid <= 0)
        std::exit(125);
    write_stderr("helper " + std::to_string(pid) + "\n");
}

class standin_t {
public:
    // `folder` holds the link it was started as: the test's own directory.
    standin_t(int fd, ox::Application app, const std::string& folder) : fd_(fd), app_(app)
    {
        fcheck_sockets_.dir = folder;
    }

    void run_step(const std::string& step);
    // Serves the daemon until it closes the link.
    void serve();
    // As ScanEngine: serves the client protocol on `path` from now on.
    void serve_scans_at(const std::string& path);

private:
    // A new message of the role's own direction with `tag` set by name.
    std::unique_ptr<google::protobuf::Message> make(const char* tag) const;
    // The next message from the daemon; null when the link has ended.
    std::unique_ptr<google::protobuf::Message> receive() const;
    void ask_config();
    void send_info(const std::string& variant);
    void send_stat();
    void ask(const std::string& tag);
    void set_lexmap(const std::string& assignment);
    // The web console's AUTH_REQUEST with `login`, from HTTPD and the own pid
    // where it names no origin and no pid.
    std::unique_ptr<google::protobuf::Message> login_request(ox::AuthOptions login) const;
    void log_in(const ox::AuthOptions& login);
    void log_in_at_once(std::size_t logins);
    // Sends the request and writes its response as "TAG_RESPONSE fields".
    void exchange(const google::protobuf::Message& request, const std::string& tag);
    void send_threat();
    void send_question(const char* tag, std::uint32_t serial);
    void send_incident();
    // How long the serving loop may wait for the daemon before its next duty.
    int wait_limit_ms() const;
    // Handles one message the daemon sent without being asked.
    void handle(const google::protobuf::Message& message);

    int fd_;
    ox::Application app_;
    std::uint32_t revision_ = 1;
    std::string token_ = "standin";
    std::unique_ptr<google::protobuf::Message> config_;
    // What the daemon sent while a configuration was awaited; handled once
    // the script has run, so that every step applies to it.
    std::vector<std::unique_ptr<google::protobuf::Message>> deferred_;
    std::chrono::milliseconds stat_period_{0};
    std::chrono::steady_clock::time_point next_stat_;
    std::unique_ptr<standin_se_clients_t> se_clients_;
    std::unique_ptr<standin_nss_clients_t> nss_clients_;
    std::unique_ptr<standin_vpnd_clients_t> vpnd_clients_;
    standin_fcheck_sockets_t fcheck_sockets_;
    std::unique_ptr<standin_ncheck_t> ncheck_;
    std::unique_ptr<standin_maild_t> maild_;
    standin_update_t update_{fd_};
    standin_hqagent_t hqagent_{fd_, revision_};
};

// The bytes that `hex` spells, two digits each.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return bytes;
}

// The text of a message's tag.
std::string tag_of(const google::protobuf::Message& message)
{
    const auto* field = message.GetDescriptor()->FindFieldByName("tag");
    return message.GetReflection()->GetEnum(message, field)->name();
}

std::unique_ptr<google::protobuf::Message> standin_t::make(const char* tag) const
{
    std::unique_ptr<google::protobuf::Message> message(cf_component_pair(app_)->New());
    const auto* field = message->GetDescriptor()->FindFieldByName("tag");
    message->GetReflection()->SetEnum(message.get(), field, field->enum_type()->FindValueByName(tag));
    return message;
}

std::unique_ptr<google::protobuf::Message> standin_t::receive() const
{
    std::unique_ptr<google::protobuf::Message> message(cf_daemon_message(app_)->New());
    if (!read_frame(fd_, *message))
        return nullptr;
    return message;
}

void standin_t::run_step(const std::string& step)
{
    std::string name = step.substr(0, step.find(':'));
    std::string argument = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
    if (app_ == ox::APP_UPDATE && update_.run_step(name, argument))
        return;
    if (app_ == ox::APP_HQAGENT && hqagent_.run_step(name, argument))
        return;
    if (name == "say")
        write_stderr(argument + "\n");
    else if (name == "raw")
        write_stderr(argument);
    else if (name == "say-hex")
        write_stderr(from_hex(argument) + "\n");
    else if (name == "flood")
        write_stderr(std::string(std::stoul(argument), 'x'));
    else if (name == "config")
        ask_config();
    else if (name == "info")
        send_info(argument);
    else if (name == "hup-reload") {
        struct sigaction action {};
        // The reload runs in the serving loop, outside the handler.
        action.sa_handler = [](int) { reload_asked = 1; };
        ::sigaction(SIGHUP, &action, nullptr);
    } else if (name == "ignore-term")
        ::signal(SIGTERM, SIG_IGN);
    else if (name == "hup-exit")
        ::signal(SIGHUP, [](int) { ::_exit(0); });
    else if (name == "exit")
        std::exit(std::stoi(argument));
    else if (name == "signal") {
        ::signal(std::stoi(argument), SIG_DFL);
        ::raise(std::stoi(argument));
    } else if (name == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
    else if (name == "helper")
        start_helper(argument, false);
    else if (name == "detached-helper")
        start_helper(argument, true);
    else if (name == "silent-scan")
        fcheck_sockets_.silent = true;
    else if (name == "clean-scan")
        fcheck_sockets_.unread = true;
    else if (name == "slow-scan")
        fcheck_sockets_.delay = std::chrono::milliseconds(std::stoi(argument));
    else if (name == "stat") {
        stat_period_ = std::chrono::milliseconds(std::stoi(argument));
        next_stat_ = std::chrono::steady_clock::now();
    }
    else if (name == "ask")
        ask(argument);
    else if (name == "question")
        send_question("QUESTION_REQUEST", static_cast<std::uint32_t>(std::stoul(argument)));
    else if (name == "cancel")
        send_question("QUESTION_CANCEL", static_cast<std::uint32_t>(std::stoul(argument)));
    else if (name == "incident")
        send_incident();
    else if (name == "token")
        token_ = from_hex(argument);
    else if (name == "set-lexmap")
        set_lexmap(argument);
    else if (name == "login") {
        ox::AuthOptions login;
        login.set_user(std::string(std::stoul(argument), 'x'));
        login.set_password("x");
        log_in(login);
    } else if (name == "login-as") {
        ox::AuthOptions login;
        google::protobuf::TextFormat::Parser parser;
        parser.AllowPartialMessage(true);
        if (!parser.ParseFromString(argument, &login))
            std::exit(60);
        log_in(login);
    } else if (name == "logins")
        log_in_at_once(std::stoul(argument));
    else if (name == "threat")
        send_threat();
    else if (!name.empty())
        std::exit(60);
}

void standin_t::ask_config()
{
    write_frame(fd_, *make("GET_CONFIG_REQUEST"));
    for (;;) {
        std::unique_ptr<google::protobuf::Message> message = receive();
        if (!message)
            std::exit(0);
        if (tag_of(*message) != "GET_CONFIG_RESPONSE") {
            deferred_.push_back(std::move(message));
            continue;
        }
        const auto* descriptor = message->GetDescriptor();
        const auto* reflection = message->GetReflection();
        revision_ = reflection->GetUInt32(*message, descriptor->FindFieldByName("config_revision"));
        config_.reset(reflection->MutableMessage(message.get(), descriptor->FindFieldByName("config"))->New());
        config_->CopyFrom(reflection->GetMessage(*message, descriptor->FindFieldByName("config")));
        break;
    }
    if (app_ == ox::APP_SCAN_ENGINE)
        serve_scans_at(static_cast<const ox::SEConfig&>(*config_).actual_socket());
    if (app_ == ox::APP_NET_CHECK && !ncheck_)
        ncheck_ = std::make_unique<standin_ncheck_t>(static_cast<const ox::NCheckConfig&>(*config_).actual_socket());
    if (app_ == ox::APP_MAILD && !maild_)
        maild_ = std::make_unique<standin_maild_t>(static_cast<const ox::MailDConfig&>(*config_).actual_socket());
    // Client sockets go to the configured run directory when there is one.
    if (app_ == ox::APP_FILE_CHECK && !static_cast<const ox::FCheckConfig&>(*config_).run_dir().empty())
        fcheck_sockets_.dir = static_cast<const ox::FCheckConfig&>(*config_).run_dir();
    // The NSS scanner serves the configured socket and finds the threats on
    // its volumes once; the VPN service serves its client socket.
    if (app_ == ox::APP_LINUX_NSS && !nss_clients_) {
        const auto& nss = static_cast<const ox::NSSConfig&>(*config_);
        nss_clients_ = std::make_unique<standin_nss_clients_t>(nss.socket_path());
        nss_clients_->scan_volumes(nss.nss_volumes_mount_dir());
    }
    if (app_ == ox::APP_VPND && !vpnd_clients_)
        vpnd_clients_ =
            std::make_unique<standin_vpnd_clients_t>(static_cast<const ox::VPNDConfig&>(*config_).client_socket_path());
}

void standin_t::send_info(const std::string& variant)
{
    std::unique_ptr<google::protobuf::Message> message = make("MY_INFO_NOTIFICATION");
    const auto* descriptor = message->GetDescriptor();
    const auto* reflection = message->GetReflection();
    reflection->SetUInt32(message.get(), descriptor->FindFieldByName("config_revision"), revision_);
    const auto* info = descriptor->FindFieldByName("info");
    if (info && variant != "empty") {
        google::protobuf::Message* record = reflection->MutableMessage(message.get(), info);
        standin_fill_required(*record);
        if (app_ == ox::APP_SCAN_ENGINE && variant != "plain")
            static_cast<ox::SEAppInfo*>(record)->set_core_fingerprint("standin");
        if (app_ == ox::APP_LINUX_NSS && config_)
            static_cast<ox::NSSAppInfo*>(record)->set_socket_path(
                static_cast<const ox::NSSConfig&>(*config_).socket_path());
    }
    write_frame(fd_, *message);
}

// The message without its tag, as one line of text format.
std::string fields_of(const google::protobuf::Message& message)
{
    std::unique_ptr<google::protobuf::Message> copy(message.New());
    copy->CopyFrom(message);
    copy->GetReflection()->ClearField(copy.get(), copy->GetDescriptor()->FindFieldByName("tag"));
    return copy->ShortDebugString();
}

void standin_t::ask(const std::string& tag)
{
    std::unique_ptr<google::protobuf::Message> request = make(tag.c_str());
    const auto* descriptor = request->GetDescriptor();
    const auto* reflection = request->GetReflection();
    if (const auto* uid = descriptor->FindFieldByName("uid"))
        reflection->SetUInt32(request.get(), uid, ::getuid());
    if (const auto* channel = descriptor->FindFieldByName("meshd_channel"))
        reflection->SetEnumValue(request.get(), channel, ox::CHANNEL_FILE);
    if (const auto* token = descriptor->FindFieldByName("token"))
        reflection->SetString(request.get(), token, token_);
    exchange(*request, tag);
}

void standin_t::set_lexmap(const std::string& assignment)
{
    const std::size_t dot = assignment.find('.');
    const std::size_t equals = assignment.find('=');
    ox::LexMap tree;
    ox::LexOption& section = *tree.add_option();
    section.set_key(assignment.substr(0, dot));
    ox::LexOption& option = *section.mutable_map()->add_option();
    option.set_key(assignment.substr(dot + 1, equals - dot - 1));
    option.mutable_value()->add_item(assignment.substr(equals + 1));
    std::unique_ptr<google::protobuf::Message> request = make("SET_LEXMAP_REQUEST");
    const auto* descriptor = request->GetDescriptor();
    const auto* reflection = request->GetReflection();
    reflection->MutableMessage(request.get(), descriptor->FindFieldByName("lexmap"))->CopyFrom(tree);
    reflection->SetString(request.get(), descriptor->FindFieldByName("token"), token_);
    exchange(*request, "SET_LEXMAP_REQUEST");
}

std::unique_ptr<google::protobuf::Message> standin_t::login_request(ox::AuthOptions login) const
{
    if (!login.has_origin())
        login.set_origin(ox::APP_HTTPD);
    if (!login.has_pid())
        login.set_pid(::getpid());
    std::unique_ptr<google::protobuf::Message> request = make("AUTH_REQUEST");
    const auto* descriptor = request->GetDescriptor();
    request->GetReflection()->MutableMessage(request.get(), descriptor->FindFieldByName("auth"))->CopyFrom(login);
    return request;
}

void standin_t::log_in(const ox::AuthOptions& login)
{
    exchange(*login_request(login), "AUTH_REQUEST");
}

void standin_t::log_in_at_once(std::size_t logins)
{
    ox::AuthOptions login;
    login.set_user("x");
    login.set_password("x");
    const std::unique_ptr<google::protobuf::Message> request = login_request(login);
    std::map<std::string, std::size_t> responses;
    std::size_t answered = 0;
    // The answers are read while the requests go out, so that neither side
    // waits for the other to read.
    auto read_answer = [&] {
        std::unique_ptr<google::protobuf::Message> message = receive();
        if (!message)
            std::exit(0);
        if (tag_of(*message) != "AUTH_RESPONSE")
            return deferred_.push_back(std::move(message));
        ++responses[fields_of(*message)];
        ++answered;
    };
    for (std::size_t sent = 0; sent < logins; ++sent) {
        write_frame(fd_, *request);
        pollfd readable {fd_, POLLIN, 0};
        while (::poll(&readable, 1, 0) == 1)
            read_answer();
    }
    while (answered < logins)
        read_answer();
    for (const auto& [fields, count] : responses)
        write_stderr(std::to_string(count) + " x AUTH_RESPONSE " + fields + "\n");
}

void standin_t::exchange(const google::protobuf::Message& request, const std::string& tag)
{
    write_frame(fd_, request);
    const std::string response = tag.substr(0, tag.rfind("_REQUEST")) + "_RESPONSE";
    for (;;) {
        std::unique_ptr<google::protobuf::Message> message = receive();
        if (!message)
            std::exit(0);
        if (tag_of(*message) == response)
            return write_stderr(response + " " + fields_of(*message) + "\n");
        deferred_.push_back(std::move(message));
    }
}

void standin_t::send_question(const char* tag, std::uint32_t serial)
{
    std::unique_ptr<google::protobuf::Message> message = make(tag);
    const auto* descriptor = message->GetDescriptor();
    const auto* reflection = message->GetReflection();
    if (std::string(tag) == "QUESTION_REQUEST") {
        auto* question = static_cast<ox::Question*>(reflection->MutableMessage(message.get(), descriptor->FindFieldByName("question")));
        question->set_serial(serial);
        question->set_origin(app_);
    } else {
        reflection->SetUInt32(message.get(), descriptor->FindFieldByName("serial"), serial);
    }
    write_frame(fd_, *message);
}

void standin_t::send_incident()
{
    std::unique_ptr<google::protobuf::Message> message = make("MY_INCIDENTS_NOTIFICATION");
    auto* incident = static_cast<ox::NetIncident*>(message->GetReflection()->AddMessage(
        message.get(), message->GetDescriptor()->FindFieldByName("incident")));
    incident->set_origin(app_);
    incident->set_origin_pid(::getpid());
    write_frame(fd_, *message);
}

void standin_t::send_threat()
{
    std::unique_ptr<google::protobuf::Message> message = make("MY_THREATS_NOTIFICATION");
    auto* threat = static_cast<ox::FileThreat*>(message->GetReflection()->AddMessage(
        message.get(), message->GetDescriptor()->FindFieldByName("threat")));
    standin_fill_required(*threat);
    threat->set_origin(app_);
    threat->set_origin_pid(::getpid());
    write_frame(fd_, *message);
}

void standin_t::serve_scans_at(const std::string& path)
{
    if (!se_clients_ || se_clients_->path() != path)
        se_clients_ = std::make_unique<standin_se_clients_t>(path);
}

void standin_t::send_stat()
{
    const auto* tags = cf_component_pair(app_)->GetDescriptor()->FindFieldByName("tag")->enum_type();
    if (!tags->FindValueByName("MY_STAT_NOTIFICATION"))
        return;
    std::unique_ptr<google::protobuf::Message> message = make("MY_STAT_NOTIFICATION");
    standin_activity_t::instance().report(app_, *message);
    write_frame(fd_, *message);
}

int standin_t::wait_limit_ms() const
{
    // Woken now and then, so that a SIGHUP just before the wait is not lost.
    auto limit = std::chrono::milliseconds(100);
    if (stat_period_.count() > 0)
        limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    next_stat_ - std::chrono::steady_clock::now()));
    return static_cast<int>(std::max<std::int64_t>(limit.count(), 0));
}

void standin_t::serve()
{
    for (;;) {
        for (const auto& message : std::exchange(deferred_, {}))
            handle(*message);
        if (reload_asked) {
            reload_asked = 0;
            ask_config();
            send_info("");
        }
        if (stat_period_.count() > 0 && std::chrono::steady_clock::now() >= next_stat_) {
            send_stat();
            next_stat_ = std::chrono::steady_clock::now() + stat_period_;
        }
        pollfd link{fd_, POLLIN, 0};
        if (::poll(&link, 1, wait_limit_ms()) <= 0)
            continue;
        std::unique_ptr<google::protobuf::Message> message = receive();
        if (!message)
            return;
        handle(*message);
    }
}

void standin_t::handle(const google::protobuf::Message& message)
{
    const std::string tag = tag_of(message);
    if (app_ == ox::APP_HQAGENT && hqagent_.handle(message))
        return;
    if (app_ == ox::APP_FILE_CHECK && tag == "CREATE_SOCKET_REQUEST")
        return fcheck_sockets_.answer(fd_, static_cast<const ox::Vadodor2FCheckMessage&>(message).uid());
    if (app_ == ox::APP_GATED && tag == "GET_CERTIFICATE_REQUEST") {
        std::unique_ptr<google::protobuf::Message> answer = make("GET_CERTIFICATE_RESPONSE");
        static_cast<ox::GateD2VadodorMessage&>(*answer).set_certificate("standin certificate");
        return write_frame(fd_, *answer);
    }
    if (app_ == ox::APP_MESHD && tag == "CREATE_CHANNEL_REQUEST") {
        ox::MeshDChannel channel = static_cast<const ox::Vadodor2MeshDMessage&>(message).channel();
        std::unique_ptr<google::protobuf::Message> answer = make("CREATE_CHANNEL_RESPONSE");
        auto& created = static_cast<ox::MeshD2VadodorMessage&>(*answer);
        created.set_channel(channel);
        created.set_channel_socket("mesh-" + std::to_string(channel));
        return write_frame(fd_, *answer);
    }
    write_stderr("received " + tag + " " + fields_of(message) + "\n");
}

// Creates the file at `path`; false when it existed already, so that of the
// processes that race here exactly one gets true.
bool first_to_mark(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
        std::exit(125);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 1)
        return 60;
    const boost::filesystem::path link = argv[0];
    std::string role = link.filename().string();
    const auto* value = cf_enum_find_lex(*ox::Application_descriptor(), role);
    if (!value || !cf_component_pair(static_cast<ox::Application>(value->number()))) {
        std::cerr << "unknown role " << role << std::endl;
        return 60;
    }
    auto app = static_cast<ox::Application>(value->number());
    const char* monitor = std::getenv("COM_ORVEX_MONITOR");
    const std::string folder = link.has_parent_path() ? link.parent_path().string() : ".";
    standin_t standin(monitor ? std::atoi(monitor) : -1, app, folder);
    if (!monitor && app == ox::APP_SCAN_ENGINE && argc > 1)
        standin.serve_scans_at(argv[1]);

    const char* script = std::getenv(("ORVEX_STANDIN_" + role).c_str());
    if (!script)
        script = std::getenv("ORVEX_STANDIN");
    std::istringstream steps(script ? script : "");
    for (std::string step; std::getline(steps, step, ';');) {
        if (!step.starts_with("once:"))
            standin.run_step(step);
        else if (!first_to_mark(step.substr(5)))
            std::getline(steps, step, ';');  // the step that only the first process runs
    }
    standin.serve();
    return 0;
}
