// orvex-ctl remotescan against a real OpenSSH server on loopback, with the
// stand-in network checker and the daemon's public socket played by the
// test: a remote tree with awkward names and special files, the executables
// of the remote processes, and the usage errors.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../ssh/sshd_peer.h"
#include "common/name_escape.h"
#include "fake_suite.h"
#include "standin_frame.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using ox::ssh::test::sshd_peer_t;
using ox::ssh::test::test_user_t;
using testing::HasSubstr;
using testing::Not;

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A remote host (sshd with a user of its own, who logs in with a key), the
// daemon's public socket and the network checker, and a home for the tool
// with an empty known-hosts file.
class remotescan_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (!sshd_peer_t::available())
            GTEST_SKIP() << "sshd runs only as root";
        sshd_ = std::make_unique<sshd_peer_t>("LogLevel VERBOSE\n");
        user_ = std::make_unique<test_user_t>();
        key_ = ox::ssh::test::make_key(dir_, "id_rsa", "rsa");
        user_->authorize(key_ + ".pub");
        fs::create_directories(dir_ + "/home/.ssh");
        suite_ = std::make_unique<fake_suite_t>(dir_);
    }

    // Writes the files under the user's home, owned by the user.
    std::string remote_tree(const std::map<std::string, std::string>& files) const
    {
        const std::string tree = user_->home() + "/tree";
        for (const auto& [name, content] : files) {
            fs::create_directories(fs::path(tree + "/" + name).parent_path());
            std::ofstream(tree + "/" + name, std::ios::binary) << content;
        }
        return tree;
    }
    void give_to_user(const std::string& path) const
    {
        ox::ssh::test::run("chown -R " + user_->name() + " '" + path + "'");
    }

    std::vector<std::string> login() const
    {
        return {"127.0.0.1", "-p", std::to_string(sshd_->port()), "-l", user_->name(), "-i", key_};
    }
    std::map<std::string, std::string> env() const
    {
        return {{"ORV_PUBLIC_SOCKET", suite_->public_path}, {"HOME", dir_ + "/home"}};
    }
    tool_result_t remotescan(const std::vector<std::string>& paths, const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> args = {"remotescan"};
        const std::vector<std::string> host = login();
        args.insert(args.end(), host.begin(), host.end());
        args.insert(args.end(), paths.begin(), paths.end());
        args.insert(args.end(), options.begin(), options.end());
        return run_tool(args, env());
    }

    temp_dir_t temp_{"rscan-"};
    std::string dir_ = temp_.path().string();
    std::unique_ptr<sshd_peer_t> sshd_;
    std::unique_ptr<test_user_t> user_;
    std::string key_;
    std::unique_ptr<fake_suite_t> suite_;
};

TEST_F(remotescan_test, reads_every_regular_file_once_whatever_its_name_and_skips_the_rest)
{
    const std::vector<std::string> awkward = {"with space", "single'quote", "double\"quote", "dollar$HOME",
                                              "$(touch dollar-canary)", "back`touch tick-canary`tick",
                                              "back\\slash", "-leading-dash", "--", "semi;touch semi-canary",
                                              "star*", "caf\xc3\xa9"};
    std::map<std::string, std::string> files = {{"clean.txt", "hello"}, {"sub/eicar.com", standin_eicar},
                                                {"empty", ""}, {"sub/deeper/big", std::string(300000, 'b')}};
    // Refused by the checker: the big one while it is still being sent.
    const std::map<std::string, std::string> refused = {
        {"refused-small", "standin-alarm"}, {"refused-big", "standin-alarm" + std::string(2 << 20, 'r')}};
    for (const std::string& name : awkward)
        files["odd/" + name] = "content of " + name;
    std::map<std::string, std::string> all = files;
    all.insert(refused.begin(), refused.end());
    const std::string tree = remote_tree(all);
    ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", tree + "/zero");
    fs::create_symlink(".", tree + "/loop");
    fs::create_symlink("..", tree + "/sub/up");
    fs::create_symlink(tree + "/sub", tree + "/odd/to-sub");
    std::ofstream(tree + "/new\nline") << "x";
    give_to_user(tree);

    const tool_result_t result = remotescan({tree}, {"--UseChannels", "3"});
    EXPECT_EQ(result.status, 0) << result.err << result.out;

    for (const auto& [name, content] : files) {
        const std::string path = tree + "/" + name;
        const std::string verdict = name == "sub/eicar.com" ? " - infected with EICAR Test File (NOT a Virus!)\n"
                                                            : " - Ok\n";
        EXPECT_EQ(count(result.out, cf_escape_name(path) + verdict), 1u) << path << "\n" << result.out;
    }
    for (const auto& [name, content] : refused)
        EXPECT_EQ(count(result.out, tree + "/" + name + " - Permission denied\n"), 1u) << name;
    EXPECT_THAT(result.out, HasSubstr("File name holds a control character"));
    EXPECT_THAT(result.out, Not(HasSubstr("/fifo")));
    EXPECT_THAT(result.out, Not(HasSubstr("/zero")));
    EXPECT_THAT(result.out, Not(HasSubstr("/loop")));
    EXPECT_THAT(result.out, Not(HasSubstr("/up/")));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: " + std::to_string(all.size() + 1)
                                      + ", scan errors: 3, threats found: 1, threats neutralized: 0."));
    for (const char* canary : {"dollar-canary", "tick-canary", "semi-canary"}) {
        EXPECT_FALSE(fs::exists(user_->home() + "/" + canary)) << canary;
        EXPECT_FALSE(fs::exists(tree + "/odd/" + canary)) << canary;
    }
    // The empty file needs no checker; every other file is one job, reset
    // after its report; a refused job is neither scanned nor reset.
    const auto tagged = [&](nc::ClientMessage::ClientMessageTag tag) {
        const std::vector<nc::ClientMessage> sent = suite_->ncheck.requests();
        return std::count_if(sent.begin(), sent.end(), [&](const nc::ClientMessage& m) { return m.tag() == tag; });
    };
    // The checker may still be reading the last requests.
    wait_until([&] { return tagged(nc::ClientMessage::RESET) >= static_cast<long>(files.size() - 1); });
    const std::vector<nc::ClientMessage> sent = suite_->ncheck.requests();
    EXPECT_EQ(tagged(nc::ClientMessage::INIT), static_cast<long>(all.size() - 1));
    EXPECT_EQ(tagged(nc::ClientMessage::RESET), static_cast<long>(files.size() - 1));
    EXPECT_FALSE(sent.empty() || sent.front().flow_control());
    EXPECT_THAT(sshd_->log(), HasSubstr("11: Goodbye"));
}

TEST_F(remotescan_test, proc_scans_each_executable_of_the_remote_processes_once)
{
    // Two processes of the remote user that run the same program.
    const std::vector<std::string> as_user = {"setpriv", "--reuid=" + user_->name(), "--regid=" + user_->name(),
                                              "--clear-groups", "sleep", "120"};
    program_process_t first{program_command_t(as_user)};
    program_process_t second{program_command_t(as_user)};
    const std::string sleep = fs::canonical("/usr/bin/sleep").string();
    const auto runs_sleep = [&](pid_t pid) {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == sleep;
    };
    ASSERT_TRUE(wait_until([&] { return runs_sleep(first.pid()) && runs_sleep(second.pid()); }));

    const tool_result_t result = remotescan({"proc"}, {"--Debug"});
    EXPECT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_EQ(count(result.out, sleep + " - Ok\n"), 1u) << result.out;
    EXPECT_EQ(count(result.out, "Debug: Exec SCAN: \"" + sleep + "\"\n"), 1u);
    // Other users' processes cannot be read: a warning each, and the scan goes on.
    EXPECT_THAT(result.err, HasSubstr("Warning: Cannot get executable: \"/proc/1/exe\"\n"));
    // The debug output (on standard output) names the checker's socket and carries the SSH traces.
    for (const std::string& line : {"Debug: Use RedIdovo socket \"" + suite_->ncheck_path + "\"",
                                    std::string("Debug: ssh-connection service started"),
                                    std::string("Debug: SSH idle"),
                                    std::string("Debug: Connection: sending SSH_MSG_CHANNEL_OPEN (type=session, "
                                                "sender_channel=0, local_window=196608, local_max_packet_size=49152"),
                                    std::string("Debug: Channel (0, ")})
        EXPECT_THAT(result.out, HasSubstr(line));
    // At most the default five channels at once; a command starts as the one
    // before it closes, before that one's number is free: numbers 0 to 5.
    const std::string open = "SSH_MSG_CHANNEL_OPEN (type=session, sender_channel=";
    EXPECT_THAT(result.out, HasSubstr(open + "4,"));
    EXPECT_THAT(result.out, Not(HasSubstr(open + "6,")));
}

TEST_F(remotescan_test, interrupt_prints_the_summary_and_exits_with_4)
{
    const std::string tree = remote_tree({{"small", "x"}});
    ox::ssh::test::run("truncate -s 20G " + tree + "/huge");
    give_to_user(tree);
    // This time with the user's password, which the process's command line no longer shows.
    tool_process_t tool({"remotescan", "127.0.0.1", tree + "/huge", "--Port", std::to_string(sshd_->port()),
                         "--Login", user_->name(), "--Password", user_->password()},
                        env());
    ASSERT_TRUE(wait_until([&] {
        for (const nc::ClientMessage& m : suite_->ncheck.requests())
            if (m.tag() == nc::ClientMessage::DATA_CHUNK)
                return true;
        return false;
    }));
    std::ifstream cmdline("/proc/" + std::to_string(tool.pid()) + "/cmdline");
    const std::string shown((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_THAT(shown, HasSubstr("--Password"));
    EXPECT_THAT(shown, Not(HasSubstr(user_->password())));
    ::kill(tool.pid(), SIGINT);
    const tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
}

TEST(remotescan_usage, bad_arguments_fail_before_any_connection)
{
    temp_dir_t temp("rscan-");
    const std::string dir = temp.path().string();
    fake_suite_t suite(dir);
    const struct {
        std::vector<std::string> args;
        std::string error;
        int status;
    } cases[] = {
        {{}, "host for scanning not given", 125},
        {{"127.0.0.1"}, "scan path not given", 125},
        {{"127.0.0.1", "/ok", "relative"}, "\"relative\" is not an absolute path", 125},
        {{"127.0.0.1", "proc/"}, "\"proc/\" is not an absolute path", 125},
        {{"127.0.0.1", "Proc"}, "\"Proc\" is not an absolute path", 125},
        {{"127.0.0.1", "/", "--UseChannels", "0"}, "must use at least one channel", 125},
        {{"no-such-host.invalid", "/"}, "resolve: ", 125},
        {{"127.0.0.1", "/", "--Port", "70000"}, "the argument ('70000') for option '--Port' is invalid", 125},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"remotescan"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result_t result = run_tool(args, {{"ORV_PUBLIC_SOCKET", suite.public_path}});
        SCOPED_TRACE(c.error);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_THAT(result.err, HasSubstr("Error: " + c.error));
        EXPECT_THAT(result.out, Not(HasSubstr("Scanned objects")));
    }
}

} // namespace
