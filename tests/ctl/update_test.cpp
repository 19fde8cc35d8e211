// orvex-ctl update against a daemon played by the test: the progress of the
// command's own attempt as it is printed, and Stop with Rollback.
#include <gtest/gtest.h>

#include <tuple>

#include "common/time_text.h"
#include "info_fixture.h"
#include "tool_process.h"
#include "update.pb.h"

namespace {

using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

class update_command : public info_fixture {};

// The file name comes from the update service: its control characters are
// shown escaped, so that it can neither forge lines nor drive the terminal.
TEST_F(update_command, downloaded_file_names_are_printed_escaped)
{
    reply_t accepted;
    accepted.set_tag(reply_t::START_UPDATE_RESPONSE);
    accepted.set_attempt_id(5);
    daemon_->public_replies[public_t::START_UPDATE_REQUEST] = {accepted};

    std::vector<reply_t> notifications;
    auto notification = [&](const std::function<void(ox::UpdateInfo&)>& fill) {
        reply_t& reply = notifications.emplace_back();
        reply.set_tag(reply_t::UPDATE_NOTIFICATION);
        reply.mutable_update_info()->set_use_global_system(false);
        fill(*reply.mutable_update_info());
    };
    notification([](ox::UpdateInfo& info) {
        ox::UpdateProgress& progress = *info.mutable_progress();
        progress.set_stage(ox::UpdateProgress::DOWNLOADING);
        progress.set_attempt_id(5);
        progress.set_originator(ox::APP_COMMAND_LINE_TOOL);
        ox::UpdateDownloadProgress& download = *progress.mutable_download();
        download.set_files_to_process(1);
        download.set_files_processed(0);
        download.set_bytes_to_process(1);
        download.set_bytes_processed(0);
        download.set_current_file("base.avc\nAll files are up to date\x1b[2J");
    });
    notification([](ox::UpdateInfo& info) {
        ox::UpdateResult& result = *info.mutable_last_attempt();
        result.set_attempt_id(5);
        result.set_time(0);
        result.set_exit_code(ox::EC_OK);
        result.set_originator(ox::APP_COMMAND_LINE_TOOL);
    });
    daemon_->public_replies[public_t::SUBSCRIBE_TO_UPDATE] = notifications;

    tool_result_t result = run_tool({"update"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Update request accepted\n"
                          "Downloading base.avc\\nAll files are up to date\\033[2J\n"
                          "Nothing to update\n");
}

// Rollback wins over Stop: with both, in either order, the tool asks for the
// rollback alone and ends as --Rollback does, on a restore and on a refusal.
TEST_F(update_command, stop_with_rollback_performs_the_rollback_alone)
{
    ox::Vadodor2AdminMessage restored;
    restored.set_tag(ox::Vadodor2AdminMessage::ROLLBACK_UPDATE_RESPONSE);
    restored.set_timestamp(1700000000);
    ox::Vadodor2AdminMessage refused = restored;
    refused.clear_timestamp();
    refused.mutable_error()->set_code(ox::EC_NO_SUCH_ENTRY);
    for (const auto& [reply, status, out] :
         {std::tuple{restored, 0, "All updatable files restored as " + cf_time_text(1700000000) + "\n"},
          std::tuple{refused, int(ox::EC_NO_SUCH_ENTRY), std::string()}}) {
        daemon_->admin_replies[ox::Admin2VadodorMessage::ROLLBACK_UPDATE_REQUEST] = {reply};
        std::string alone_err;
        for (const auto& args : {std::vector<std::string>{"update", "--Rollback"},
                                 std::vector<std::string>{"update", "--Stop", "--Rollback"},
                                 std::vector<std::string>{"update", "--Rollback", "--Stop"}}) {
            const std::size_t asked = daemon_->admin_requests().size();
            // Bounded: the daemon here leaves a stop unanswered.
            const tool_result_t result = tool_process_t(args, env()).wait(std::chrono::seconds(10));
            EXPECT_EQ(result.status, status) << args.back() << result.err;
            EXPECT_EQ(result.out, out) << args.back();
            if (args.size() == 2)
                alone_err = result.err;
            EXPECT_EQ(result.err, alone_err) << args.back();
            ASSERT_EQ(daemon_->admin_requests().size(), asked + 1) << args.back();
            EXPECT_EQ(daemon_->admin_requests().back().tag(), ox::Admin2VadodorMessage::ROLLBACK_UPDATE_REQUEST);
        }
    }
    EXPECT_TRUE(daemon_->public_requests().empty());
}

} // namespace
