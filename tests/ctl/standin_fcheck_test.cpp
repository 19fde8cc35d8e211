// The stand-in components as processes. As file checker it hands out a client
// socket of the user's own for a user id on its daemon link, the tool's client
// scans through it, it reports its clients in statistics and ends with its
// link, scans under way included; its client side on a large tree reports in
// batches, read or unread. As scan engine started without a daemon it serves
// the scan-engine client protocol on the socket its command line names.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "ctl/fcheck_scan.h"
#include "ctl/se_connector.h"
#include "fcheck_appstat.pb.h"
#include "standin_fcheck_clients.h"
#include "standin_frame.h"
#include "tests/support/socket_listens.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "vadodor_fcheck_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using testing::UnorderedElementsAre;

// The stand-in run as `role` with the script `script` and the arguments
// `args`; with a link, the test plays the daemon on it. Killed and reaped at
// the end unless it has ended.
class standin_run_t {
public:
    standin_run_t(const std::string& dir, const std::string& role, const std::string& script,
                  const std::vector<std::string>& args = {}, bool link = true)
    {
        const std::string exe = dir + "/" + role;
        if (!fs::exists(exe))
            fs::create_symlink(ORVEX_STANDIN_EXE, exe);
        int pair[2] = {-1, -1};
        if (link && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("socketpair");
        // Made before the fork: the child only execs.
        std::vector<std::string> strings{exe};
        strings.insert(strings.end(), args.begin(), args.end());
        const std::size_t arg_count = strings.size();
        for (char** variable = environ; *variable; ++variable)
            strings.emplace_back(*variable);
        strings.push_back("ORVEX_STANDIN=" + script);
        if (link)
            strings.push_back("COM_ORVEX_MONITOR=" + std::to_string(pair[1]));
        std::vector<char*> argv, envp;
        for (std::size_t i = 0; i < strings.size(); ++i)
            (i < arg_count ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (link)
                ::fcntl(pair[1], F_SETFD, 0);
            ::execve(argv.front(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (link) {
            ::close(pair[1]);
            link_ = pair[0];
        }
    }

    ~standin_run_t()
    {
        close_link();
        if (!ended_)
            ::kill(pid_, SIGKILL);
        reap(std::chrono::seconds(30));
    }

    int link() const { return link_; }

    void close_link()
    {
        if (link_ >= 0)
            ::close(link_);
        link_ = -1;
    }

    // Whether the process ended (and was reaped) within `limit`; its status is kept.
    bool reap(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended_) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            else if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    int status() const { return status_; }

    // The next message on the link; false when none came in 30 seconds.
    bool receive(ox::FCheck2VadodorMessage& message) const
    {
        pollfd ready{link_, POLLIN, 0};
        return ::poll(&ready, 1, 30000) == 1 && read_frame(link_, message);
    }

    // The next message with `tag`, the others skipped.
    ox::FCheck2VadodorMessage receive(ox::FCheck2VadodorMessage::MessageTag tag) const
    {
        ox::FCheck2VadodorMessage message;
        while (receive(message))
            if (message.tag() == tag)
                return message;
        ADD_FAILURE() << "no " << ox::FCheck2VadodorMessage::MessageTag_Name(tag);
        return message;
    }

    // The client socket that the stand-in hands out for `uid`.
    std::string socket_for(unsigned uid) const
    {
        ox::Vadodor2FCheckMessage request;
        request.set_tag(ox::Vadodor2FCheckMessage::CREATE_SOCKET_REQUEST);
        request.set_uid(uid);
        write_frame(link_, request);
        ox::FCheck2VadodorMessage response = receive(ox::FCheck2VadodorMessage::CREATE_SOCKET_RESPONSE);
        EXPECT_EQ(response.uid(), uid);
        EXPECT_FALSE(response.has_error()) << response.ShortDebugString();
        return response.client_socket();
    }

private:
    pid_t pid_ = -1;
    int link_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

// A client connected to the Unix socket at `path`; -1 on failure.
int connect_to(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class finishing_delegate_t : public oc_fcheck_scan_t::delegate {
public:
    void on_report(const ox::ScanReport& report) override { lines.push_back("clean " + report.object()); }
    void on_threat(const ox::FileThreat& threat) override
    {
        lines.push_back("threat " + threat.report().object() + " " + threat.report().virus(0).name());
        threat_ids.insert(threat.threat_id());
    }
    void on_finished(ox::ErrorCode status) override
    {
        lines.push_back("finished " + std::to_string(status));
        scan->close();
    }
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&) override {}

    std::shared_ptr<oc_fcheck_scan_t> scan;
    std::vector<std::string> lines;
    std::set<std::uint32_t> threat_ids;
};

TEST(standin_file_checker, serves_a_client_socket_per_user_and_finds_the_test_file)
{
    temp_dir_t dir("ctl-sin");
    fs::create_directories(dir.path().string() + "/tree");
    std::ofstream(dir.path().string() + "/tree/clean") << "clean";
    std::ofstream(dir.path().string() + "/tree/eicar") << standin_eicar;
    standin_run_t standin(dir.path().string(), "FileCheck", "");

    // The user's socket is the user's own; without a configured run
    // directory it lies beside the stand-in's link, not loose in /tmp.
    const std::string socket = standin.socket_for(::getuid());
    EXPECT_EQ(fs::path(socket).parent_path(), dir.path());
    struct stat status {};
    ASSERT_EQ(::stat(socket.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::getuid());
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    if (::getuid() == 0) {
        const std::string nobody = standin.socket_for(65534);
        ASSERT_EQ(::stat(nobody.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
    }

    boost::asio::io_context io;
    finishing_delegate_t delegate;
    delegate.scan = oc_fcheck_scan_t::connect(io, socket);
    delegate.scan->set_delegate(&delegate);
    delegate.scan->start_scan({dir.path().string() + "/tree"}, {}, false);
    io.run_for(std::chrono::seconds(10));
    EXPECT_THAT(delegate.lines, UnorderedElementsAre("clean " + dir.path().string() + "/tree/clean",
                                                     "threat " + dir.path().string() + "/tree/eicar EICAR Test File (NOT a Virus!)",
                                                     "finished 0"));

    standin.close_link();
    ASSERT_TRUE(standin.reap(std::chrono::seconds(30)));
    EXPECT_TRUE(WIFEXITED(standin.status()) && WEXITSTATUS(standin.status()) == 0);
    EXPECT_FALSE(fs::exists(socket));
}

// Reports of the client triple: all 0 while idle, the client's arrival and
// departure while one comes and goes, and the files scanned for it.
TEST(standin_file_checker, reports_its_clients_and_scans_in_statistics)
{
    temp_dir_t dir("ctl-sin");
    std::ofstream(dir.path().string() + "/clean") << "clean";
    standin_run_t standin(dir.path().string(), "FileCheck", "stat:20");
    auto next_stat = [&] {
        ox::FCheckAppStat stat = standin.receive(ox::FCheck2VadodorMessage::MY_STAT_NOTIFICATION).stat();
        return std::make_tuple(stat.clients().base(), stat.clients().in(), stat.clients().out(), stat);
    };
    const auto idle = std::make_tuple(0ul, 0ul, 0ul);
    auto triple = [](const auto& report) {
        return std::make_tuple(std::get<0>(report), std::get<1>(report), std::get<2>(report));
    };
    EXPECT_EQ(triple(next_stat()), idle);

    boost::asio::io_context io;
    finishing_delegate_t delegate;
    delegate.scan = oc_fcheck_scan_t::connect(io, standin.socket_for(::getuid()));
    delegate.scan->set_delegate(&delegate);
    delegate.scan->start_scan({dir.path().string() + "/clean"}, {}, false);
    io.run_for(std::chrono::seconds(10));
    ASSERT_EQ(delegate.lines.back(), "finished 0");

    // The connection came and went, and one file was scanned for this process.
    std::uint64_t came = 0, went = 0, files = 0;
    for (int reports = 0; reports < 1000 && (went == 0 || files == 0); ++reports) {
        const auto report = next_stat();
        came += std::get<1>(report);
        went += std::get<2>(report);
        for (const ox::FCheckScanStat& scan : std::get<3>(report).scan())
            if (scan.origin() == ox::APP_COMMAND_LINE_TOOL && scan.pid() == static_cast<unsigned>(::getpid()))
                files += scan.scanned_files();
    }
    EXPECT_EQ(came, 1u);
    EXPECT_EQ(went, 1u);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(triple(next_stat()), idle);
}

// A scan of 200 files, each after a pause of 100 ms, would last 20 s; the
// stand-in ends with its link long before.
TEST(standin_file_checker, ends_with_its_daemon_link_even_during_a_scan)
{
    temp_dir_t dir("ctl-sin");
    fs::create_directories(dir.path().string() + "/tree");
    for (int i = 0; i < 200; ++i)
        std::ofstream(dir.path().string() + "/tree/" + std::to_string(i)) << "clean";
    standin_run_t standin(dir.path().string(), "FileCheck", "slow-scan:100");
    const std::string socket = standin.socket_for(::getuid());
    int client = connect_to(socket);
    ASSERT_GE(client, 0);
    fc::ClientMessage start;
    start.set_tag(fc::ClientMessage::START_SCAN_REQUEST);
    start.mutable_scan_request()->add_included_path(dir.path().string() + "/tree");
    start.mutable_scan_request()->set_origin(ox::APP_COMMAND_LINE_TOOL);
    start.mutable_scan_request()->set_origin_pid(::getpid());
    write_frame(client, start);
    fc::ServerMessage started;
    ASSERT_TRUE(read_frame(client, started));
    EXPECT_EQ(started.tag(), fc::ServerMessage::START_SCAN_RESPONSE);

    const auto closed = std::chrono::steady_clock::now();
    standin.close_link();
    ASSERT_TRUE(standin.reap(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(standin.status()) && WEXITSTATUS(standin.status()) == 0);
    EXPECT_FALSE(fs::exists(socket));
    ::close(client);
}

class se_results_t : public oc_se_connector_t::delegate {
public:
    void on_result(std::unique_ptr<ox::ScanReport> report, std::uint32_t serial) override
    {
        results[serial] = report->object() + (report->virus_size() > 0 ? " " + report->virus(0).name() : "") +
                          (report->has_error() ? " error " + std::to_string(report->error()) : "");
    }
    std::map<std::uint32_t, std::string> results;
};

TEST(standin_scan_engine, serves_the_client_protocol_on_the_socket_of_its_command_line)
{
    temp_dir_t dir("ctl-sin");
    std::ofstream(dir.path().string() + "/clean") << "clean";
    std::ofstream(dir.path().string() + "/eicar") << standin_eicar;
    const std::string socket = dir.path().string() + "/.orvex.se";
    standin_run_t engine(dir.path().string(), "ScanEngine", "", {socket, "--LogLevel=NOTICE", "--Log=STDERR"}, false);

    boost::asio::io_context io;
    se_results_t results;
    ASSERT_TRUE(wait_until([&] { return socket_listens(socket); })) << "the engine does not listen on " << socket;
    std::shared_ptr<oc_se_connector_t> connector = oc_se_connector_t::connect(io, socket);
    ASSERT_TRUE(connector);
    connector->set_delegate(&results);
    for (const std::string name : {"clean", "eicar", "missing"})
        connector->scan_file(dir.path().string() + "/" + name);
    for (int turn = 0; results.results.size() < 3 && turn < 1000; ++turn)
        io.run_for(std::chrono::milliseconds(10));
    EXPECT_THAT(results.results,
                testing::ElementsAre(testing::Pair(1u, dir.path().string() + "/clean"),
                                     testing::Pair(2u, dir.path().string() + "/eicar EICAR Test File (NOT a Virus!)"),
                                     testing::Pair(3u, dir.path().string() + "/missing error " + std::to_string(ox::SE_READ_ERROR))));
}

// More files than one notification holds, every one the test file: read, each
// is a threat of its own id; unread, each is clean.
TEST(standin_file_checker, reports_a_tree_in_batches_read_or_unread)
{
    temp_dir_t scratch("ctl-sin");
    const std::string dir = scratch.path().string();
    const std::size_t files = 1500;
    fs::create_directories(dir + "/tree");
    for (std::size_t i = 0; i < files; ++i)
        std::ofstream(dir + "/tree/" + std::to_string(i)) << standin_eicar;

    for (bool unread : {false, true}) {
        standin_fcheck_clients_t checker(dir + "/fc");
        checker.unread = unread;
        boost::asio::io_context io;
        finishing_delegate_t delegate;
        delegate.scan = oc_fcheck_scan_t::connect(io, dir + "/fc");
        delegate.scan->set_delegate(&delegate);
        delegate.scan->start_scan({dir + "/tree"}, {}, false);
        io.run_for(std::chrono::seconds(30));

        ASSERT_EQ(delegate.lines.size(), files + 1) << "unread " << unread;
        EXPECT_EQ(delegate.lines.back(), "finished 0");
        const std::string first = unread ? "clean " : "threat ";
        EXPECT_EQ(std::count_if(delegate.lines.begin(), delegate.lines.end(),
                                [&](const std::string& line) { return line.starts_with(first + dir + "/tree/"); }),
                  files)
            << "unread " << unread;
        EXPECT_EQ(delegate.threat_ids.size(), unread ? 0 : files);
    }
}

} // namespace
