// The stand-in file checker as a process: it hands out a client socket for a
// user id on its daemon link, and the tool's client scans through it. Its
// client side on a large tree: reports in batches, and the unread mode.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "ctl/fcheck_scan.h"
#include "standin_fcheck_clients.h"
#include "standin_frame.h"
#include "vadodor_fcheck_ipc.pb.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing::UnorderedElementsAre;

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
    temp_dir_t temp("ctl-");
    const std::string dir = temp.path().string();
    fs::create_directories(dir + "/tree");
    std::ofstream(dir + "/tree/clean") << "clean";
    std::ofstream(dir + "/tree/eicar") << standin_eicar;
    fs::create_symlink(ORVEX_STANDIN_EXE, dir + "/FileCheck");

    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(link[0]);
        ::setenv("COM_ORVEX_MONITOR", std::to_string(link[1]).c_str(), 1);
        ::execl((dir + "/FileCheck").c_str(), "FileCheck", nullptr);
        ::_exit(127);
    }
    ::close(link[1]);

    ox::Vadodor2FCheckMessage request;
    request.set_tag(ox::Vadodor2FCheckMessage::CREATE_SOCKET_REQUEST);
    request.set_uid(::getuid());
    write_frame(link[0], request);
    ox::FCheck2VadodorMessage response;
    ASSERT_TRUE(read_frame(link[0], response));
    EXPECT_EQ(response.tag(), ox::FCheck2VadodorMessage::CREATE_SOCKET_RESPONSE);
    EXPECT_EQ(response.uid(), ::getuid());

    boost::asio::io_context io;
    finishing_delegate_t delegate;
    delegate.scan = oc_fcheck_scan_t::connect(io, response.client_socket());
    delegate.scan->set_delegate(&delegate);
    delegate.scan->start_scan({dir + "/tree"}, {}, false);
    io.run_for(std::chrono::seconds(10));
    EXPECT_THAT(delegate.lines, UnorderedElementsAre("clean " + dir + "/tree/clean",
                                                     "threat " + dir + "/tree/eicar EICAR Test File (NOT a Virus!)",
                                                     "finished 0"));

    ::close(link[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(response.client_socket()));
}

// More files than one notification holds, every one the test file: read, each
// is a threat of its own id; unread, each is clean.
TEST(standin_file_checker, reports_a_tree_in_batches_read_or_unread)
{
    temp_dir_t temp("ctl-");
    const std::string dir = temp.path().string();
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
