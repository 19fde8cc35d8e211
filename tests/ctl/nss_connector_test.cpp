// The NSS scanner's client against a peer on a real Unix socket, run in the
// test's own event loop.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>

#include "ctl/nss_connector.h"
#include "fcheck_records.h"
#include "nss_appinfo.pb.h"
#include "peer_fixture.h"
#include "standin_frame.h"

namespace {

using testing::ElementsAre;
using reply_t = nss::ServerMessage;

// The application list puts a file-check entry ahead of the NSS entry, so the client has to pick
// the NSS entry and its socket path.
class nss_connector_test : public listening_peer_fixture {
protected:
    void SetUp() override
    {
        listening_peer_fixture::SetUp();
        oc_nss_connector_t::appinfo_list_t infos;
        infos.Add()->set_app(ox::APP_FILE_CHECK);
        ox::AppInfo& nss = *infos.Add();
        nss.set_app(ox::APP_LINUX_NSS);
        nss.MutableExtension(ox::nss_info)->set_socket_path(path());
        // connect is issued before accept so that a connection is already pending when the
        // blocking accept runs.
        client_ = oc_nss_connector_t::connect(io_, infos);
        accept();
    }

    void send(const reply_t& message) { write_frame(peer(), message); }

    // Runs the loop until `done` holds or nothing happens for five seconds.
    void run_until(const std::function<bool()>& done)
    {
        // restart is needed because an earlier run or run_until may have left the context stopped,
        // and a stopped context would return at once.
        io_.restart();
        while (!done() && io_.run_one_for(std::chrono::seconds(5)))
            ;
    }

    // The next request the client sent.
    nss::ClientMessage next_request()
    {
        // Waits until bytes are readable on the peer's end, then reads one whole frame.
        run_until([&] { return peer_.available() > 0; });
        nss::ClientMessage request;
        EXPECT_TRUE(read_frame(peer(), request));
        return request;
    }

    std::shared_ptr<oc_nss_connector_t> client_;
};

TEST_F(nss_connector_test, notifications_that_only_remove_chunks_reach_nobody)
{
    // Each delivered list records only its size.
    std::vector<int> lists;
    auto subscription = client_->subscribe_to_quarantine(
        [&](const oc_nss_connector_t::entry_list_t& entries) { lists.push_back(entries.size()); });
    reply_t removal;
    removal.set_tag(reply_t::QUARANTINE_NOTIFICATION);
    removal.add_removed_chunks("old");
    send(removal);
    reply_t closing;
    closing.set_tag(reply_t::QUARANTINE_NOTIFICATION);
    // A notification with neither entries nor removed chunks is still delivered, as an empty list.
    send(closing);
    reply_t both = removal;
    *both.add_entries() = make_qentry("e", "c");
    send(both);
    run_until([&] { return lists.size() == 2; });
    // The removal-only notification reaches nobody. The one with an entry is delivered even though
    // it also removes a chunk.
    EXPECT_THAT(lists, ElementsAre(0, 1));
}

TEST_F(nss_connector_test, answers_carry_success_unless_an_error_code_is_set_and_requests_only_set_fields)
{
    std::vector<std::string> answers;
    client_->set_quarantine_op_handler([&](std::uint32_t serial, const boost::system::error_code& error) {
        answers.push_back(std::to_string(serial) + ":" + (error ? error.message() : "ok"));
    });
    for (int code : {-1, 0, 80}) {
        reply_t answer;
        answer.set_tag(reply_t::QUARANTINE_OP_RESPONSE);
        // Serials are code + 2, so they are 1, 2 and 82. Code -1 sets no error field at all, and
        // code 0 sets an explicit success code.
        answer.set_serial(static_cast<std::uint32_t>(code + 2));
        if (code >= 0)
            answer.mutable_error()->set_code(static_cast<ox::ErrorCode>(code));
        send(answer);
    }
    run_until([&] { return answers.size() == 3; });
    EXPECT_THAT(answers, ElementsAre("1:ok", "2:ok", "82:Record not found"));

    // An empty restore path sends no restore_path field. Neither request carries a token.
    client_->restore_qentry(4, "c", "e", "");
    client_->restore_qentry(5, "c", "e", "/to");
    nss::ClientMessage request = next_request();
    EXPECT_EQ(request.serial(), 4u);
    EXPECT_FALSE(request.has_restore_path());
    EXPECT_FALSE(request.has_token());
    request = next_request();
    EXPECT_EQ(request.serial(), 5u);
    EXPECT_EQ(request.restore_path(), "/to");
}

TEST_F(nss_connector_test, an_answer_that_no_request_awaits_ends_the_run_with_11)
{
    reply_t answer;
    answer.set_tag(reply_t::THREATS_OP_RESPONSE);
    answer.set_serial(1);
    // Nothing was requested, so the answer's serial matches no pending request.
    send(answer);
    EXPECT_EQ(bare_code(run()), ox::EC_UNEXPECTED_MESSAGE);
    // The error is also written to the log as a single line naming the scanner and the tag.
    EXPECT_THAT(log_->lines, ElementsAre("Error: NSS: unexpected THREATS_OP_RESPONSE received"));
}

} // namespace
