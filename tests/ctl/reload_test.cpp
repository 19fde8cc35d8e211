// orvex-ctl reload: SIGHUP goes to the daemon that the admin socket's
// application info names, and only when that pid is the socket's peer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "info_fixture.h"
#include "tool_process.h"

namespace {

using testing::HasSubstr;

// Counts the SIGHUPs this test process receives. It is atomic because the handler increments it
// outside the normal flow.
std::atomic<int> hangups{0};

class reload_command : public info_fixture {
protected:
    // The handler keeps SIGHUP's default action from ending the test process. The old action is
    // saved in previous_ so TearDown can restore it.
    void SetUp() override
    {
        info_fixture::SetUp();
        hangups = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { ++hangups; };
        ::sigaction(SIGHUP, &action, &previous_);
    }
    void TearDown() override
    {
        ::sigaction(SIGHUP, &previous_, nullptr);
        info_fixture::TearDown();
    }

    // The daemon played by this process names `pid` as its own.
    void daemon_pid(int pid, ox::Application app = ox::APP_VADODOR)
    {
        // The reply lists APP_FILE_CHECK with pid 2 and `app` with `pid`. The tool takes the
        // daemon's pid from the APP_VADODOR entry.
        daemon_->admin_replies[ox::Admin2VadodorMessage::SUBSCRIBE_TO_APPINFO] = {
            appinfo_notification<ox::Vadodor2AdminMessage>({entry(ox::APP_FILE_CHECK, 2), entry(app, pid)})};
    }

    struct sigaction previous_ {};
};

TEST_F(reload_command, sends_sighup_to_the_daemon_and_prints_nothing)
{
    daemon_pid(::getpid());
    tool_result_t result = run_tool({"reload"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // wait_until is used because the signal may be handled only after run_tool returns.
    EXPECT_TRUE(wait_until([] { return hangups == 1; }));

    result = run_tool({"reload", "-d"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Debug: SIGHUP sent to " + std::to_string(::getpid()) + "\n"));
    EXPECT_TRUE(wait_until([] { return hangups == 2; }));
}

TEST_F(reload_command, never_signals_a_pid_that_is_not_the_daemons)
{
    // The child pauses forever. A SIGHUP would either kill it or, through the handler the fork
    // copied, end pause and so reach _exit.
    pid_t bystander = ::fork();
    if (bystander == 0) {
        ::pause();
        ::_exit(0);
    }
    // None of these pids is the peer of the admin socket. To kill, 0 and -1 would address process
    // groups or every process.
    for (int pid : {1, 0, -1, int(bystander)}) {
        daemon_pid(pid);
        tool_result_t result = run_tool({"reload"}, env());
        EXPECT_EQ(result.status, 125) << pid;
        EXPECT_THAT(result.err, HasSubstr("Error: Unexpected APPINFO: VadodoR pid " + std::to_string(pid) +
                                          " is not the pid of the admin socket's peer"));
    }
    int status = 0;
    // A result of 0 means the child is still running, so no signal reached it.
    EXPECT_EQ(::waitpid(bystander, &status, WNOHANG), 0) << "the bystander was signalled";
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, &status, 0);
    EXPECT_EQ(hangups, 0);
}

TEST_F(reload_command, fails_without_the_daemons_entry_or_the_admin_socket)
{
    // The reply has no APP_VADODOR entry, so the tool has no daemon pid to use.
    daemon_pid(::getpid(), ox::APP_SCAN_ENGINE);
    tool_result_t result = run_tool({"reload"}, env());
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: Unexpected APPINFO\n");

    // The admin socket is the privileged users' own.
    daemon_pid(::getpid());
    // The unprivileged user is refused on the admin socket with status 24, and no signal is sent.
    result = run_tool_as_nobody({"reload"}, env());
    EXPECT_EQ(result.status, 24) << result.err;
    EXPECT_EQ(hangups, 0);
}

} // namespace
