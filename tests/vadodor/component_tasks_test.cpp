// Every component's task against the stand-in playing that component: the
// requests each component sends for other services, for tokens and the
// notices it reports are answered, its questions reach the clients, and
// the agents that relay the daemon's state receive it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/enum_lex.h"
#include "common/hex_encode.h"
#include "incident.pb.h"
#include "ipc_test_client.h"
#include "supervisor_test_util.h"
#include "threat.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_set.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/monitor.h"
#include "vadodor/question_hub.h"
#include "vadodor/stat_hub.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/switch_cmd.h"
#include "vadodor/config/journal.h"
#include "vadodor/task.h"
#include "vadodor/threats_hub.h"
#include "vadodor/token_store.h"
#include "vadodor_public_ipc.pb.h"

namespace {

using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

// Sets the stand-in's scripts for the test and takes them away after it.
class scripts_t {
public:
    // Records the name so the destructor can unset it. The third argument 1 makes setenv overwrite
    // a value left by an earlier set of the same name.
    void set(const std::string& name, const std::string& script)
    {
        ::setenv(name.c_str(), script.c_str(), 1);
        names_.push_back(name);
    }
    // The script of one role.
    void set(ox::Application app, const std::string& script) { set("ORVEX_STANDIN_" + cf_enum_lex(app), script); }
    // Unsets every name this test set, so no script reaches the children of the next test.
    ~scripts_t()
    {
        for (const std::string& name : names_)
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::string> names_;
};

// Adds helpers over the supervisor fixture's daemon. Components are started with ensure_running or
// on demand, and their processes run the executable given by standin(app), driven by the script
// variables set through scripts_. Results are observed through what each process writes to the log
// under its pid.
class component_tasks_test : public supervisor_fixture_t {
protected:
    // A section with the stand-in as the executable of each component.
    std::string sections(const std::vector<ox::Application>& apps)
    {
        // Appends one section per application, each with only an ExePath line pointing at
        // standin(app). The whole text is handed to start_daemon.
        std::string text;
        for (ox::Application app : apps)
            text += "\n[" + cf_ini_section_for_app(app) + "]\nExePath = " + standin(app) + "\n";
        return text;
    }

    cf_monitor_t& monitor() { return inventory_->monitor(); }

    // The pid of the component's running process, 0 when none runs.
    int pid_of(ox::Application app)
    {
        // alive_task yields a pointer-like task that is empty when no process of that application
        // runs.
        auto task = monitor().alive_task(app);
        return task ? task->pid() : 0;
    }

    // True once the component's process has written `text` to its standard error.
    bool said(ox::Application app, const std::string& text)
    {
        // A component's standard-error lines appear in the log after "-<pid>: ". With no running
        // process the pid is 0 and nothing is searched, and after a restart only the new process's
        // lines match.
        int pid = pid_of(app);
        return pid && log_->contains("-" + std::to_string(pid) + ": " + text);
    }

    // Runs the event loop until `client` has a whole message in `into`.
    template <typename Message>
    bool receive(ipc_test_client_t& client, Message& into)
    {
        bool received = false;
        // Like the other suite's helper, except that a timeout comes back as false for the caller
        // to assert on.
        return run_until([&] { return received = received || client.try_read(into); });
    }

    // Names the public socket under the fixture directory, which is the path the clients in these
    // tests connect to.
    std::string public_socket() const { return (dir_.path() / "public.sock").string(); }

    // Destroyed with the fixture, so each test's script variables are removed when it ends.
    scripts_t scripts_;
};

// Builds a message that carries only its tag; callers add the fields they need.
public_in request(public_in::MessageTag tag)
{
    public_in message;
    message.set_tag(tag);
    return message;
}

// Each component asks for what its task answers; every request gets its
// response, no component is cut off for an unexpected message, and the
// services they ask for are started on demand.
TEST_F(component_tasks_test, every_component_request_is_answered)
{
    // The file-check replies are expected to carry this test's own uid.
    const std::string uid = std::to_string(::getuid());
    // `asks` is appended to "config;info;" to form the script, one step per semicolon. `answers`
    // are substrings the component must log after receiving each reply.
    struct row_t {
        ox::Application app;
        std::string asks;
        std::vector<std::string> answers;
    };
    // The CHECK_TOKEN steps send the token "standin", which this test never grants, so the reply
    // carries an error. The mesh daemon's reply names the file channel together with its socket.
    const std::vector<row_t> rows = {
        {ox::APP_LINUX_WARDEN, "ask:GET_FCHECK_REQUEST",
         {"GET_FCHECK_RESPONSE uid: " + uid + " socket_path: \""}},
        {ox::APP_FILE_CHECK, "ask:GET_MESHD_REQUEST;ask:CHECK_TOKEN_REQUEST",
         {"GET_MESHD_RESPONSE socket_path: \"mesh-2\" meshd_channel: CHANNEL_FILE",
          "CHECK_TOKEN_RESPONSE token: \"standin\" error { code: EC_INVALID_TOKEN"}},
        {ox::APP_MESHD, "ask:GET_SE_REQUEST", {"GET_SE_RESPONSE socket_path: \"" + se_socket() + "\""}},
        {ox::APP_NET_CHECK, "ask:GET_SE_REQUEST", {"GET_SE_RESPONSE socket_path: \"" + se_socket() + "\""}},
        {ox::APP_MAILD, "ask:GET_NCHECK_REQUEST;ask:GET_LOOKUPD_REQUEST;ask:GET_ANTISPAM_REQUEST;incident",
         {"GET_NCHECK_RESPONSE socket_path: \"", "GET_LOOKUPD_RESPONSE socket_path: \"",
          "GET_ANTISPAM_RESPONSE socket_path: \""}},
        {ox::APP_GATED,
         "ask:GET_NCHECK_REQUEST;ask:GET_MAILD_REQUEST;ask:GET_CLOUDD_REQUEST;ask:GET_LOOKUPD_REQUEST;incident",
         {"GET_NCHECK_RESPONSE socket_path: \"", "GET_MAILD_RESPONSE socket_path: \"",
          "GET_CLOUDD_RESPONSE socket_path: \"", "GET_LOOKUPD_RESPONSE socket_path: \""}},
        {ox::APP_ICAPD, "ask:GET_NCHECK_REQUEST;ask:GET_CLOUDD_REQUEST;ask:GET_LOOKUPD_REQUEST;incident",
         {"GET_NCHECK_RESPONSE socket_path: \"", "GET_CLOUDD_RESPONSE socket_path: \"",
          "GET_LOOKUPD_RESPONSE socket_path: \""}},
        {ox::APP_CLAMD, "ask:GET_FCHECK_REQUEST;ask:GET_NCHECK_REQUEST;ask:GET_MY_TOKEN_REQUEST",
         {"GET_FCHECK_RESPONSE uid: " + uid + " socket_path: \"", "GET_NCHECK_RESPONSE socket_path: \"",
          "GET_MY_TOKEN_RESPONSE token: \""}},
        {ox::APP_SMB_WARDEN, "ask:GET_FCHECK_REQUEST;ask:GET_MY_TOKEN_REQUEST",
         {"GET_FCHECK_RESPONSE socket_path: \"", "GET_MY_TOKEN_RESPONSE token: \""}},
        {ox::APP_LINUX_FIREWALL, "ask:GET_GATED_REQUEST;incident", {"GET_GATED_RESPONSE socket_path: \""}},
        {ox::APP_LINUX_NSS, "ask:GET_SE_REQUEST;ask:CHECK_TOKEN_REQUEST",
         {"GET_SE_RESPONSE socket_path: \"", "CHECK_TOKEN_RESPONSE token: \"standin\" error"}},
        {ox::APP_HTTPD,
         "ask:GET_NCHECK_REQUEST;ask:GET_FCHECK_REQUEST;ask:GET_CLOUDD_REQUEST;ask:GET_LEXMAP_REQUEST;"
         "ask:AUTH_REQUEST;ask:REVOKE_TOKEN_REQUEST;ask:STOP_UPDATE_REQUEST",
         {"GET_NCHECK_RESPONSE socket_path: \"", "GET_FCHECK_RESPONSE socket_path: \"",
          "GET_CLOUDD_RESPONSE socket_path: \"", "GET_LEXMAP_RESPONSE", "AUTH_RESPONSE error { code: EC_INVALID_ARGUMENT",
          "REVOKE_TOKEN_RESPONSE", "STOP_UPDATE_RESPONSE error { code: "}},
        {ox::APP_HQAGENT, "ask:GET_FCHECK_REQUEST", {"GET_FCHECK_RESPONSE uid: " + uid + " socket_path: \""}},
    };
    // Lookupd, antispam and cloudd are asked for but have no row of their own, so they get
    // sections here for the daemon to start them on demand. APP_FILE_CHECK gets no section in this
    // list.
    std::vector<ox::Application> apps = {ox::APP_LOOKUPD, ox::APP_ANTISPAM, ox::APP_CLOUDD};
    for (const row_t& row : rows)
        if (row.app != ox::APP_FILE_CHECK)
            apps.push_back(row.app);
    start_daemon(sections(apps));
    // The daemon is already running, but components are only spawned by ensure_running or on
    // demand below, so the variables are in place before any of them starts.
    scripts_.set("ORVEX_STANDIN", "config;info");
    for (const row_t& row : rows)
        scripts_.set(row.app, "config;info;" + row.asks);

    // Only the rows are started here; each service they ask for is started by the daemon when the
    // request arrives.
    for (const row_t& row : rows)
        monitor().ensure_running(row.app);
    // Waits for each expected line separately, so a failure names the component and the missing
    // reply.
    for (const row_t& row : rows)
        for (const std::string& answer : row.answers)
            EXPECT_TRUE(run_until([&] { return said(row.app, answer); })) << cf_enum_lex(row.app) << ": " << answer;

    // No component may be sent a message it did not expect, and no line may have the "-<pid>: IPC:
    // " form that IPC errors take.
    EXPECT_FALSE(log_->contains("Unexpected IPC message"));
    EXPECT_FALSE(log_->contains(": IPC: "));
    // Every row's process is still running afterwards, so none was cut off.
    for (const row_t& row : rows)
        EXPECT_TRUE(monitor().alive_task(row.app)) << cf_enum_lex(row.app);
}

// A public client asks for each service's socket: the service is started on
// demand and the reply carries its configured socket; the mesh daemon's reply
// names the channel asked for, and the gateway's certificate comes from the
// gateway itself.
TEST_F(component_tasks_test, public_client_reaches_every_service)
{
    start_daemon(sections({ox::APP_NET_CHECK, ox::APP_GATED, ox::APP_MAILD, ox::APP_CLOUDD, ox::APP_LOOKUPD,
                           ox::APP_VPND, ox::APP_MESHD, ox::APP_ANTISPAM}));
    scripts_.set("ORVEX_STANDIN", "config;info");
    // Each expected socket path is the fixture directory plus ".orvex." and a short service name;
    // e.g. net check is <dir>/.orvex.ncheck.
    const std::string run = dir_.path().string();
    const std::pair<public_in::MessageTag, std::string> services[] = {
        {public_in::GET_NCHECK_REQUEST, run + "/.orvex.ncheck"},  {public_in::GET_GATED_REQUEST, run + "/.orvex.gated"},
        {public_in::GET_MAILD_REQUEST, run + "/.orvex.maild"},    {public_in::GET_CLOUDD_REQUEST, run + "/.orvex.cloudd"},
        {public_in::GET_LOOKUPD_REQUEST, run + "/.orvex.lookupd"}, {public_in::GET_VPND_REQUEST, run + "/.orvex.vpnd"},
        {public_in::GET_ANTISPAM_REQUEST, run + "/.orvex.ase"},
    };
    ipc_test_client_t client(public_socket());
    // Sends each request on one connection and waits for its reply before sending the next, so
    // replies are matched in order.
    for (const auto& [tag, path] : services) {
        SCOPED_TRACE(public_in::MessageTag_Name(tag));
        client.send(request(tag));
        public_out reply;
        ASSERT_TRUE(receive(client, reply));
        // Each response has its request's number.
        EXPECT_EQ(static_cast<int>(reply.tag()), static_cast<int>(tag));
        EXPECT_FALSE(reply.has_error()) << reply.error().ShortDebugString();
        EXPECT_EQ(reply.socket_path(), path);
    }

    // The mesh request needs a channel. The reply carries the socket for CHANNEL_AUTH and echoes
    // the channel back.
    public_in mesh = request(public_in::GET_MESHD_REQUEST);
    mesh.set_meshd_channel(ox::CHANNEL_AUTH);
    client.send(mesh);
    public_out mesh_reply;
    ASSERT_TRUE(receive(client, mesh_reply));
    EXPECT_EQ(mesh_reply.socket_path(), "mesh-1");
    EXPECT_EQ(mesh_reply.meshd_channel(), ox::CHANNEL_AUTH);

    // Two callers share one request to the gateway.
    client.send(request(public_in::GET_CERTIFICATE_REQUEST));
    client.send(request(public_in::GET_CERTIFICATE_REQUEST));
    // Both replies carry the certificate text the scripted gateway sends. The log shows the
    // request forwarded to the gateway.
    for (int i = 0; i < 2; ++i) {
        public_out certificate;
        ASSERT_TRUE(receive(client, certificate));
        EXPECT_EQ(certificate.tag(), public_out::GET_CERTIFICATE_RESPONSE);
        EXPECT_EQ(certificate.certificate(), "standin certificate");
    }
    EXPECT_TRUE(log_->contains("--> GET_CERTIFICATE_REQUEST"));

    // A mesh request without its channel ends the connection unanswered.
    client.send(request(public_in::GET_MESHD_REQUEST));
    // The connection is closed instead of answered, and the log names the request with a protocol
    // violation.
    EXPECT_TRUE(run_until([&] { return client.closed(); }));
    EXPECT_TRUE(log_->contains(": GET_MESHD_REQUEST: Protocol violation"));
}

// A gateway's questions reach a subscribed client under the hub's ids; the
// client's answer comes back to the gateway under its own serial, and a
// question the gateway withdraws disappears for everybody.
TEST_F(component_tasks_test, gateway_questions_reach_clients_and_answers_come_back)
{
    start_daemon(sections({ox::APP_GATED}));
    // The gateway asks two questions under its own serials 17 and 18, then withdraws 18.
    scripts_.set(ox::APP_GATED, "config;info;question:17;question:18;cancel:18");
    ipc_test_client_t client(public_socket());
    // Subscribing before the gateway starts yields an empty snapshot, so the notifications that
    // follow come from the script alone.
    client.send(request(public_in::SUBSCRIBE_TO_QUESTION));
    public_out snapshot;
    ASSERT_TRUE(receive(client, snapshot));
    EXPECT_EQ(snapshot.question_size(), 0);

    monitor().ensure_running(ox::APP_GATED);
    // Three notifications arrive in the script's order: the question 17, the question 18, and the
    // withdrawal of 18.
    public_out asked, second, withdrawn;
    ASSERT_TRUE(receive(client, asked));
    ASSERT_TRUE(receive(client, second));
    ASSERT_TRUE(receive(client, withdrawn));
    ASSERT_EQ(asked.question_size(), 1);
    EXPECT_EQ(asked.question(0).origin(), ox::APP_GATED);
    // The hub's id is read from the notification rather than assumed, since the hub numbers
    // questions itself; the withdrawal carries the hub's id of the second question.
    const std::uint32_t id = asked.question(0).serial();
    ASSERT_EQ(withdrawn.question_cancel_size(), 1);
    EXPECT_EQ(withdrawn.question_cancel(0).serial(), second.question(0).serial());
    std::vector<std::uint32_t> pending;
    // After the withdrawal only the first question is pending.
    inventory_->question_hub().for_each([&](const ox::Question& question) { pending.push_back(question.serial()); });
    EXPECT_EQ(pending, std::vector<std::uint32_t>{id});

    // Answering needs a token on the public socket.
    public_in answer = request(public_in::ANSWER_TO_QUESTION_REQUEST);
    answer.mutable_answer()->set_serial(id);
    answer.mutable_answer()->set_origin(ox::APP_LINUX_GUI);
    // Without a token the public socket refuses the answer with EC_PERMISSION_DENIED, and the
    // question stays pending.
    client.send(answer);
    public_out refused;
    ASSERT_TRUE(receive(client, refused));
    EXPECT_EQ(refused.error().code(), ox::EC_PERMISSION_DENIED);

    // With a token granted to the GUI under this test's pid, the answer is taken.
    answer.set_token(inventory_->token_store().grant_component_token(ox::APP_LINUX_GUI, ::getpid()));
    client.send(answer);
    // An answered question is withdrawn from every subscriber, and that cancel arrives before the
    // ANSWER_TO_QUESTION_RESPONSE.
    public_out cancelled, answered;
    ASSERT_TRUE(receive(client, cancelled));
    ASSERT_TRUE(receive(client, answered));
    EXPECT_EQ(cancelled.question_cancel(0).serial(), id);
    EXPECT_EQ(answered.tag(), public_out::ANSWER_TO_QUESTION_RESPONSE);
    EXPECT_FALSE(answered.has_error());
    // The gateway gets the answer back under its own serial 17, not the hub's id, with the
    // answering client's origin.
    EXPECT_TRUE(run_until([&] { return said(ox::APP_GATED, "received QUESTION_RESPONSE answer { serial: 17 origin: APP_LINUX_GUI"); }));
}

// A component that asks the same question twice is cut off, and the
// questions of a task that goes are withdrawn with it.
TEST_F(component_tasks_test, a_repeated_question_stops_the_component_and_withdraws_its_questions)
{
    start_daemon(sections({ox::APP_GATED}));
    // The same serial 5 twice is what cuts the component off.
    scripts_.set(ox::APP_GATED, "config;info;question:5;question:5");
    std::size_t cancelled = 0;
    // Counts every cancel the hub emits while the connection object lives.
    boost::signals2::scoped_connection counting =
        inventory_->question_hub().question_cancel.connect([&](const ox::Question&) { ++cancelled; });
    monitor().ensure_running(ox::APP_GATED);
    // The pid is read right after the start, because the log line to wait for carries it.
    int pid = pid_of(ox::APP_GATED);
    EXPECT_TRUE(run_until([&] { return log_->contains("-" + std::to_string(pid) + ": IPC: QUESTION_REQUEST: Protocol violation"); }));
    // The one question that was taken is withdrawn when the task goes, giving exactly one cancel.
    EXPECT_TRUE(run_until([&] { return cancelled == 1; }));
    std::size_t pending = 0;
    inventory_->question_hub().for_each([&](const ox::Question&) { ++pending; });
    EXPECT_EQ(pending, 0u);
}

// The SNMP agent receives, from its configuration request on, everything the
// daemon publishes: infos, threats and their withdrawal, statistics, incidents.
TEST_F(component_tasks_test, snmp_agent_receives_what_the_daemon_publishes)
{
    start_daemon(sections({ox::APP_SNMPD}));
    scripts_.set(ox::APP_SNMPD, "config;info");
    monitor().ensure_running(ox::APP_SNMPD);
    // Waiting until the agent has received its own appinfo ensures it is connected and listening
    // before anything below is published.
    ASSERT_TRUE(run_until([&] { return said(ox::APP_SNMPD, "received APPINFO_NOTIFICATION appinfo { app: APP_SNMPD"); }));

    google::protobuf::RepeatedPtrField<ox::FileThreat> threats;
    ox::FileThreat& threat = *threats.Add();
    threat.set_threat_id(1);
    threat.set_detection_time(2);
    threat.mutable_report()->set_object("/tmp/eicar.com");
    threat.mutable_stat()->set_dev(3);
    threat.mutable_stat()->set_ino(4);
    threat.set_origin(ox::APP_FILE_CHECK);
    threat.set_origin_pid(42);
    // Publishing the threat list and then removing its emitter produces two threat notifications:
    // the list, then a removed_emitter entry.
    inventory_->threats_hub().publish(ox::APP_FILE_CHECK, threats);
    inventory_->threats_hub().remove_emitter(ox::APP_FILE_CHECK);
    google::protobuf::RepeatedPtrField<ox::NetIncident> incidents;
    ox::NetIncident& incident = *incidents.Add();
    incident.set_origin(ox::APP_GATED);
    incident.set_origin_pid(42);
    inventory_->incidents_hub().publish(incidents);
    ox::AppStat stat;
    stat.set_app(ox::APP_GATED);
    stat.set_pid(42);
    inventory_->stat_hub().publish(stat);

    // Each notice is waited for on its own, since the hubs deliver independently.
    for (const char* notice : {"received THREATS_NOTIFICATION threat {", "received THREATS_NOTIFICATION removed_emitter: APP_FILE_CHECK",
                               "received INCIDENTS_NOTIFICATION incident { origin: APP_GATED origin_pid: 42",
                               "received STAT_NOTIFICATION stat { app: APP_GATED pid: 42",
                               // The daemon's own load averages, once a second.
                               "received STAT_NOTIFICATION stat { [ox.root_stat]"})
        EXPECT_TRUE(run_until([&] { return said(ox::APP_SNMPD, notice); })) << notice;
}

} // namespace

namespace {

// The switches of the file guard and the gateway: refused while the component
// is not installed (10), switching off only with a token (24), the gateway
// left alone while its divert is manual (69); a switch changes that one option
// and keeps the rest of the section as the administrator wrote it.
// Leaves a socket file at `path`, as a service that dies leaves its own.
void leave_socket_file(const std::string& path)
{
    // An existing file is left alone, so a socket the service made itself is not replaced.
    if (std::filesystem::exists(path))
        return;
    // Binding creates the socket's file, which stays on disk after the descriptor is closed, as a
    // dead service's would.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies at most sun_path's size minus one bytes. The zero-initialized address keeps the path
    // terminated, and a longer path is cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

TEST_F(component_tasks_test, the_socket_files_of_a_service_go_with_its_process_and_at_shutdown)
{
    const std::string run = dir_.path().string();
    scripts_.set("ORVEX_STANDIN", "config;info");
    // MailD has a second socket, the MilterSocket, so its request below expects two files.
    start_daemon(sections({ox::APP_NET_CHECK, ox::APP_GATED, ox::APP_LOOKUPD}) + "\n[MailD]\nExePath = "
                 + standin(ox::APP_MAILD) + "\nMilterSocket = " + run + "/milter.sock\n");
    const std::pair<public_in::MessageTag, std::vector<std::string>> services[] = {
        {public_in::GET_NCHECK_REQUEST, {run + "/.orvex.ncheck"}},
        {public_in::GET_GATED_REQUEST, {run + "/.orvex.gated"}},
        {public_in::GET_LOOKUPD_REQUEST, {run + "/.orvex.lookupd"}},
        {public_in::GET_MAILD_REQUEST, {run + "/.orvex.maild", run + "/milter.sock"}},
    };
    const ox::Application apps[] = {ox::APP_NET_CHECK, ox::APP_GATED, ox::APP_LOOKUPD, ox::APP_MAILD};
    // Each service runs and has taken its configuration; its files are there.
    auto start_services = [&] {
        ipc_test_client_t client(public_socket());
        for (const auto& [tag, paths] : services) {
            client.send(request(tag));
            public_out reply;
            ASSERT_TRUE(receive(client, reply));
            ASSERT_FALSE(reply.has_error()) << reply.ShortDebugString();
            for (const std::string& path : paths)
                leave_socket_file(path);
        }
    };

    // symlink_status also counts a dangling symlink as present, so a file only counts as gone when
    // nothing at all remains at the path.
    auto expect_gone = [&] {
        for (const auto& [tag, paths] : services)
            for (const std::string& path : paths)
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    };

    start_services();
    std::set<ox::Application> ended;
    // Records every application reported terminated while the scoped connection lives.
    boost::signals2::scoped_connection ends = cf_appinfo_hub_t::report_terminated.connect(
        [&](ox::Application app, int, ox::ErrorCode) { ended.insert(app); });
    for (ox::Application app : apps)
        monitor().terminate(app);
    // Only once all four are reported ended are their files checked.
    EXPECT_TRUE(run_until([&] { return ended.size() == std::size(apps); }));
    expect_gone();

    start_services();
    // Destroying the inventory shuts the daemon down, and the files of the services it restarted
    // must go with it.
    inventory_.reset();
    expect_gone();
}

TEST_F(component_tasks_test, the_web_console_changes_the_configuration_only_with_a_live_token)
{
    start_daemon(sections({ox::APP_HTTPD}));
    cf_token_store_t& tokens = inventory_->token_store();
    // The revoked token is used for the first change and the live one for the second. Both are
    // hex-encoded into the script.
    const std::string revoked = tokens.grant_component_token(ox::APP_HTTPD, 1);
    cf_token_store_t::revoke_token(revoked);
    const std::string live = tokens.grant_component_token(ox::APP_HTTPD, 1);
    scripts_.set(ox::APP_HTTPD, "config;info;token:" + hex_encode(revoked) + ";set-lexmap:ScanEngine.MaxForks=3;token:"
                                    + hex_encode(live) + ";set-lexmap:ScanEngine.MaxForksPerFile=2");
    monitor().ensure_running(ox::APP_HTTPD);
    // The revoked token's change is denied, while the live token's change comes back with setres.
    EXPECT_TRUE(run_until([&] { return said(ox::APP_HTTPD, "SET_LEXMAP_RESPONSE error { code: EC_PERMISSION_DENIED"); }));
    EXPECT_TRUE(run_until([&] { return said(ox::APP_HTTPD, "SET_LEXMAP_RESPONSE setres {"); }));
    const std::string ini = read_file(ini_path());
    // Searching for "MaxForks = 3" cannot match the "MaxForksPerFile = 2" line, so the two checks
    // stay apart.
    EXPECT_EQ(ini.find("MaxForks = 3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MaxForksPerFile = 2"), std::string::npos) << ini;
}

TEST_F(component_tasks_test, the_file_checker_s_threats_reach_subscribers_until_its_process_ends)
{
    // No sections are passed, yet the file checker is started below from what start_daemon sets
    // up.
    start_daemon();
    ipc_test_client_t subscriber(public_socket());
    // Subscribing before the process starts means its first threat list is heard.
    subscriber.send(request(public_in::SUBSCRIBE_TO_THREATS));
    scripts_.set(ox::APP_FILE_CHECK, "config;info;threat");
    monitor().ensure_running(ox::APP_FILE_CHECK);
    public_out heard;
    ASSERT_TRUE(receive(subscriber, heard));
    EXPECT_EQ(heard.tag(), public_out::THREATS_NOTIFICATION);
    ASSERT_EQ(heard.threat_size(), 1);
    EXPECT_EQ(heard.threat(0).origin(), ox::APP_FILE_CHECK);
    const int pid = pid_of(ox::APP_FILE_CHECK);
    // The daemon stamps each threat with the process's own pid.
    EXPECT_EQ(heard.threat(0).origin_pid(), pid);

    // A process killed this way never withdraws its threats itself. The daemon sends the removal
    // on its own when the process ends.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    public_out gone;
    ASSERT_TRUE(receive(subscriber, gone));
    EXPECT_EQ(gone.tag(), public_out::THREATS_NOTIFICATION);
    EXPECT_EQ(gone.threat_size(), 0);
    ASSERT_EQ(gone.removed_emitter_size(), 1);
    EXPECT_EQ(gone.removed_emitter(0), ox::APP_FILE_CHECK);
}

TEST_F(component_tasks_test, guard_and_gate_switches)
{
    start_daemon();
    scripts_.set("ORVEX_STANDIN", "config;info");
    ipc_test_client_t client(public_socket());
    // This token, granted to the command-line tool under this test's pid, is what the stop
    // switches need.
    const std::string token = inventory_->token_store().grant_component_token(ox::APP_COMMAND_LINE_TOOL, ::getpid());
    // Sends one switch request and returns its error code, checking that the reply has the
    // request's tag number.
    auto code_of = [&](public_in::MessageTag tag, bool with_token) {
        public_in ask = request(tag);
        if (with_token)
            ask.set_token(token);
        client.send(ask);
        public_out reply;
        EXPECT_TRUE(receive(client, reply));
        EXPECT_EQ(static_cast<int>(reply.tag()), static_cast<int>(tag));
        return reply.error().code();
    };
    // Applies a section through the supervisor directly, without a token, and fails the test if it
    // reports errors.
    auto apply = [&](const std::string& section, const std::string& text) {
        ASSERT_FALSE(inventory_->supervisor().change_ini_section(section, text)->has_errors());
    };
    // Reads the configuration held in the store, which is where the switches write.
    auto master = [&](ox::Application app) { return cf_master_app_config(store(), app); };

    // The warden has no section yet, so starting it is refused as not installed.
    EXPECT_EQ(code_of(public_in::START_WARDEN_REQUEST, false), ox::EC_NOT_INSTALLED);
    // Once the section exists, starting succeeds and writes start = true while keeping the ExePath
    // and Mode the section gave.
    apply("LinuxWarden", "ExePath = " + standin(ox::APP_LINUX_WARDEN) + "\nMode = Auto\n");
    EXPECT_EQ(code_of(public_in::START_WARDEN_REQUEST, false), ox::EC_OK);
    const ox::LinuxWardenConfig warden = master(ox::APP_LINUX_WARDEN).GetExtension(ox::linux_warden_config);
    EXPECT_TRUE(warden.start());
    EXPECT_EQ(warden.exe_path(), standin(ox::APP_LINUX_WARDEN));
    EXPECT_TRUE(warden.has_mode());
    EXPECT_TRUE(run_until([&] { return monitor().alive_task(ox::APP_LINUX_WARDEN) != nullptr; }));
    // Starting needs no token, but stopping does; a stop with the token sets start back to false
    // and the process goes.
    EXPECT_EQ(code_of(public_in::STOP_WARDEN_REQUEST, false), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(code_of(public_in::STOP_WARDEN_REQUEST, true), ox::EC_OK);
    EXPECT_FALSE(master(ox::APP_LINUX_WARDEN).GetExtension(ox::linux_warden_config).start());
    EXPECT_TRUE(run_until([&] { return monitor().alive_task(ox::APP_LINUX_WARDEN) == nullptr; }));

    apply("LinuxFirewall", "ExePath = " + standin(ox::APP_LINUX_FIREWALL) + "\n");
    // A firewall section alone is not enough; the gate stays not installed until the GateD section
    // is applied too.
    EXPECT_EQ(code_of(public_in::START_GATE_REQUEST, false), ox::EC_NOT_INSTALLED);
    apply("GateD", "ExePath = " + standin(ox::APP_GATED) + "\n");
    EXPECT_EQ(code_of(public_in::START_GATE_REQUEST, false), ox::EC_OK);
    auto divert = [&] { return master(ox::APP_LINUX_FIREWALL).GetExtension(ox::linux_firewall_config).output_divert().type(); };
    // Starting the gate sets the firewall's output divert to AUTO, and stopping it with a token
    // sets it to OFF.
    EXPECT_EQ(divert(), ox::OutputDivert::AUTO);
    EXPECT_EQ(code_of(public_in::STOP_GATE_REQUEST, false), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(code_of(public_in::STOP_GATE_REQUEST, true), ox::EC_OK);
    EXPECT_EQ(divert(), ox::OutputDivert::OFF);

    // With the divert set to MANUAL and a port through a patch, both switches answer
    // EC_INVALID_STATE and leave the divert as it was.
    ox::AppConfig manual = master(ox::APP_LINUX_FIREWALL);
    manual.MutableExtension(ox::linux_firewall_config)->mutable_output_divert()->set_type(ox::OutputDivert::MANUAL);
    manual.MutableExtension(ox::linux_firewall_config)->mutable_output_divert()->set_port(3128);
    inventory_->supervisor().apply_config_patch(manual);
    EXPECT_EQ(code_of(public_in::START_GATE_REQUEST, false), ox::EC_INVALID_STATE);
    EXPECT_EQ(code_of(public_in::STOP_GATE_REQUEST, true), ox::EC_INVALID_STATE);
    EXPECT_EQ(divert(), ox::OutputDivert::MANUAL);
}

} // namespace
