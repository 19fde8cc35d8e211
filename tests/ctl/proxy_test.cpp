// The file checker's proxy client against a peer played by the test, and
// orvex-ctl proxyscan against the stand-in file checker.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "ctl/fcheck_proxy.h"
#include "peer_fixture.h"
#include "standin_frame.h"
#include "suite_fixture.h"
#include "tool_process.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using client_t = fc::ClientMessage;
using server_t = fc::ServerMessage;

// Records the proxy's events; scans its paths once the proxy is open and
// stops the loop when nothing is pending.
class recording_delegate_t : public oc_fcheck_proxy_t::delegate_t {
public:
    recording_delegate_t(boost::asio::io_context& io, std::vector<std::string> paths)
        : io_(io), paths_(std::move(paths))
    {
    }

    // Paths are scanned in the given order as soon as the proxy opens, so they take serials 1, 2,
    // 3 in that order.
    void on_opened() override
    {
        calls.push_back("opened");
        for (const auto& path : paths_)
            proxy->scan(path);
    }
    void on_report(const ox::ScanReport& report) override
    {
        calls.push_back("report " + report.object() + (report.has_error() ? " " + ox::ScanError_Name(report.error()) : ""));
    }
    // Stopping the loop makes run return without waiting out its five-second limit.
    void on_idle() override
    {
        calls.push_back("idle");
        io_.stop();
    }

    // Filled in by run_against after connect, because the proxy needs the delegate first.
    std::shared_ptr<oc_fcheck_proxy_t> proxy;
    std::vector<std::string> calls;

private:
    boost::asio::io_context& io_;
    std::vector<std::string> paths_;
};

class proxy_client_test : public listening_peer_fixture {
protected:
    static server_t opened()
    {
        server_t message;
        message.set_tag(server_t::OPEN_PROXY_RESPONSE);
        return message;
    }

    // The error is set only when one is given, and the report object only when non-empty. So
    // answer(1, {}) has neither.
    static server_t answer(unsigned serial, std::optional<ox::ErrorCode> error, const std::string& report = "")
    {
        server_t message;
        message.set_tag(server_t::PROXY_SCAN_RESPONSE);
        message.set_serial(serial);
        if (error)
            message.mutable_error()->set_code(*error);
        if (!report.empty())
            message.mutable_scan_report()->set_object(report);
        return message;
    }

    // Opens a proxy for `paths` on the played peer, which has queued `replies`.
    std::exception_ptr run_against(const std::vector<server_t>& replies, std::vector<std::string> paths)
    {
        // Drops the connection left by an earlier run_against in the same test, so that accept can
        // take the new one.
        peer_.close();
        delegate_ = std::make_unique<recording_delegate_t>(io_, std::move(paths));
        delegate_->proxy = oc_fcheck_proxy_t::connect(io_, path(), *delegate_);
        accept();
        // The replies sit in the socket before open_proxy is called, and the client reads them
        // once the loop runs.
        for (const server_t& reply : replies)
            write_frame(peer(), reply);
        delegate_->proxy->open_proxy(ox::APP_COMMAND_LINE_TOOL, 77, fc::ProxyOptions());
        std::exception_ptr thrown = run();
        // The proxy is closed even when a handler threw, before the next case connects again.
        delegate_->proxy->close();
        return thrown;
    }

    std::unique_ptr<recording_delegate_t> delegate_;
};

TEST_F(proxy_client_test, answers_in_any_order_each_become_a_report_and_idle_comes_after_the_last)
{
    // Answers arrive as 2, 1, 3. The reports follow the order of arrival, not the order of the
    // serials.
    std::exception_ptr thrown =
        run_against({opened(), answer(2, ox::EC_NO_SUCH_ENTRY), answer(1, ox::EC_SCAN_LIMIT_REACHED, "/a report"),
                     answer(3, ox::EC_NOT_A_REGULAR_FILE)},
                    {"/a", "/b", "/c"});
    EXPECT_EQ(thrown, nullptr);
    // An error alone becomes the path's report; a report beside an error wins.
    EXPECT_THAT(delegate_->calls, ElementsAre("opened", "report /b SE_FILE_NOT_FOUND", "report /a report",
                                              "report /c SE_FILE_NOT_REGULAR", "idle"));
}

TEST_F(proxy_client_test, requests_carry_the_origin_and_serials_from_1)
{
    run_against({opened(), answer(1, {}, "/a"), answer(2, {}, "/b")}, {"/a", "/b"});
    // The client's three frames are still unread in the peer's socket after the run, so they can
    // be read in order here.
    std::vector<client_t> sent(3);
    for (auto& message : sent)
        ASSERT_TRUE(read_frame(peer(), message));
    EXPECT_EQ(sent[0].tag(), client_t::OPEN_PROXY_REQUEST);
    EXPECT_EQ(sent[0].origin(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(sent[0].pid(), 77u);
    // Only scan requests carry serials; the opening request has none.
    EXPECT_FALSE(sent[0].has_serial());
    EXPECT_EQ(sent[1].serial(), 1u);
    EXPECT_EQ(sent[1].path(), "/a");
    EXPECT_EQ(sent[2].serial(), 2u);
}

TEST_F(proxy_client_test, answers_that_break_the_protocol_end_the_client)
{
    server_t no_serial = answer(1, {}, "/a");
    no_serial.clear_serial();
    server_t refused = opened();
    refused.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    server_t alarm;
    alarm.set_tag(server_t::PROXY_ALARM);
    // The cases are a scan answer without a serial, one with neither error nor report, a repeated
    // serial 1, an alarm, and a refused opening.
    const struct {
        std::vector<server_t> replies;
        ox::ErrorCode code;
        std::string text;
    } cases[] = {
        {{opened(), no_serial}, ox::EC_PROTOCOL_VIOLATION, "FileCheck: PROXY_SCAN_RESPONSE: Protocol violation"},
        {{opened(), answer(1, {})}, ox::EC_PROTOCOL_VIOLATION, "FileCheck: PROXY_SCAN_RESPONSE: Protocol violation"},
        {{opened(), answer(1, {}, "/a"), answer(1, {}, "/a")}, ox::EC_INVALID_ARGUMENT,
         "FileCheck: PROXY_SCAN_RESPONSE: Invalid argument"},
        {{opened(), alarm}, ox::EC_UNEXPECTED_MESSAGE, "FileCheck: PROXY_ALARM: Unexpected IPC message"},
        {{refused}, ox::EC_PERMISSION_DENIED, "Permission denied"},
    };
    for (const auto& c : cases) {
        // Two paths, so that the first answer leaves the scan open.
        std::exception_ptr thrown = run_against(c.replies, {"/a", "/b"});
        ASSERT_NE(thrown, nullptr) << c.text;
        // Either exception type is accepted. Each must carry the expected code and message.
        try {
            std::rethrow_exception(thrown);
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(cf_proto_code(error.code()), c.code);
            EXPECT_EQ(std::string(error.what()), c.text);
        } catch (const cf_proto_exception_t& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    // None of these failures goes to the log; they reach the caller only as exceptions.
    EXPECT_TRUE(log_->lines.empty());
}

TEST_F(proxy_client_test, an_error_record_of_success_opens_the_proxy)
{
    server_t success = opened();
    // An error record that holds success counts as a plain opening.
    success.mutable_error()->set_code(ox::EC_OK);
    EXPECT_EQ(run_against({success, answer(1, {}, "/a")}, {"/a"}), nullptr);
    EXPECT_THAT(delegate_->calls, ElementsAre("opened", "report /a", "idle"));
}

class proxyscan_command_test : public suite_fixture {};

TEST_F(proxyscan_command_test, reports_every_file_and_the_summary)
{
    // Only the archive level is given on the command line; the other proxy options checked below
    // come from the tool.
    tool_result_t result = run_tool({"proxyscan", tree_, "--ArchiveMaxLevel=3"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/clean.txt - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/sub/eicar.com - infected with EICAR Test File (NOT a Virus!)\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 0, threats found: 1,"));
    EXPECT_EQ(result.err, "");

    auto sent = suite_->fcheck.requests();
    // Three requests are expected: the opening plus one scan for each of the two files.
    ASSERT_EQ(sent.size(), 3u);
    const fc::ProxyOptions& options = sent[0].proxy_options();
    // The timeout field is set explicitly to 0 rather than left unset.
    EXPECT_TRUE(options.has_scan_timeout_ms());
    EXPECT_EQ(options.scan_timeout_ms(), 0u);
    EXPECT_EQ(options.archive_max_level(), 3u);
    EXPECT_EQ(options.max_compression_ratio(), 3000u);
    EXPECT_EQ(sent[2].serial(), 2u);
    // This command does not announce itself to the daemon.
    EXPECT_EQ(suite_->daemon_requests().size(), 1u);
}

TEST_F(proxyscan_command_test, without_files_the_summary_follows_the_opening)
{
    // An empty directory gives no scans, so only the opening request is sent.
    std::filesystem::create_directory(tree_ + "/empty");
    tool_result_t result = run_tool({"proxyscan", tree_ + "/empty"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 0,"));
    EXPECT_EQ(suite_->fcheck.requests().size(), 1u);
}

TEST_F(proxyscan_command_test, interrupt_prints_the_summary_and_exits_with_4)
{
    // With silent set, the file checker does not answer scans, so the tool stays busy until
    // interrupted.
    suite_->fcheck.silent = true;
    tool_process_t tool({"proxyscan", tree_}, env());
    // Polls for up to 500 × 10 ms = 5 s until the tool's first request arrives, so that the signal
    // lands during the scan.
    for (int i = 0; i < 500 && suite_->fcheck.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4);
    // The interrupt message is followed by the summary, with no objects counted.
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
}

TEST_F(proxyscan_command_test, no_path_is_a_usage_error)
{
    // A missing path is rejected with 125 and an error message.
    tool_result_t result = run_tool({"proxyscan"}, env());
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: scan path not given\n");
}

} // namespace
