// The scan engine connector and orvex-ctl rawscan against a scan engine played
// by the test on a real Unix socket.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "ctl/se_connector.h"
#include "peer_fixture.h"
#include "se_client_ipc.pb.h"
#include "standin_fcheck_proxy.h"
#include "standin_frame.h"
#include "standin_unix_server.h"
#include "suite_fixture.h"
#include "tool_process.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Gathers requests until none has come for a while, then answers them all in
// reverse order, each with the report of its file as really read.
class engine_peer_t {
public:
    // The server calls serve for each connection it accepts. server_ is declared last, so it is
    // the first member destroyed, before the mutex and vectors that serve uses.
    explicit engine_peer_t(const std::string& path) : server_(path, [this](int fd) { serve(fd); }) {}

    // Send first a result of a serial that was never requested.
    std::atomic<bool> stray_result{false};

    // Returns a copy taken under the lock, because serve may append to requests_ while the test
    // reads it.
    std::vector<se::ClientMessage> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The largest number of requests that were held unanswered at the same time. It is atomic, so
    // it is read without the lock.
    std::size_t most_outstanding() const { return most_outstanding_; }

private:
    // Answers come only after a 100 ms lull, all at once and in reverse. For example, requests
    // with serials 1, 2, 3 are answered 3, 2, 1. This makes the client match results by serial,
    // not by order. A failed read_frame ends the connection.
    void serve(int fd)
    {
        // Serial 999 is sent before any request arrives, so the client cannot have a request with
        // that serial.
        if (stray_result)
            write_frame(fd, result(999, "/stray"));
        std::vector<se::ClientMessage> outstanding;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            // A return of 0 means only a timeout. An error result falls through to read_frame like
            // a ready socket does.
            if (::poll(&ready, 1, 100) == 0) {
                std::reverse(outstanding.begin(), outstanding.end());
                for (const auto& request : outstanding)
                    write_frame(fd, result(request.serial(), request.scan_file_request().path()));
                outstanding.clear();
                continue;
            }
            se::ClientMessage request;
            if (!read_frame(fd, request))
                return;
            // The lock guards only requests_. outstanding is local to this call of serve.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            outstanding.push_back(request);
            // The count is taken after the push. A client that sends 64 requests and then waits
            // leaves this at 64.
            most_outstanding_ = std::max(most_outstanding_.load(), outstanding.size());
        }
    }

    // If standin_scan_report returns false for the path, the report carries only the object set to
    // the path. That still gives a result with a report.
    static se::ServerMessage result(unsigned serial, const std::string& path)
    {
        se::ServerMessage message;
        message.set_tag(se::ServerMessage::SCAN_FILE_RESULT);
        message.set_serial(serial);
        if (!standin_scan_report(path, *message.mutable_scan_report()))
            message.mutable_scan_report()->set_object(path);
        return message;
    }

    mutable std::mutex mutex_;
    std::vector<se::ClientMessage> requests_;
    std::atomic<std::size_t> most_outstanding_{0};
    unix_server_t server_;
};

// The connector owns one end of a socket pair on io_. The test speaks raw frames on the other
// end's fd.
class se_connector_test : public peer_fixture {
protected:
    void SetUp() override
    {
        peer_fixture::SetUp();
        connect();
    }

    // A new connector on a new socket pair.
    void connect()
    {
        // The old connector is closed before it is replaced. peer_ is closed so that connect_pair
        // can reopen it.
        if (connector_)
            connector_->close();
        oc_local_socket_t client(io_);
        peer_.close();
        boost::asio::local::connect_pair(client, peer_);
        // The client socket is moved into the connector, so the fixture keeps only peer_.
        connector_ = oc_se_connector_t::create(std::move(client));
    }

    // read_frame and write_frame work on file descriptors, not on asio sockets.
    int peer() { return peer_.native_handle(); }

    oc_local_socket_t peer_{io_};
    std::shared_ptr<oc_se_connector_t> connector_;
};

TEST_F(se_connector_test, serials_start_at_1_and_only_the_path_changes)
{
    connector_->set_cure(true);
    EXPECT_EQ(connector_->scan_file("/a"), 1u);
    EXPECT_EQ(connector_->scan_file("/b"), 2u);
    // The frames are read from the peer only after io_ has run for a while.
    io_.run_for(std::chrono::milliseconds(100));
    std::vector<se::ClientMessage> sent(2);
    for (auto& message : sent)
        ASSERT_TRUE(read_frame(peer(), message));
    EXPECT_EQ(sent[1].serial(), 2u);
    EXPECT_EQ(sent[1].scan_file_request().path(), "/b");
    EXPECT_TRUE(sent[1].scan_file_request().cure());
    // Unset fields keep the engine's defaults; the priority is never sent.
    EXPECT_FALSE(sent[1].scan_file_request().has_packer_max_level());
    EXPECT_FALSE(sent[1].has_priority());
}

// The second case is a result with serial 1 but no scan_report set at all. That is a protocol
// violation, not an unexpected message.
TEST_F(se_connector_test, messages_other_than_a_complete_result_end_the_scan)
{
    se::ServerMessage info;
    info.set_tag(se::ServerMessage::INFO_NOTIFICATION);
    se::ServerMessage no_report;
    no_report.set_tag(se::ServerMessage::SCAN_FILE_RESULT);
    no_report.set_serial(1);
    for (const auto& [message, code, line] : std::vector<std::tuple<se::ServerMessage, ox::ErrorCode, std::string>>{
             {info, ox::EC_UNEXPECTED_MESSAGE, "Error: ScanEngine: INFO_NOTIFICATION: Unexpected IPC message"},
             {no_report, ox::EC_PROTOCOL_VIOLATION, "Error: ScanEngine: SCAN_FILE_RESULT: Protocol violation"},
         }) {
        // Each case needs a fresh connector, because the previous case's message ended its scan.
        // The log is cleared so that each case sees only its own line.
        log_->lines.clear();
        connect();
        write_frame(peer(), message);
        EXPECT_EQ(bare_code(run()), code);
        EXPECT_THAT(log_->lines, ElementsAre(line));
    }
}

TEST_F(se_connector_test, a_tag_outside_the_enumeration_is_a_bad_format)
{
    const std::string frame("\x02\x00\x00\x00\x08\x01", 6);  // tag 1, which names no server message
    ASSERT_EQ(::write(peer(), frame.data(), frame.size()), 6);
    // If the exception is not a boost system_error, it escapes the try and fails the test.
    std::exception_ptr thrown = run();
    try {
        std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(cf_proto_code(error.code()), ox::EC_BAD_MESSAGE_FORMAT);
    }
}

// Each test gets an engine listening at dir_/se. TearDown resets it before the suite fixture tears
// down.
class rawscan_command_test : public suite_fixture {
protected:
    void SetUp() override
    {
        suite_fixture::SetUp();
        engine_ = std::make_unique<engine_peer_t>(dir_ + "/se");
    }
    void TearDown() override
    {
        engine_.reset();
        suite_fixture::TearDown();
    }

    // The command and the socket path are put first, so every call talks to engine_.
    tool_result_t rawscan(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"rawscan", "--ScanEngine", dir_ + "/se"});
        return run_tool(args);
    }

    std::unique_ptr<engine_peer_t> engine_;
};

// The 198 files written here plus the two the tree already holds (clean.txt and sub/eicar.com)
// make the 200 requests.
TEST_F(rawscan_command_test, scans_a_tree_file_by_file_with_at_most_64_outstanding)
{
    for (int i = 0; i < 198; ++i)
        write(tree_ + "/sub/f" + std::to_string(i), "x");
    tool_result_t result = rawscan({tree_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(engine_->requests().size(), 200u);
    // The engine answers only after a 100 ms lull. A peak of exactly 64 therefore shows the tool
    // stopped sending at 64 and waited for answers.
    EXPECT_EQ(engine_->most_outstanding(), 64u);
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/sub/f197 - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/sub/eicar.com - infected with EICAR Test File (NOT a Virus!)\n"));
    // One line per file and nothing else: 200 newlines for 200 files.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 200);
    EXPECT_THAT(result.out, Not(HasSubstr("Scanned objects")));
}

// PackerMaxLevel=-1 leaves its field unset, and ArchiveMaxLevel=0 is sent as 0. No option was
// given for the compression ratio, yet 3000 is sent. list_clean_items and shell_trace are sent as
// false, and info_interval_ms is never sent.
TEST_F(rawscan_command_test, sends_the_options_in_every_request)
{
    ASSERT_EQ(rawscan({tree_, "--PackerMaxLevel=-1", "--Cure=yes", "--ArchiveMaxLevel=0"}).status, 0);
    for (const se::ClientMessage& message : engine_->requests()) {
        const se::ScanFileRequest& request = message.scan_file_request();
        EXPECT_FALSE(request.has_packer_max_level());
        EXPECT_EQ(request.archive_max_level(), 0u);
        EXPECT_EQ(request.max_compression_ratio(), 3000u);
        EXPECT_TRUE(request.cure());
        EXPECT_TRUE(request.has_list_clean_items() && request.has_shell_trace() && request.has_scan_timeout_ms());
        EXPECT_FALSE(request.list_clean_items() || request.shell_trace());
        EXPECT_FALSE(request.has_info_interval_ms());
    }
}

TEST_F(rawscan_command_test, a_walk_without_files_ends_without_requests)
{
    std::filesystem::create_directory(tree_ + "/empty");
    tool_result_t result = rawscan({tree_ + "/empty"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(engine_->requests().empty());
}

// "gone" is resolved against dir_, which becomes the working directory. With -d, the walk's debug
// lines go to stdout and the error goes to stderr.
TEST_F(rawscan_command_test, a_relative_path_that_does_not_exist_ends_the_walk)
{
    std::filesystem::current_path(dir_);
    tool_result_t result = rawscan({"gone", "-d"});
    EXPECT_EQ(result.status, 23);
    EXPECT_THAT(result.out, HasSubstr("Debug: Path producer: "));
    EXPECT_THAT(result.err, HasSubstr("Error: "));
}

// The unrequested serial ends the run with status 12 and a single error line.
TEST_F(rawscan_command_test, a_result_of_no_request_breaks_the_protocol)
{
    engine_->stray_result = true;
    tool_result_t result = rawscan({tree_});
    EXPECT_EQ(result.status, 12);
    EXPECT_EQ(result.err, "Error: ScanEngine: SCAN_FILE_RESULT: Protocol violation\n");
}

// Without --ScanEngine, the tool starts the program named by ORV_SCAN_ENGINE_EXE. A private TMPDIR
// makes the engine's leftovers and any surviving process traceable.
TEST_F(rawscan_command_test, without_an_engine_socket_a_private_engine_scans_and_is_stopped)
{
    std::string engine = dir_ + "/ScanEngine";
    std::filesystem::create_symlink(ORVEX_STANDIN_EXE, engine);
    std::string temp = dir_ + "/tmp";
    std::filesystem::create_directory(temp);
    tool_result_t result = run_tool({"rawscan", tree_}, {{"ORV_SCAN_ENGINE_EXE", engine}, {"TMPDIR", temp}});
    EXPECT_EQ(result.status, 0) << result.err;
    // One report per file, in the order of the answers, and no summary.
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // The matcher is unordered because the order of the answers is not pinned here.
    EXPECT_THAT(lines, testing::UnorderedElementsAre(tree_ + "/clean.txt - Ok",
                                                     tree_ + "/sub/eicar.com - infected with EICAR Test File (NOT a Virus!)"));
    // The engine inherited the temporary directory; once the tool has ended, it is gone too.
    EXPECT_THAT(processes_with_environment("TMPDIR=" + temp), testing::IsEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    // No request reached dir_/se, so the tool did not use the socket engine.
    EXPECT_TRUE(engine_->requests().empty());
}

// Status 125 marks a usage error and 23 a connection failure. For a connection failure, connect's
// own error comes before the summary line.
TEST_F(rawscan_command_test, connection_and_usage_failures)
{
    tool_result_t no_path = rawscan({});
    EXPECT_EQ(no_path.status, 125);
    EXPECT_EQ(no_path.err, "Error: Scan path not given\n");

    tool_result_t no_engine = run_tool({"rawscan", tree_, "--ScanEngine", dir_ + "/none"});
    EXPECT_EQ(no_engine.status, 23);
    EXPECT_EQ(no_engine.err, "Error: connect: No such file or directory: \"" + dir_ +
                                 "/none\"\nError: Cannot connect to ScanEngine\n");
}

} // namespace
