// The orvex-vadodor program end to end: command line, PID file, daemonizing,
// signals and the exit line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "daemon_test_util.h"
#include "error.pb.h"
#include "ipc_test_client.h"
#include "tests/support/socket_listens.h"
#include "vadodor_public_ipc.pb.h"

namespace {

class daemon_test : public ::testing::Test {
protected:
    daemon_test()
    {
        // Sockets of its own: a daemon of another run may serve the defaults.
        std::ofstream(config_) << "[Root]\nPublicSocketPath = " << (dir_.path() / "pub").string()
                               << "\nAdminSocketPath = " << (dir_.path() / "adm").string() << "\n";
    }

    temp_dir_t dir_{"vadodor-"};
    std::string config_ = (dir_.path() / "orvex.ini").string();
    std::string pid_path_ = (dir_.path() / "vadodor.pid").string();
};

TEST_F(daemon_test, command_line_prints_or_refuses_without_an_exit_line)
{
    struct case_t {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string version = "orvex-configd 11.0.11.1903272330\n";
    const case_t cases[] = {
        {{"--version"}, 0, version, ""},
        {{"--VERSION"}, 0, version, ""},
        {{"--vers"}, 0, version, ""},
        {{"-h", "-v"}, 0, "Command line options:\n", ""},
        {{"-p", "run/x.pid"}, 102, "", "Error: Command line: invalid value for option --pid-file\n"},
        {{"--bogus"}, 102, "", "Error: Command line: unrecognised option '--bogus'\n"},
        {{"-c", "x.ini", "stray"}, 102, "",
         "Error: Command line: too many positional options have been specified on the command line\n"},
    };
    for (const case_t& c : cases) {
        daemon_run_t run(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(run.status(), c.status);
        EXPECT_TRUE(run.out().starts_with(c.out)) << run.out();
        EXPECT_EQ(run.out().find("orvex-configd") == std::string::npos, c.out != version);
        EXPECT_EQ(run.err(), c.err);
    }
}

TEST_F(daemon_test, pid_file_is_locked_until_termination_by_either_signal)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Left by a crashed daemon with a longer id.
        std::ofstream(pid_path_) << "12345678901234\n";
        daemon_run_t first({"-c", config_, "-p", pid_path_});
        std::string expected = std::to_string(first.pid()) + "\n";
        ASSERT_TRUE(wait_until([&] { return read_file(pid_path_) == expected; }));

        daemon_run_t second({"-c", config_, "--pid=" + pid_path_});
        EXPECT_EQ(second.status(), 102);
        EXPECT_NE(second.err().find("Error: PID file: fcntl lock: Resource temporarily unavailable: \"" + pid_path_ +
                                    "\"\nError: Another configd has already started\n"),
                  std::string::npos)
            << second.err();
        EXPECT_EQ(read_file(pid_path_), expected);

        ::kill(first.pid(), SIGHUP);
        ASSERT_TRUE(wait_until([&] { return first.err().find("SIGHUP received, config will be reloaded") !=
                                            std::string::npos; }));
        ::kill(first.pid(), signal);
        EXPECT_EQ(first.status(), 0);
        std::string err = first.err();
        EXPECT_NE(err.find("Notice: Termination signal received, exiting...\n"), std::string::npos);
        EXPECT_TRUE(err.ends_with("Notice: Exit with status 0 (Success)\n")) << err;
        EXPECT_FALSE(std::filesystem::exists(pid_path_));
    }
}

// True when the daemon answers a request of the client's.
bool answers(ipc_test_client_t& client)
{
    ox::Public2VadodorMessage request;
    request.set_tag(ox::Public2VadodorMessage::GET_CONFIG_REQUEST);
    request.set_app(ox::APP_VADODOR);
    client.send(request);
    ox::Vadodor2PublicMessage reply;
    bool answered = false;
    return wait_until([&] { return answered = answered || client.try_read(reply); });
}

// The descriptors of a process, each with its open flags.
std::map<int, int> descriptor_flags(int pid)
{
    std::map<int, int> flags;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid) + "/fdinfo";
    for (const auto& entry : std::filesystem::directory_iterator(proc)) {
        std::string info = read_file(entry.path());
        std::size_t at = info.find("flags:");
        if (at != std::string::npos)
            flags[std::stoi(entry.path().filename().string())] = std::stoi(info.substr(at + 6), nullptr, 8);
    }
    return flags;
}

TEST_F(daemon_test, pid_file_mode_descriptors_and_a_lock_that_outlives_reloads)
{
    mode_t saved = ::umask(0);
    daemon_run_t first({"-c", config_, "-p", pid_path_});
    ::umask(saved);
    ASSERT_TRUE(wait_until([&] { return read_file(pid_path_) == std::to_string(first.pid()) + "\n"; }));
    struct stat status {};
    ASSERT_EQ(::stat(pid_path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    // A component inherits none of the daemon's own descriptors, nor does any
    // program that a library of the daemon starts: the listening sockets and
    // a client's socket are the daemon's too.
    const std::string public_socket = (dir_.path() / "pub").string();
    ASSERT_TRUE(wait_until([&] { return socket_listens(public_socket); }));
    ipc_test_client_t client(public_socket);
    ASSERT_TRUE(answers(client));
    std::vector<int> own, inherited;
    for (const auto& [fd, flags] : descriptor_flags(first.pid())) {
        if (fd > 2)
            (flags & O_CLOEXEC ? own : inherited).push_back(fd);
    }
    EXPECT_GE(own.size(), 3u);
    EXPECT_EQ(inherited, std::vector<int>{});

    // A reload must not reopen the file: closing any descriptor of it drops the lock.
    ::kill(first.pid(), SIGHUP);
    ASSERT_TRUE(wait_until([&] { return first.err().find("SIGHUP received") != std::string::npos; }));
    daemon_run_t second({"-c", config_, "-p", pid_path_});
    EXPECT_EQ(second.status(), 102);
    EXPECT_NE(second.err().find("Another configd has already started"), std::string::npos) << second.err();
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.status(), 0);
}

TEST_F(daemon_test, pid_file_in_a_missing_directory_fails_start_up)
{
    std::string path = (dir_.path() / "missing" / "x.pid").string();
    daemon_run_t run({"-c", config_, "-p", path});
    EXPECT_EQ(run.status(), 102);
    EXPECT_EQ(run.err(), "Error: PID file: open: No such file or directory: \"" + path + "\"\n");
}

// Without TempDir in its file the daemon takes TMPDIR's directory, and one
// that names no directory is no directory it may fall back from.
TEST_F(daemon_test, a_temporary_directory_that_is_no_directory_fails_start_up)
{
    const std::string missing = (dir_.path() / "missing").string();
    daemon_run_t run({"-c", config_}, {{"TMPDIR", missing}});
    EXPECT_EQ(run.status(), ox::EC_NOT_A_DIRECTORY);
    EXPECT_NE(run.err().find("temp_directory_path: Not a directory: \"" + missing + "\""), std::string::npos)
        << run.err();
}

TEST_F(daemon_test, daemonized_start_reports_ready_or_the_daemons_failure)
{
    const std::string missing = (dir_.path() / "missing.ini").string();
    daemon_run_t failing({"-d", "-c", missing});
    EXPECT_EQ(failing.status(), 102);
    // The daemon's own lines go to the system log, which may be nowhere: the
    // starting process shows why it failed.
    EXPECT_NE(failing.err().find("Error: "), std::string::npos) << failing.err();
    EXPECT_NE(failing.err().find(missing), std::string::npos) << failing.err();

    daemon_run_t starting({"-d", "-c", config_, "-p", pid_path_});
    ASSERT_EQ(starting.status(), 0);
    // The PID file is written before the ready byte, by the daemon itself.
    int daemon = std::stoi(read_file(pid_path_));
    EXPECT_NE(daemon, starting.pid());
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(pid_path_); }));
}

// A second daemon, even with a PID file of its own, must not take the sockets
// of one that runs: it refuses to start and the first one goes on serving.
TEST_F(daemon_test, a_second_daemon_leaves_the_sockets_of_a_running_one_alone)
{
    const std::string public_socket = (dir_.path() / "pub").string();
    daemon_run_t first({"-c", config_, "-p", pid_path_});
    ASSERT_TRUE(wait_until([&] { return socket_listens(public_socket); }));

    daemon_run_t second({"-c", config_, "-p", (dir_.path() / "second.pid").string()});
    EXPECT_EQ(second.status(), ox::EC_NAME_ALREADY_IN_USE);
    EXPECT_NE(second.err().find("Error: Public server: a running process listens there: Address already in use: " +
                                public_socket + "\n"),
              std::string::npos)
        << second.err();

    ipc_test_client_t client(public_socket);
    EXPECT_TRUE(answers(client));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "adm"));
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.status(), 0);
}

} // namespace
