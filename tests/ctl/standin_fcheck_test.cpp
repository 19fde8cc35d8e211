// The stand-in file checker as a process: it hands out a client socket for a
// user id on its daemon link, and the tool's client scans through it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ctl/fcheck_scan.h"
#include "standin_fcheck_clients.h"
#include "standin_frame.h"
#include "vadodor_fcheck_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using testing::UnorderedElementsAre;

class finishing_delegate_t : public oc_fcheck_scan_t::delegate {
public:
    void on_report(const ox::ScanReport& report) override { lines.push_back("clean " + report.object()); }
    void on_threat(const ox::FileThreat& threat) override
    {
        lines.push_back("threat " + threat.report().object() + " " + threat.report().virus(0).name());
    }
    void on_finished(ox::ErrorCode status) override
    {
        lines.push_back("finished " + std::to_string(status));
        scan->close();
    }
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&) override {}

    std::shared_ptr<oc_fcheck_scan_t> scan;
    std::vector<std::string> lines;
};

TEST(standin_file_checker, serves_a_client_socket_per_user_and_finds_the_test_file)
{
    char name[] = "/tmp/ctl-sfcXXXXXX";
    std::string dir = ::mkdtemp(name);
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
    fs::remove_all(dir);
}

} // namespace
