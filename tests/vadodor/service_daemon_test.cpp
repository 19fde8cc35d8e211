// The real orvex-vadodor end to end: a client of each socket, the stand-in as
// scan engine and file checker.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "common/lex_map.h"
#include "common/lex_value.h"
#include "daemon_test_util.h"
#include "ipc_test_client.h"
#include "supervisor_test_util.h"
#include "tests/support/socket_listens.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

template <typename Message>
Message receive(ipc_test_client_t& client)
{
    Message message;
    bool received = false;
    EXPECT_TRUE(wait_until([&] { return received = received || client.try_read(message); }));
    return message;
}

public_in request(public_in::MessageTag tag)
{
    public_in message;
    message.set_tag(tag);
    return message;
}

class service_daemon_test : public ::testing::Test {
protected:
    service_daemon_test()
    {
        for (const char* role : {"ScanEngine", "FileCheck"})
            fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        const std::string dir = dir_.path().string();
        write_text(ini_, "[Root]\nLogLevel = Debug\nDebugIpc = Yes\nPublicSocketPath = " + public_ +
                             "\nAdminSocketPath = " + admin_ + "\nTempDir = " + dir + "\nRunDir = " + dir +
                             "\nVarLibDir = " + dir + "\nCacheDir = " + dir + "\n\n[ScanEngine]\nExePath = " + dir +
                             "/ScanEngine\n\n[FileCheck]\nExePath = " + dir + "/FileCheck\n");
        // The daemon's children inherit the script.
        ::setenv("ORVEX_STANDIN", "config;info;hup-reload", 1);
    }
    ~service_daemon_test() override { ::unsetenv("ORVEX_STANDIN"); }

    temp_dir_t dir_{"vadodor-"};
    std::string ini_ = (dir_.path() / "vadodor.ini").string();
    std::string public_ = (dir_.path() / "pub").string();
    std::string admin_ = (dir_.path() / "adm").string();
};

// A peer that is not root asks for root's file checker; the exit status of the
// child is the error code of the reply.
int foreign_fcheck_request(const std::string& path)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ipc_test_client_t client(path);
        public_in ask = request(public_in::GET_FCHECK_REQUEST);
        ask.set_uid(0);
        client.send(ask);
        public_out reply = receive<public_out>(client);
        ::_exit(reply.tag() == public_out::GET_FCHECK_RESPONSE && reply.uid() == 0 ? reply.error().code() : 101);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(service_daemon_test, serves_both_sockets_and_launches_services_on_demand)
{
    daemon_run_t run({"-c", ini_});
    ASSERT_TRUE(wait_until([&] { return socket_listens(public_) && socket_listens(admin_); })) << run.err();

    // Two clients ask for the scan engine at once: one engine, two answers.
    ipc_test_client_t first(public_), second(public_);
    first.send(request(public_in::GET_SE_REQUEST));
    second.send(request(public_in::GET_SE_REQUEST));
    for (ipc_test_client_t* client : {&first, &second}) {
        public_out reply = receive<public_out>(*client);
        EXPECT_EQ(reply.tag(), public_out::GET_SE_RESPONSE);
        EXPECT_FALSE(reply.has_error());
        EXPECT_EQ(reply.socket_path(), (dir_.path() / ".orvex.se").string());
    }

    public_in fcheck = request(public_in::GET_FCHECK_REQUEST);
    fcheck.set_uid(::getuid());
    first.send(fcheck);
    public_out socket = receive<public_out>(first);
    EXPECT_EQ(socket.tag(), public_out::GET_FCHECK_RESPONSE);
    EXPECT_EQ(socket.uid(), ::getuid());
    EXPECT_TRUE(fs::is_socket(socket.socket_path())) << socket.socket_path();
    EXPECT_EQ(foreign_fcheck_request(public_), ox::EC_PERMISSION_DENIED);

    // An administrator's change reloads the engine; it is handed out again
    // once it reports the new revision.
    cf_lex_map_t tree;
    tree.get("ScanEngine").make_map().get("IdleTimeLimit").make_list() = {"10m"};
    ox::Admin2VadodorMessage change;
    change.set_tag(ox::Admin2VadodorMessage::SET_LEXMAP_REQUEST);
    tree.to_proto(change.mutable_lexmap());
    ipc_test_client_t admin(admin_);
    admin.send(change);
    auto changed = receive<ox::Vadodor2AdminMessage>(admin);
    EXPECT_EQ(changed.tag(), ox::Vadodor2AdminMessage::SET_LEXMAP_RESPONSE);
    EXPECT_FALSE(changed.has_error());
    second.send(request(public_in::GET_SE_REQUEST));
    EXPECT_FALSE(receive<public_out>(second).has_error());

    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.status(), 0);
    std::string log = run.err();
    for (const char* line : {"Notice: VadodoR 11.0.11.1903272330", "Supervisor: using runlist ()",
                             ": --> GET_MY_CONFIG_REQUEST", ": <-- GET_MY_CONFIG_RESPONSE", ": SIGHUP sent",
                             "Supervisor: config changed for (ScanEngine)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Monitor: Launch ScanEngine"), log.rfind("Monitor: Launch ScanEngine")) << log;
}

// A run that the test leaves to its end stops the daemon by SIGTERM: the
// daemon stops its components, and none of them is left once the run is gone.
TEST_F(service_daemon_test, a_run_left_to_its_end_leaves_no_component_running)
{
    // The scratch directory in the script marks this test's components.
    const std::string script = "config;info;say:" + dir_.path().string();
    ::setenv("ORVEX_STANDIN", script.c_str(), 1);
    {
        daemon_run_t run({"-c", ini_});
        ASSERT_TRUE(wait_until([&] { return socket_listens(public_); })) << run.err();
        ipc_test_client_t client(public_);
        client.send(request(public_in::GET_SE_REQUEST));
        EXPECT_FALSE(receive<public_out>(client).has_error()) << run.err();
        // The daemon inherited the script as well as its component.
        ASSERT_THAT(processes_with_environment("ORVEX_STANDIN=" + script),
                    testing::Contains(testing::HasSubstr("ScanEngine")));
    }
    EXPECT_THAT(processes_with_environment("ORVEX_STANDIN=" + script), testing::IsEmpty());
}

} // namespace
