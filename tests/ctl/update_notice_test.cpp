// The update notice of orvex-ctl on a terminal, against a daemon played by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "root_config.pb.h"
#include "standin_frame.h"
#include "standin_unix_server.h"
#include "tool_process.h"
#include "vadodor_public_ipc.pb.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// orvex-ctl with a terminal as its standard input, output and error.
struct terminal_run_t {
    // The exit code when the tool exited normally, -1 when it ended any other way, such as by a
    // signal.
    int status;
    // Everything read from the pseudo-terminal master: the tool's standard output and error
    // interleaved as a terminal would show them.
    std::string screen;
    // Wall time from just before the fork until waitpid returned.
    std::chrono::milliseconds took;
};

terminal_run_t run_on_terminal(const std::vector<std::string>& args, const std::string& public_socket)
{
    const program_command_t command = tool_command(args, {{"ORV_PUBLIC_SOCKET", public_socket}});
    auto start = std::chrono::steady_clock::now();
    int master;
    // forkpty gives the child a new pseudo-terminal as its standard streams, so the tool sees a
    // terminal, and hands the master side to the parent.
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0)
        command.exec();
    terminal_run_t run;
    char chunk[4096];
    // Reads until EOF or an error; on Linux a read on the master fails with EIO once the child's
    // side of the terminal is closed, which ends the loop.
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;)
        run.screen.append(chunk, static_cast<std::size_t>(n));
    ::close(master);
    // The child is reaped only after its output is drained, so a child blocked writing to a full
    // terminal cannot hang the wait.
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return run;
}

class update_notice_test : public testing::Test {
protected:
    void SetUp() override
    {
        daemon_ = std::make_unique<unix_server_t>(dir_ + "/public", [this](int fd) { serve(fd); });
    }
    void TearDown() override
    {
        daemon_.reset();
    }

    // Answers the configuration and update requests, unless told to stay silent.
    void serve(int fd)
    {
        // Reads frames until read_frame fails; while silent_ is set requests are still read but
        // never answered, so the tool waits for replies that do not come.
        for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
            if (silent_)
                continue;
            ox::Vadodor2PublicMessage reply;
            if (request.tag() == ox::Public2VadodorMessage::GET_CONFIG_REQUEST) {
                reply.set_tag(ox::Vadodor2PublicMessage::GET_CONFIG_RESPONSE);
                reply.mutable_config()->set_app(ox::APP_VADODOR);
                // notify_ decides whether the returned configuration enables version notification;
                // nothing_is_shown_when_notification_is_off clears it.
                reply.mutable_config()->MutableExtension(ox::vadodor_config)->set_version_notification(notify_);
            } else if (request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_UPDATE) {
                reply.set_tag(ox::Vadodor2PublicMessage::UPDATE_NOTIFICATION);
                reply.mutable_update_info()->set_use_global_system(false);
                ox::VersionInfo& version = *reply.mutable_update_info()->mutable_version_info();
                // For this version the first test expects the box to read "Update available
                // 11.0.12".
                version.set_version("11.0.12.2001");
                version.set_news_url("http://x");
                version.set_current_version_outdated(true);
            } else {
                // Any other request gets no reply, and the loop reads on.
                continue;
            }
            write_frame(fd, reply);
        }
    }

    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    // Atomic so the test body can set them while serve reads them.
    std::atomic<bool> silent_{false};
    std::atomic<bool> notify_{true};
    std::unique_ptr<unix_server_t> daemon_;
};

TEST_F(update_notice_test, an_outdated_version_shows_the_box_before_the_command)
{
    // Scanning /nonexistent gives a known command output, "Scanned objects: 0,", which proves the
    // command itself still ran.
    terminal_run_t run = run_on_terminal({"scan", "/nonexistent"}, dir_ + "/public");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.screen, HasSubstr("*     Update available 11.0.12     *"));
    EXPECT_THAT(run.screen, HasSubstr("Scanned objects: 0,"));
}

TEST_F(update_notice_test, nothing_is_shown_when_notification_is_off)
{
    notify_ = false;
    terminal_run_t run = run_on_terminal({"scan", "/nonexistent"}, dir_ + "/public");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.screen, Not(HasSubstr("Update available")));
}

TEST_F(update_notice_test, a_daemon_that_never_answers_delays_the_command_only_briefly)
{
    silent_ = true;
    terminal_run_t run = run_on_terminal({"scan", "/nonexistent"}, dir_ + "/public");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.screen, HasSubstr("Scanned objects: 0,"));
    // Ten seconds is only a bound showing that the tool stops waiting on a daemon that never
    // answers.
    EXPECT_LT(run.took, std::chrono::seconds(10));
}

} // namespace
