// The child reaper with real children.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "daemon_test_util.h"
#include "vadodor/cemetery.h"

namespace {

// A child that ends at once: with `status` when `signal` is 0, else by `signal`.
int spawn(int status, int signal = 0)
{
    int pid = ::fork();
    if (pid == 0) {
        if (signal) {
            ::signal(signal, SIG_DFL);
            ::raise(signal);
        }
        ::_exit(status);
    }
    return pid;
}

using cemetery_test = inventory_fixture_t;

TEST_F(cemetery_test, exit_statuses_and_signals_decode_to_error_codes)
{
    struct end_t {
        int status;
        int signal;
        ox::ErrorCode expected;
    };
    const end_t ends[] = {
        {0, 0, ox::EC_OK},
        {102, 0, ox::EC_BAD_CONFIG},
        {103, 0, ox::EC_UNEXPECTED_ERROR},
        {0, SIGTERM, ox::EC_APP_TERMINATED},
        {0, SIGINT, ox::EC_APP_TERMINATED},
        {0, SIGKILL, ox::EC_APP_TERMINATED},
        {0, SIGSEGV, ox::EC_APP_CRASHED},
        {0, SIGABRT, ox::EC_APP_CRASHED},
    };
    std::map<int, ox::ErrorCode> expected;
    std::map<int, ox::ErrorCode> delivered;
    // All children are registered before any is reaped: one SIGCHLD may stand
    // for several of them.
    for (const end_t& end : ends) {
        int pid = spawn(end.status, end.signal);
        expected[pid] = end.expected;
        inventory_->cemetery().wait_for(pid, [&delivered, pid](ox::ErrorCode code, bool shutting_down) {
            EXPECT_FALSE(shutting_down);
            delivered[pid] = code;
        });
    }
    ASSERT_TRUE(run_until([&] { return delivered.size() == expected.size(); }));
    EXPECT_EQ(delivered, expected);
}

TEST_F(cemetery_test, a_child_that_ended_before_registration_is_delivered_at_once)
{
    int pid = spawn(7);
    // Wait until the child is a zombie, without reaping it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);
    std::optional<ox::ErrorCode> delivered;
    inventory_->cemetery().wait_for(pid, [&](ox::ErrorCode code, bool) { delivered = code; });
    EXPECT_EQ(delivered, ox::EC_BAD_MESSAGE_SIZE);
}

TEST_F(cemetery_test, children_it_did_not_register_are_left_to_their_owner)
{
    int pid = spawn(3);
    int awaited = spawn(0);
    bool delivered = false;
    inventory_->cemetery().wait_for(awaited, [&](ox::ErrorCode, bool) { delivered = true; });
    ASSERT_TRUE(run_until([&] { return delivered; }));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
