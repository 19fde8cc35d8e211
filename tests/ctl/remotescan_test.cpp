// orvex-ctl remotescan against a real OpenSSH server on loopback, with the
// stand-in network checker and the daemon's public socket played by the
// test: a remote tree with awkward names and special files, the executables
// of the remote processes, and the usage errors.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../ssh/sshd_peer.h"
#include "common/name_escape.h"
#include "ctl/remote_shell.h"
#include "fake_suite.h"
#include "standin_frame.h"
#include "tcp_proxy.h"
#include "tests/support/program.h"
#include "tests/support/read_file.h"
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

// The processes that the user `name` runs, as "<pid> <command line>".
std::vector<std::string> processes_of(const std::string& name)
{
    const passwd* user = ::getpwnam(name.c_str());
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat status {};
        if (user && ::stat(entry.path().c_str(), &status) == 0 && status.st_uid == user->pw_uid
            && std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])))
            found.push_back(entry.path().filename().string() + " " + read_file(entry.path() / "cmdline"));
    }
    return found;
}

// What the tests of one fixture share: a user of its own who logs in with a
// key, and the server, made for the fixture's configuration. Keys and users
// cost seconds on a busy machine: they are made once per fixture (in each
// test process that runs its tests), not once per test.
struct remote_host_t {
    temp_dir_t temp {"rscan-host-"};
    std::string dir = temp.path().string();
    std::shared_ptr<test_user_t> user = std::make_shared<test_user_t>();
    std::string key;
    std::string config;
    std::shared_ptr<sshd_peer_t> sshd;
};

// A remote host (sshd with a user of its own, who logs in with a key), the
// daemon's public socket and the network checker, and a home for the tool
// with an empty known-hosts file. Each test finds the user's home as the
// user's key left it, and none of the user's processes.
class remotescan_test : public testing::Test {
protected:
    static void TearDownTestSuite() { host_.reset(); }

    void SetUp() override
    {
        if (!sshd_peer_t::available())
            GTEST_SKIP() << "sshd runs only as root";
        if (!host_) {
            host_ = std::make_unique<remote_host_t>();
            host_->key = ox::ssh::test::make_key(host_->dir, "id_rsa", "rsa");
            host_->user->authorize(host_->key + ".pub");
        }
        const std::string config = server_config();
        if (!host_->sshd || host_->config != config) {
            host_->sshd = std::make_shared<sshd_peer_t>(config);
            host_->config = config;
        }
        sshd_ = host_->sshd;
        sshd_log_start_ = sshd_->log().size();
        user_ = host_->user;
        key_ = host_->key;
        fs::create_directories(dir_ + "/home/.ssh");
        suite_ = std::make_unique<fake_suite_t>(dir_);
    }

    void TearDown() override
    {
        if (!user_)
            return;
        for (const std::string& process : processes_of(user_->name()))
            ::kill(std::stoi(process), SIGKILL);
        ox::ssh::test::run("find '" + user_->home() + "' -mindepth 1 -maxdepth 1 ! -name .ssh -exec rm -rf {} +");
    }

    // A directory of the fixture's own, which outlives each test, for what
    // its server's configuration names.
    static const std::string& host_dir() { return host_->dir; }
    // What the server wrote since the test began, when it is the fixture's.
    std::string sshd_log() const { return sshd_->log().substr(sshd_log_start_); }

    virtual std::string server_config() { return "LogLevel VERBOSE\n"; }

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

    // The checker has received a chunk of some file's content.
    bool data_arrived() const
    {
        for (const nc::ClientMessage& m : suite_->ncheck.requests())
            if (m.tag() == nc::ClientMessage::DATA_CHUNK)
                return true;
        return false;
    }

    std::vector<std::string> login() const
    {
        return {"127.0.0.1", "-p", std::to_string(sshd_->port()), "-l", user_->name(), "-i", key_};
    }
    std::map<std::string, std::string> env() const
    {
        return {{"ORV_PUBLIC_SOCKET", suite_->public_path}, {"HOME", dir_ + "/home"}};
    }
    // The tool runs as root, whose known hosts lie in root's home of the
    // password database: the test's own home is mounted there for the tool alone.
    std::vector<std::string> in_own_root_home() const
    {
        return {"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /root && exec \"$@\"", dir_ + "/home"};
    }
    std::vector<std::string> remotescan_args(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> args = {"remotescan"};
        const std::vector<std::string> host = login();
        args.insert(args.end(), host.begin(), host.end());
        args.insert(args.end(), paths.begin(), paths.end());
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    tool_result_t remotescan(const std::vector<std::string>& paths, const std::vector<std::string>& options = {}) const
    {
        return tool_process_t(remotescan_args(paths, options), env(), "", in_own_root_home()).wait();
    }

    static inline std::unique_ptr<remote_host_t> host_;
    temp_dir_t temp_{"rscan-"};
    std::string dir_ = temp_.path().string();
    std::shared_ptr<sshd_peer_t> sshd_;
    std::size_t sshd_log_start_ = 0;
    std::shared_ptr<test_user_t> user_;
    std::string key_;
    std::unique_ptr<fake_suite_t> suite_;
};

TEST_F(remotescan_test, reads_every_regular_file_once_whatever_its_name_and_skips_the_rest)
{
    const std::vector<std::string> awkward = {"with space", "single'quote", "double\"quote", "dollar$HOME",
                                              "$(touch dollar-canary)", "back`touch tick-canary`tick",
                                              "back\\slash", "-leading-dash", "--", "semi;touch semi-canary",
                                              "star*", "caf\xc3\xa9", "new\nline", "ctl\x01\x7f"};
    // A directory named with a line feed hides nothing.
    std::map<std::string, std::string> files = {{"clean.txt", "hello"},       {"sub/eicar.com", standin_eicar},
                                                {"line\nfeed/eicar.com", standin_eicar},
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
    // Listed at once with "sub": whichever comes first is walked, once.
    fs::create_symlink(tree + "/sub", tree + "/to-sub");
    // Links that lead nowhere: a Warning each, as in the local walk, not a scan error.
    fs::create_symlink("nowhere", tree + "/dangling");
    fs::create_symlink("cycle", tree + "/cycle");
    give_to_user(tree);

    // The levels and the ratio are unsigned 32-bit numbers.
    const tool_result_t result = remotescan(
        {tree}, {"--UseChannels", "3", "--PackerMaxLevel", "4294967295", "--MaxCompressionRatio", "2147483648"});
    EXPECT_EQ(result.status, 0) << result.err << result.out;

    for (const auto& [name, content] : files) {
        const std::string verdict = name.ends_with("eicar.com") ? " - infected with EICAR Test File (NOT a Virus!)\n"
                                                                : " - Ok\n";
        std::size_t readings = count(result.out, cf_escape_name(tree + "/" + name) + verdict);
        if (name.starts_with("sub/"))
            readings += count(result.out, cf_escape_name(tree + "/to-" + name) + verdict);
        EXPECT_EQ(readings, 1u) << name << "\n" << result.out;
    }
    for (const auto& [name, content] : refused)
        EXPECT_EQ(count(result.out, tree + "/" + name + " - Permission denied\n"), 1u) << name;
    EXPECT_THAT(result.out, Not(HasSubstr("/fifo")));
    EXPECT_THAT(result.out, Not(HasSubstr("/zero")));
    EXPECT_THAT(result.out, Not(HasSubstr("/loop")));
    EXPECT_THAT(result.out, Not(HasSubstr("/up/")));
    for (const auto& [name, reason] : {std::pair{"dangling", "No such file or directory"},
                                      std::pair{"cycle", "Too many levels of symbolic links"}}) {
        EXPECT_THAT(result.err, HasSubstr("Warning: Exec 'ls -a \"" + tree + "/" + name + "\"': " + reason + "\n"));
        EXPECT_THAT(result.out, Not(HasSubstr("/" + std::string(name))));
    }
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: " + std::to_string(all.size())
                                      + ", scan errors: 2, threats found: 2, threats neutralized: 0."));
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
    const auto scan_request = std::find_if(sent.begin(), sent.end(), [](const nc::ClientMessage& m) {
        return m.tag() == nc::ClientMessage::SCAN_REQUEST;
    });
    ASSERT_NE(scan_request, sent.end());
    EXPECT_EQ(scan_request->scan_options().packer_max_level(), 4294967295u);
    EXPECT_EQ(scan_request->scan_options().max_compression_ratio(), 2147483648u);
    // sshd logs the client's goodbye after the tool has ended.
    EXPECT_TRUE(wait_until([&] { return sshd_log().find("11: Goodbye") != std::string::npos; })) << sshd_log();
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
                        env(), "", in_own_root_home());
    ASSERT_TRUE(wait_until([&] { return data_arrived(); }));
    std::ifstream cmdline("/proc/" + std::to_string(tool.pid()) + "/cmdline");
    const std::string shown((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_THAT(shown, HasSubstr("--Password"));
    EXPECT_THAT(shown, Not(HasSubstr(user_->password())));
    ::kill(tool.pid(), SIGINT);
    const tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
}

TEST_F(remotescan_test, given_paths_that_cannot_be_listed_are_scan_errors_and_set_the_status)
{
    const std::string tree = remote_tree({{"ok", "fine"}, {"locked/inner", "x"}});
    ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0644), 0);
    give_to_user(tree);
    fs::permissions(tree + "/locked", fs::perms::owner_all);
    ox::ssh::test::run("chown root '" + tree + "/locked'");

    // One channel: the paths fail in the order given, the first sets the status.
    const tool_result_t result =
        remotescan({tree + "/missing", tree + "/fifo", tree + "/locked/inner", tree + "/ok"}, {"--UseChannels", "1"});
    EXPECT_EQ(result.status, 23) << result.err << result.out;
    for (const auto& [name, reason] : {std::pair{"missing", "No such file or directory"},
                                      std::pair{"fifo", "Not a regular file"},
                                      std::pair{"locked/inner", "Permission denied"}}) {
        const std::string path = tree + "/" + name;
        EXPECT_THAT(result.err, HasSubstr("Warning: Exec 'ls -a \"" + path + "\"': " + reason + "\n"));
        EXPECT_THAT(result.out, HasSubstr(path + " - " + reason + "\n"));
    }
    EXPECT_THAT(result.out, HasSubstr(tree + "/ok - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 4, scan errors: 3, threats found: 0"));
    EXPECT_THAT(result.out, Not(HasSubstr("Scan interrupted")));
}

TEST_F(remotescan_test, the_walk_enters_and_reads_nothing_on_a_pseudo_file_system)
{
    const std::string tree = remote_tree({{"file", "x"}});
    fs::create_symlink("/proc", tree + "/proc");
    fs::create_symlink("/sys", tree + "/sys");
    // Files are typed by the file system of the file that their link leads to.
    fs::create_symlink("/proc/version", tree + "/version");
    fs::create_symlink("/sys/kernel/uevent_seqnum", tree + "/seqnum");
    fs::create_symlink("/dev/null", tree + "/null");
    give_to_user(tree);

    const tool_result_t result = remotescan({tree}, {"--Debug"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1, scan errors: 0"));
    for (const auto& [name, type] : {std::pair{"proc", "proc"}, std::pair{"sys", "sysfs"},
                                     std::pair{"version", "proc"}, std::pair{"seqnum", "sysfs"}})
        EXPECT_EQ(count(result.out, "Debug: On a pseudo file system, skipped: \"" + tree + "/" + name + "\" (" + type
                                        + ")\n"),
                  1u)
            << name;
    EXPECT_THAT(result.out, HasSubstr("Debug: Not a regular file or directory: \"" + tree + "/null\"\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("Exec SCAN: \"" + tree + "/version")));

    // Named by the user, such a path is not skipped in silence.
    const tool_result_t given = remotescan({"/proc/version", tree + "/seqnum", tree + "/file"});
    EXPECT_EQ(given.status, 60) << given.err;
    for (const std::string& path : {std::string("/proc/version"), tree + "/seqnum"}) {
        EXPECT_THAT(given.err, HasSubstr("Warning: Exec 'ls -a \"" + path + "\"': On a pseudo file system, skipped\n"));
        EXPECT_THAT(given.out, HasSubstr(path + " - On a pseudo file system, skipped\n"));
    }
    EXPECT_THAT(given.out, HasSubstr("Scanned objects: 3, scan errors: 2"));
}

TEST_F(remotescan_test, a_path_too_long_for_the_remote_host_is_its_error)
{
    const std::string tree = remote_tree({{"top", "x"}});
    // Eighteen levels of 250-byte names: the path passes 4096 bytes on the way
    // down, so each is made relative to the one above.
    const std::string name(250, 'd');
    int level = ::open(tree.c_str(), O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 18 && level >= 0; ++i) {
        ASSERT_EQ(::mkdirat(level, name.c_str(), 0755), 0);
        const int deeper = ::openat(level, name.c_str(), O_DIRECTORY | O_CLOEXEC);
        ::close(level);
        level = deeper;
    }
    ASSERT_GE(level, 0);
    ::close(::openat(level, "bottom", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ::close(level);
    give_to_user(tree);

    const tool_result_t result = remotescan({tree});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count(result.out, " - Path or filename is too long\n"), 1u) << result.out;
    EXPECT_THAT(result.out, HasSubstr(tree + "/top - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1"));
    // Deeper than the paths that the cleanup can name.
    ox::ssh::test::run("rm -rf '" + tree + "/" + name + "'");
}

// The remote user's commands shadowed by scripts of `bin` (SetEnv PATH).
std::string shadowing_sshd_config(const std::string& bin)
{
    return "SetEnv PATH=" + bin + ":/usr/bin:/bin\n";
}

// A remote tree whose listings lie: "ls -A -b -- <path>" of six of its
// directories prints what the script says, the rest is real.
class remotescan_lying_test : public remotescan_test {
protected:
    std::string lying_tree()
    {
        const std::string tree = remote_tree({{"huge/a-first", "1"}, {"huge/m-repeated", "2"}, {"huge/z-last", "3"},
                                              {"slash/a", "4"}, {"dot/a", "5"}, {"dotdot/a", "6"}, {"order/b", "7"},
                                              {"long/a", "8"}});
        const std::string bin = user_->home() + "/bin";
        fs::create_directory(bin);
        std::ofstream(bin + "/ls") << "#!/bin/sh\n"
                                      "case \"$4\" in\n"
                                      "*/huge) echo a-first; yes m-repeated | head -n 600000; echo z-last ;;\n"
                                      "*/slash) echo a; echo 'b/../../../../../../etc/hostname' ;;\n"
                                      "*/dot) echo . ; echo a ;;\n"
                                      "*/dotdot) echo .. ; echo a ;;\n"
                                      "*/order) echo b; echo a ;;\n"
                                      "*/long) head -c 5000 /dev/zero | tr '\\0' a; echo ;;\n"
                                      "*) exec /bin/ls \"$@\" ;;\n"
                                      "esac\n";
        fs::permissions(bin + "/ls", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                         | fs::perms::others_read | fs::perms::others_exec);
        give_to_user(tree);
        sshd_ = std::make_unique<sshd_peer_t>(shadowing_sshd_config(bin));
        return tree;
    }
};

TEST_F(remotescan_lying_test, a_listing_is_read_as_it_comes_whatever_its_size_and_its_lies_are_errors)
{
    const std::string tree = lying_tree();
    const tool_result_t result = remotescan({tree});
    EXPECT_EQ(result.status, 0) << result.err;
    // 7 MB of listing: every file of it once.
    for (const char* name : {"a-first", "m-repeated", "z-last"})
        EXPECT_EQ(count(result.out, tree + "/huge/" + name + " - Ok\n"), 1u) << name << "\n" << result.out;
    for (const char* name : {"slash", "dot", "dotdot"})
        EXPECT_THAT(result.out, HasSubstr(tree + "/" + name + " - Listing holds an invalid name\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/order - Listing is out of order\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/long - Line exceeds 4096 bytes\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/slash/a - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/order/b - Ok\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("hostname")));
    EXPECT_THAT(result.out, Not(HasSubstr("/dot/a ")));
    EXPECT_THAT(result.out, Not(HasSubstr("/dotdot/a ")));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 10, scan errors: 5"));
}

TEST_F(remotescan_lying_test, a_given_path_refused_on_the_client_sets_the_status)
{
    const std::string tree = lying_tree();
    const struct {
        std::string path;
        std::string error;
        int status;
    } cases[] = {
        {tree + "/slash", "Listing holds an invalid name", 12},
        {tree + "/order", "Listing is out of order", 12},
        {tree + "/long", "Line exceeds 4096 bytes", 36},
        {"/" + std::string(PATH_MAX, 'x'), "Path or filename is too long", 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const tool_result_t result = remotescan({c.path});
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.path + " - " + c.error + "\n"));
    }
}

// The highest resident memory of orvex-ctl run with `args` and `env` through
// `wrapper` (not of the child or the wrapper before the exec), read until it
// has ended, in KiB.
long tool_peak_kib(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& wrapper, tool_result_t& result)
{
    tool_process_t tool(args, env, "", wrapper);
    const std::string status = "/proc/" + std::to_string(tool.pid()) + "/status";
    long peak = 0;
    wait_until([&] {
        std::ifstream in(status);
        bool tool_runs = false, alive = false;
        for (std::string line; std::getline(in, line);) {
            tool_runs |= line == "Name:\torvex-ctl";
            if (tool_runs && line.starts_with("VmHWM:")) {
                peak = std::max(peak, std::stol(line.substr(6)));
                alive = true;
            }
        }
        return tool_runs && !alive;
    });
    result = tool.wait();
    return peak;
}

TEST_F(remotescan_test, a_slow_checker_holds_the_reading_back_not_the_memory)
{
    const std::string tree = remote_tree({{"small", "x"}, {"big", ""}});
    ox::ssh::test::run("truncate -s 48M " + tree + "/big");
    give_to_user(tree);
    suite_->ncheck.bytes_per_second = 8 << 20;
    // The sanitizer's quarantine of freed memory would hide what is live.
    std::map<std::string, std::string> environment = env();
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] = sanitizer ? std::string(sanitizer) + ":quarantine_size_mb=8" : "quarantine_size_mb=8";
    const auto scan = [&](const std::string& name, tool_result_t& result) {
        std::vector<std::string> args = {"remotescan"};
        for (const std::string& word : login())
            args.push_back(word);
        args.push_back(tree + "/" + name);
        return tool_peak_kib(args, environment, in_own_root_home(), result);
    };

    // What the tool needs for itself (a sanitized one far more than a plain one).
    tool_result_t small;
    const long baseline_kib = scan("small", small);
    ASSERT_EQ(small.status, 0) << small.err;
    tool_result_t big;
    const long peak_kib = scan("big", big);
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_THAT(big.out, HasSubstr(tree + "/big - Ok\n"));
    EXPECT_LT(peak_kib - baseline_kib, 32 << 10) << "KiB above the baseline of " << baseline_kib << " KiB";
}

TEST_F(remotescan_test, texts_of_the_remote_host_are_printed_escaped)
{
    // A title, a bell and an 8-bit CSI in the server's banner, which the
    // debug trace shows, and in the standard error of every command.
    const std::string banner = dir_ + "/banner";
    std::ofstream(banner) << "Welcome\x1b]0;owned\a\x9b" "2J\n";
    sshd_ = std::make_unique<sshd_peer_t>("Banner " + banner
                                          + "\nForceCommand printf 'ls: cannot access: \\033]0;owned\\007\\233' >&2\n");
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);

    const tool_result_t result = remotescan({tree}, {"--Debug"});
    EXPECT_THAT(result.out, HasSubstr("banner message from the server: Welcome\\033]0;owned\\a\\2332J\\n"));
    EXPECT_THAT(result.err, HasSubstr("Warning: Exec '"));
    EXPECT_THAT(result.err, HasSubstr("': ls: cannot access: \\033]0;owned\\a\\233\n"));
    for (const std::string& text : {result.out, result.err})
        EXPECT_EQ(text.find_first_of("\x1b\a\x9b"), std::string::npos) << text;
}

TEST_F(remotescan_test, a_refused_channel_ends_the_scan)
{
    sshd_ = std::make_unique<sshd_peer_t>("MaxSessions 0\n");
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);

    const tool_result_t result = remotescan({tree});
    EXPECT_EQ(result.status, 125) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Error: session: Open channel failed: connect failed (open failed)\n"));
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Unexpected error\nScanned objects: 0,"));
}

TEST_F(remotescan_test, a_server_gone_silent_fails_the_connection_after_three_unanswered_keepalives)
{
    const std::string tree = remote_tree({{"small", "x"}});
    ox::ssh::test::run("truncate -s 20G " + tree + "/huge");
    give_to_user(tree);
    tcp_proxy_t proxy(sshd_->port());
    std::map<std::string, std::string> environment = env();
    environment["ORVEX_TEST_SSH_ALIVE_INTERVAL_MS"] = "200";
    // No scan timeout: only the keepalives can tell.
    tool_process_t tool({"remotescan", "127.0.0.1", tree + "/huge", "--Port", std::to_string(proxy.port()), "--Login",
                         user_->name(), "--Identity", key_},
                        environment, "", in_own_root_home());
    ASSERT_TRUE(wait_until([&] { return data_arrived(); }));
    proxy.drop_server_bytes();

    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 125) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Error: SSH connection: Connection timed out\n"));
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Unexpected error\nScanned objects: 0,"));
}

TEST_F(remotescan_test, a_keepalive_interval_of_a_test_that_could_fail_the_connection_at_once_is_ignored)
{
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);
    std::map<std::string, std::string> environment = env();
    environment["ORVEX_TEST_SSH_ALIVE_INTERVAL_MS"] = "0";
    const tool_result_t result = tool_process_t(remotescan_args({tree}), environment, "", in_own_root_home()).wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree + "/file - Ok\nScanned objects: 1, scan errors: 0"));
}

// A server whose commands go through the shell script that serve_through()
// writes (it gets the command as "$1"), as a hostile or a broken host would
// run them. A reading command is the one that may say "File was changed".
class remotescan_hostile_test : public remotescan_test {
protected:
    std::string server_config() override
    {
        const std::string force = host_dir() + "/force";
        std::ofstream(force) << "#!/bin/sh\n. " << host_dir() << "/behaviour\n";
        for (const std::string& path : {force, host_dir()})
            fs::permissions(path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return "ForceCommand " + force + " \"$SSH_ORIGINAL_COMMAND\"\n";
    }
    // Until the test says otherwise, the server runs each command as it is;
    // the test's directory is open to the user for what the scripts write.
    void SetUp() override
    {
        remotescan_test::SetUp();
        if (IsSkipped())
            return;
        serve_through("exec /bin/sh -c \"$1\"\n");
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    void serve_through(const std::string& script) const { std::ofstream(host_dir() + "/behaviour") << script; }
    // Runs the reading commands with `scripts` (name, text) first in their PATH.
    void shadow_for_reading(const std::map<std::string, std::string>& scripts) const
    {
        const std::string bin = dir_ + "/reading";
        fs::create_directory(bin);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const auto& [name, text] : scripts) {
            std::ofstream(bin + "/" + name) << text;
            fs::permissions(bin + "/" + name, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        }
        serve_through("case \"$1\" in *\"File was changed\"*) PATH=" + bin + ":$PATH; export PATH ;; esac\n"
                      "exec /bin/sh -c \"$1\"\n");
    }
};

// A "stat" that swaps a victim, once it has checked it, for a FIFO without a
// writer or a link to a kernel file.
const std::string swapping_stat = "#!/bin/sh\n"
                                  "/usr/bin/stat \"$@\"; status=$?\n"
                                  "for last; do :; done\n"
                                  "case \"$last\" in\n"
                                  "*/fifo-victim) mkfifo \"$last.new\" && mv -f \"$last.new\" \"$last\" ;;\n"
                                  "*/proc-victim) ln -s /proc/version \"$last.new\" && mv -f \"$last.new\" \"$last\" ;;\n"
                                  "esac\n"
                                  "exit $status\n";

// A "stat" that, once it has looked at the opened "growing" file, makes it
// 1 TiB long (sparse), as its owner may while it is read.
const std::string growing_stat = "#!/bin/sh\n"
                                 "/usr/bin/stat \"$@\"; status=$?\n"
                                 "for last; do :; done\n"
                                 "file=$(readlink /proc/$$/fd/0)\n"
                                 "case \"$last:$file\" in -:*/growing) truncate -s 1T \"$file\" ;; esac\n"
                                 "exit $status\n";

TEST_F(remotescan_hostile_test, endless_standard_error_is_kept_only_up_to_its_bound)
{
    // 8 MiB of standard error without a line end, for every command.
    serve_through("head -c 8388608 /dev/zero | tr '\\0' x >&2\n");
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);

    const tool_result_t result = remotescan({tree});
    EXPECT_EQ(result.status, 125) << result.err.substr(0, 1000);
    EXPECT_THAT(result.err, HasSubstr("Warning: Exec 'ls -a \"" + tree + "\"': xxxxxxxx"));
    EXPECT_LT(result.err.size(), 64u << 10);
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1, scan errors: 1"));
}

TEST_F(remotescan_hostile_test, a_command_silent_past_the_scan_timeout_is_its_paths_error)
{
    // Reading "stalled" hangs, as a read of a hung network file system would
    // (until the channel closes, which ends its standard input): a tool that
    // waited for it would take a minute, which no load makes of the scan.
    serve_through("case \"$1\" in\n"
                  "  *stalled*\"File was changed\"*) exec timeout 60 cat >/dev/null ;;\n"
                  "  *) exec /bin/sh -c \"$1\" ;;\n"
                  "esac\n");
    const std::string tree = remote_tree({{"stalled", "x"}, {"fine", "y"}});
    give_to_user(tree);

    const auto started = std::chrono::steady_clock::now();
    // Long enough for the fine file's scan on a busy machine.
    const tool_result_t result = remotescan({tree}, {"--ScanTimeout", "5000"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree + "/stalled - Scan timeout expired\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/fine - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1"));
}

TEST_F(remotescan_hostile_test, a_path_of_quotes_is_quoted_once_per_command)
{
    // Every command the server is asked to run, each ended by a NUL.
    const std::string commands = dir_ + "/commands";
    std::ofstream{commands};
    fs::permissions(commands, fs::perms::all);
    serve_through("printf '%s\\0' \"$1\" >> " + commands + "\nexec /bin/sh -c \"$1\"\n");
    // Five levels of 250 single quotes: each is four bytes quoted, so that a
    // command naming the path several times would soon pass the exec
    // request's bound; each command is read to see that it names it once.
    const std::string quotes(250, '\'');
    std::string deep = quotes;
    for (int level = 1; level < 5; ++level)
        deep += "/" + quotes;
    const std::string tree = remote_tree({{deep + "/file", "x"}, {"top", "y"}});
    give_to_user(tree);

    const tool_result_t result = remotescan({tree, tree + "/" + deep + "/file"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count(result.out, tree + "/" + deep + "/file - Ok\n"), 2u) << result.out;
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 0"));
    // The listings and readings of the deepest directory and its file.
    const std::string quoted = oc_shell_quote(deep);
    const std::string inner = quoted.substr(1, quoted.size() - 2);
    const std::string sent = read_file(commands);
    std::size_t naming = 0;
    for (std::size_t begin = 0, end; (end = sent.find('\0', begin)) != std::string::npos; begin = end + 1) {
        const std::string command = sent.substr(begin, end - begin);
        const std::size_t named = count(command, inner);
        EXPECT_LE(named, 1u) << command;
        naming += named;
    }
    EXPECT_GE(naming, 4u);
}

TEST_F(remotescan_hostile_test, the_file_read_is_the_file_checked_and_a_fifo_swapped_in_holds_nothing)
{
    const std::string tree = remote_tree({{"fifo-victim", "a"}, {"proc-victim", "b"}, {"fine", "c"}});
    give_to_user(tree);
    shadow_for_reading({{"stat", swapping_stat}});

    // Long enough for the fine file's scan on a busy machine.
    tool_process_t tool(remotescan_args({tree}, {"--ScanTimeout", "5000"}), env(), "", in_own_root_home());
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, testing::ContainsRegex(tree + "/fifo-victim - (Scan timeout expired|IO error)\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/proc-victim - IO error\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/fine - Ok\n"));
    for (const nc::ClientMessage& m : suite_->ncheck.requests())
        EXPECT_THAT(m.data(), Not(HasSubstr("Linux version")));
    // Nothing of the scan waits on the remote host for a writer.
    EXPECT_TRUE(wait_until([&] { return processes_of(user_->name()).empty(); }, std::chrono::seconds(10)))
        << testing::PrintToString(processes_of(user_->name()));
    for (const std::string& process : processes_of(user_->name()))
        ::kill(std::stoi(process), SIGKILL);
}

TEST_F(remotescan_hostile_test, a_fifo_swapped_in_is_a_read_error_whatever_status_timeout_gives_its_kill)
{
    const std::string tree = remote_tree({{"fifo-victim", "a"}, {"fine", "c"}});
    give_to_user(tree);
    // A "timeout" that gives up on an open after a second and reports its
    // kill as 124, as some versions do.
    shadow_for_reading({{"stat", swapping_stat},
                        {"timeout", "#!/bin/sh\n"
                                    "shift 4\n"
                                    "/usr/bin/timeout --foreground -s KILL 1 \"$@\"; status=$?\n"
                                    "[ $status != 137 ] || status=124\n"
                                    "exit $status\n"}});

    // No scan timeout: only the status of "timeout" tells.
    const tool_result_t result = remotescan({tree});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree + "/fifo-victim - IO error\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/fine - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1"));
}

TEST_F(remotescan_hostile_test, a_file_read_past_the_scan_timeout_is_its_error_and_its_reader_ends_with_it)
{
    // Reading "endless" never ends, as a file that grows for ever would read,
    // and never falls silent; reading "next" waits for that reader to have
    // ended, however long: one that ran on would keep it silent past the
    // scan timeout. One channel: one at a time.
    shadow_for_reading({{"head", "#!/bin/sh\n"
                                 "case \"$(readlink /proc/$$/fd/0)\" in\n"
                                 "*/endless) exec yes ;;\n"
                                 "*/next) while pgrep -x -u \"$(id -u)\" yes >/dev/null; do sleep 0.05; done ;;\n"
                                 "esac\n"
                                 "exec /usr/bin/head \"$@\"\n"}});
    const std::string tree = remote_tree({{"endless", "x"}, {"next", "y"}});
    give_to_user(tree);
    // A checker slower than the reading: the file is also held back when its time is up.
    suite_->ncheck.window = 1 << 20;
    suite_->ncheck.bytes_per_second = 4 << 20;

    // The endless file's time, and a bound that the next file, read once the
    // endless reader has ended, cannot miss on a busy machine.
    tool_process_t tool(remotescan_args({tree}, {"--ScanTimeout", "10000", "--UseChannels", "1"}), env(), "",
                        in_own_root_home());
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree + "/endless - Scan timeout expired\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/next - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1"));
    EXPECT_TRUE(data_arrived());
    EXPECT_TRUE(wait_until([&] { return processes_of(user_->name()).empty(); }, std::chrono::seconds(30)))
        << testing::PrintToString(processes_of(user_->name()));
    for (const std::string& process : processes_of(user_->name()))
        ::kill(std::stoi(process), SIGKILL);
}

TEST_F(remotescan_hostile_test, a_file_that_grows_once_opened_is_read_up_to_its_size_at_the_open)
{
    shadow_for_reading({{"stat", growing_stat}});
    const std::string tree = remote_tree({{"growing", std::string(5000, 'g')}, {"fine", "f"}});
    give_to_user(tree);
    // A checker slow enough that a reading run past the size keeps this
    // process's memory small until the guard.
    suite_->ncheck.window = 1 << 20;
    suite_->ncheck.bytes_per_second = 1 << 20;

    // No scan timeout: only the size at the open bounds the reading.
    tool_process_t tool(remotescan_args({tree}), env(), "", in_own_root_home());
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree + "/growing - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/fine - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 0"));
    std::string sent;
    for (const nc::ClientMessage& m : suite_->ncheck.requests())
        sent += m.data();
    // The two files' bytes, in whatever order their readings ran.
    EXPECT_EQ(sent.size(), 5001u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'g'), 5000);
    // The file did grow under the reading.
    EXPECT_EQ(fs::file_size(tree + "/growing"), std::uintmax_t{1} << 40);
}

TEST_F(remotescan_hostile_test, endless_standard_error_keeps_no_command_alive_past_the_scan_timeout)
{
    serve_through("case \"$1\" in\n"
                  "  *\"File was changed\"*) exec yes 'cat: still reading' >&2 ;;\n"
                  "  *) exec /bin/sh -c \"$1\" ;;\n"
                  "esac\n");
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);

    tool_process_t tool(remotescan_args({tree}, {"--ScanTimeout", "500"}), env(), "", in_own_root_home());
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 1000);
    EXPECT_THAT(result.out, HasSubstr(tree + "/file - Scan timeout expired\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1, scan errors: 1"));
}

// A reader killed in mid-file (an administrator's kill, the OOM killer on
// the remote host) writes nothing of its own: the bytes read so far are not
// the file, which is its read error, and a given one's sets the status. So
// is a reading whose whole session is killed at once (its process group:
// logind at a logout, a cgroup's OOM kill), which leaves nothing behind to
// write an error at all.
TEST_F(remotescan_hostile_test, a_reader_killed_in_mid_file_is_the_files_error)
{
    shadow_for_reading({{"head", "#!/bin/sh\n"
                                 "case \"$(readlink /proc/$$/fd/0)\" in\n"
                                 "*/killed) /usr/bin/head -c 100; kill -9 $$ ;;\n"
                                 "*/all-killed) /usr/bin/head -c 100; read -r _ _ _ _ group _ < /proc/$$/stat;"
                                 " kill -s KILL -- -\"$group\" ;;\n"
                                 "esac\n"
                                 "exec /usr/bin/head \"$@\"\n"}});
    const std::string content(5000, 'k');
    const std::string tree = remote_tree({{"killed", content}, {"all-killed", content}, {"dir/killed", content},
                                          {"dir/all-killed", content}, {"dir/fine", content}});
    give_to_user(tree);

    const tool_result_t result = remotescan({tree + "/killed", tree + "/all-killed", tree + "/dir"});
    EXPECT_EQ(result.status, 22) << result.err;
    for (const std::string& path : {tree + "/killed", tree + "/all-killed", tree + "/dir/killed", tree + "/dir/all-killed"})
        EXPECT_THAT(result.out, HasSubstr(path + " - IO error\n"));
    EXPECT_THAT(result.out, HasSubstr(tree + "/dir/fine - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 5, scan errors: 4"));
}

// A remote host whose "stat" of a name ending in "stuck" and whose "head" of
// a file named "stalled" never return, never write and wait on a process of
// their own (stand-ins first in the remote PATH): a closed channel reaches
// none of them. Whatever the scan gives up on ends there with it.
class remotescan_given_up_test : public remotescan_test {
protected:
    std::string server_config() override
    {
        const std::string bin = host_dir() + "/bin";
        fs::create_directory(bin);
        std::ofstream(bin + "/stat") << "#!/bin/sh\n"
                                        "for last; do :; done\n"
                                        "case \"$last\" in */stuck) sleep 1000 & wait; exit ;; esac\n"
                                        "exec /usr/bin/stat \"$@\"\n";
        std::ofstream(bin + "/head") << "#!/bin/sh\n"
                                        "case \"$(readlink /proc/$$/fd/0)\" in */stalled) sleep 1000 & wait; exit ;; esac\n"
                                        "exec /usr/bin/head \"$@\"\n";
        for (const std::string& path : {host_dir(), bin, bin + "/stat", bin + "/head"})
            fs::permissions(path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return shadowing_sshd_config(bin);
    }
    // A given path that hangs, and a directory with an entry that hangs and
    // a file whose reading hangs.
    std::vector<std::string> hanging_paths() const
    {
        const std::string tree = remote_tree({{"stuck/file", "x"}, {"dir/stuck/file", "y"}, {"dir/stalled", "z"}});
        give_to_user(tree);
        return {tree + "/stuck", tree + "/dir"};
    }
    // The user's processes are all gone within 2 s; those left are killed.
    void expect_nothing_left() const
    {
        EXPECT_TRUE(wait_until([&] { return processes_of(user_->name()).empty(); }, std::chrono::seconds(2)))
            << testing::PrintToString(processes_of(user_->name()));
        for (const std::string& process : processes_of(user_->name()))
            ::kill(std::stoi(process), SIGKILL);
    }
};

TEST_F(remotescan_given_up_test, a_listing_or_reading_past_the_scan_timeout_is_its_counted_error_and_ends_remotely)
{
    const std::vector<std::string> paths = hanging_paths();
    // Long enough for the directory's own listing on a busy machine.
    const tool_result_t result = remotescan(paths, {"--ScanTimeout", "5000"});
    EXPECT_EQ(result.status, 125) << result.err;
    for (const std::string& path : {paths[0], paths[1] + "/stuck", paths[1] + "/stalled"})
        EXPECT_THAT(result.out, HasSubstr(path + " - Scan timeout expired\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 3"));
    expect_nothing_left();
}

TEST_F(remotescan_given_up_test, an_interrupt_ends_every_remote_command_that_runs)
{
    const std::vector<std::string> paths = hanging_paths();
    // No scan timeout: the commands would wait for ever.
    tool_process_t tool(remotescan_args(paths), env(), "", in_own_root_home());
    const auto hanging = [&] {
        const std::vector<std::string> processes = processes_of(user_->name());
        return std::count_if(processes.begin(), processes.end(),
                             [](const std::string& process) { return process.find("sleep") != std::string::npos; });
    };
    ASSERT_TRUE(wait_until([&] { return hanging() == 3; })) << testing::PrintToString(processes_of(user_->name()));
    ::kill(tool.pid(), SIGINT);
    const tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    expect_nothing_left();
}

// Root's tool run with a user's HOME (sudo -E, su): the host keys it trusts
// and records are root's own, in the home of the password database, whatever
// the user's known_hosts holds or leads to; a guessed key file on the user's
// side is refused with an error.
TEST_F(remotescan_test, root_with_a_users_home_keeps_its_own_known_hosts_and_refuses_the_users_keys)
{
    const std::string tree = remote_tree({{"file", "x"}});
    give_to_user(tree);
    const std::string user_home = dir_ + "/user";
    fs::create_directories(user_home + "/.ssh");
    std::ofstream(dir_ + "/root-only") << "root's\n";
    fs::permissions(dir_ + "/root-only", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir_ + "/root-only", user_home + "/.ssh/known_hosts");
    fs::copy_file(key_, user_home + "/.ssh/id_rsa");
    ox::ssh::test::run("chown -R -h 65534:65534 '" + user_home + "'");
    std::map<std::string, std::string> users_env = env();
    users_env["HOME"] = user_home;
    const std::vector<std::string> host = {"127.0.0.1", "-p", std::to_string(sshd_->port()), "-l", user_->name()};

    std::vector<std::string> with_key = {"remotescan"};
    with_key.insert(with_key.end(), host.begin(), host.end());
    with_key.insert(with_key.end(), {"-i", key_, tree});
    const tool_result_t scanned = tool_process_t(with_key, users_env, "", in_own_root_home()).wait();
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_EQ(read_file(dir_ + "/root-only"), "root's\n");
    EXPECT_THAT(read_file(dir_ + "/home/.ssh/known_hosts"),
                testing::StartsWith("[127.0.0.1]:" + std::to_string(sshd_->port()) + " ssh-rsa "));

    std::vector<std::string> guessing = {"remotescan"};
    guessing.insert(guessing.end(), host.begin(), host.end());
    guessing.push_back(tree);
    const tool_result_t refused = tool_process_t(guessing, users_env, "", in_own_root_home()).wait();
    EXPECT_EQ(refused.status, ox::EC_PERMISSION_DENIED) << refused.out;
    EXPECT_THAT(refused.err, HasSubstr("Error: \"" + user_home + "\" on the way to \"" + user_home +
                                       "/.ssh/id_rsa\" belongs to another user: Operation not permitted"));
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
        {{"127.0.0.1", "/", "--Port", "-1"}, "the argument ('-1') for option '--Port' is invalid", 125},
        {{"127.0.0.1", "/", "--Port", "0"}, "the argument ('0') for option '--Port' is invalid", 125},
        {{"127.0.0.1", "/", "--UseChannels", "-1"}, "the argument ('-1') for option '--UseChannels' is invalid", 125},
        {{"127.0.0.1", "/", "--MailMaxLevel", "-1"}, "the argument ('-1') for option '--MailMaxLevel' is invalid",
         125},
        {{"127.0.0.1", "/", "--ArchiveMaxLevel", "4294967295"},
         "the value for option '--ArchiveMaxLevel' must be <= 60", 125},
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
