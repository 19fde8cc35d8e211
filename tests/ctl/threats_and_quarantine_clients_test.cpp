// The file checker's threats and quarantine clients against a peer on a real
// Unix socket, run in the test's own event loop.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/filesystem/exception.hpp>

#include "../common/recording_log.h"
#include "ctl/fcheck_connector.h"
#include "ctl/fcheck_quarantine.h"
#include "fcheck_records.h"
#include "standin_frame.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::ElementsAre;
using reply_t = fc::ServerMessage;
using stream_t = boost::asio::local::stream_protocol;

// A server message with only its tag set; each test adds serial, error or payload as needed.
reply_t reply(reply_t::ServerMessageTag tag)
{
    reply_t message;
    message.set_tag(tag);
    return message;
}

// Connects a client of type Client to a socket whose other end the test holds.
template <typename Client> class fcheck_client_test : public testing::Test {
protected:
    // Debug level records the "<--" and "-->" traffic lines that the tests compare.
    void SetUp() override
    {
        cf_log_t::level_ = cf_log_t::Debug;
        cf_set_log(log_);
        // The acceptor must be listening before connect; accept then hands the connected end to
        // peer_. The acceptor itself is dropped when SetUp returns.
        stream_t::acceptor acceptor(io_, stream_t::endpoint(dir_ + "/fc"));
        client_ = Client::connect(io_, dir_ + "/fc");
        acceptor.accept(peer_);
    }

    // The raw descriptor lets write_frame and read_frame work on the peer outside asio.
    int peer() { return peer_.native_handle(); }

    // Runs the loop until `done` holds, a handler throws or nothing happens for
    // five seconds; returns the text of what was thrown ("" for nothing, "code N"
    // for a bare code).
    std::string run(const std::function<bool()>& done = [] { return false; })
    {
        try {
            // Without restart, a loop that stopped for lack of work in an earlier run would return
            // at once and run no handler.
            io_.restart();
            while (!done() && io_.run_one_for(std::chrono::seconds(5)))
                ;
        } catch (ox::ErrorCode code) {
            return "code " + std::to_string(code);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    std::vector<std::string> sent()
    {
        std::vector<std::string> tags;
        fc::ClientMessage request;
        // available() keeps the loop from waiting on a peer that sent nothing more; each whole
        // frame adds its tag name.
        while (peer_.available() && read_frame(peer(), request))
            tags.push_back(fc::ClientMessage::ClientMessageTag_Name(request.tag()));
        return tags;
    }

    boost::asio::io_context io_;
    stream_t::socket peer_{io_};
    temp_dir_t temp_{"ctl-"};
    // dir_ is built from temp_, so temp_ must stay declared before it.
    std::string dir_ = temp_.path().string();
    std::shared_ptr<Client> client_;
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
};

using threats_client_test = fcheck_client_test<oc_fcheck_connector_t>;
using quarantine_client_test = fcheck_client_test<oc_fcheck_quarantine_t>;

TEST_F(threats_client_test, answers_reach_the_callback_by_serial_with_code_0_for_success)
{
    std::vector<std::string> answers;
    client_->set_op_callback([&](std::uint32_t serial, const ox::Error& error, const fc::ServerMessage&) {
        answers.push_back(std::to_string(serial) + " " + std::to_string(error.code()));
    });
    std::vector<std::uint32_t> listed;
    auto subscription = client_->subscribe_to_threats([&](const oc_fcheck_connector_t::threat_list_t& threats) {
        for (const auto& threat : threats)
            listed.push_back(threat.threat_id());
    });
    // The serials given here come back in the replies. Answers reach the callback in the order the
    // replies arrive, so serial 9 comes before 4.
    client_->cure_threat(4, 4);
    client_->ignore_threat(9, 9);
    reply_t failed = reply(reply_t::THREATS_OP_RESPONSE);
    failed.set_serial(9);
    // EC_PERMISSION_DENIED arrives as code 24, while the reply with no error reports 0.
    failed.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    write_frame(peer(), failed);
    reply_t done = reply(reply_t::THREATS_OP_RESPONSE);
    done.set_serial(4);
    write_frame(peer(), done);
    reply_t list = reply(reply_t::THREATS_NOTIFICATION);
    *list.add_threats() = make_threat(4, "/four");
    write_frame(peer(), list);
    // The notification is written last, so once it is listed, both earlier replies have been
    // handled.
    EXPECT_EQ(run([&] { return !listed.empty(); }), "");
    EXPECT_THAT(answers, ElementsAre("9 24", "4 0"));
    EXPECT_THAT(listed, ElementsAre(4u));
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "CURE_THREAT_REQUEST", "IGNORE_THREAT_REQUEST"));
    // The log gives the notification's serialized byte size, so the expected text is computed from
    // the same message.
    std::string size = std::to_string(list.ByteSizeLong());
    EXPECT_THAT(log_->lines, ElementsAre("Debug: FileCheck <-- SUBSCRIBE_TO_THREATS",
                                         "Debug: FileCheck <-- CURE_THREAT_REQUEST",
                                         "Debug: FileCheck <-- IGNORE_THREAT_REQUEST",
                                         "Debug: FileCheck --> THREATS_OP_RESPONSE: Permission denied",
                                         "Debug: FileCheck --> THREATS_OP_RESPONSE: OK",
                                         "Debug: FileCheck --> THREATS_NOTIFICATION n=1 size=" + size));
}

TEST_F(threats_client_test, a_message_of_another_service_is_unexpected)
{
    write_frame(peer(), reply(reply_t::START_SCAN_RESPONSE));
    EXPECT_EQ(run(), "code 11");
    EXPECT_THAT(log_->lines, ElementsAre("Error: FileCheck: unexpected START_SCAN_RESPONSE received"));
}

TEST_F(threats_client_test, a_frame_that_does_not_parse_names_the_file_checker)
{
    // A valid four-byte length of 2 followed by two body bytes, so the framing holds and only the
    // body fails to parse.
    std::uint32_t length = 2;
    ASSERT_EQ(::write(peer(), &length, 4), 4);
    ASSERT_EQ(::write(peer(), "\x08\x05", 2), 2);  // tag 5 names no reply
    EXPECT_EQ(run(), "FileCheck: Invalid IPC message format");
}

TEST_F(threats_client_test, connect_failures_name_the_path_only_for_the_threats_client)
{
    // The threats client's failure is a filesystem_error, whose text carries the path; the
    // quarantine client's plain system_error text has no path, as the exact match below shows.
    EXPECT_THROW(oc_fcheck_connector_t::connect(io_, dir_ + "/none"), boost::filesystem::filesystem_error);
    try {
        oc_fcheck_quarantine_t::connect(io_, dir_ + "/none");
        FAIL();
    } catch (const boost::system::system_error& error) {
        EXPECT_STREQ(error.what(), "connect: No such file or directory");
    }
}

// A notification with list_result set ends the listing, and the client then sends one
// unsubscription.
TEST_F(quarantine_client_test, a_listing_ends_with_one_unsubscription_and_an_empty_list)
{
    std::vector<std::size_t> listings;
    client_->subscribe_to_quarantine(
        [&](const oc_fcheck_quarantine_t::entry_list_t& entries) { listings.push_back(entries.size()); });
    reply_t first = reply(reply_t::QUARANTINE_NOTIFICATION);
    *first.add_entries() = make_qentry("a", "1");
    write_frame(peer(), first);
    // The copy keeps entry "a" and adds "b", so the second notification carries two entries and
    // the callback sees 2.
    reply_t last = first;
    *last.add_entries() = make_qentry("b", "2");
    last.set_list_result(ox::EC_OK);
    write_frame(peer(), last);
    EXPECT_EQ(run([&] { return listings.size() == 2; }), "");
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE"));
    // After the unsubscription a notification delivers nothing more.
    write_frame(peer(), first);
    write_frame(peer(), reply(reply_t::QUARANTINE_UNSUBSCRIBED));
    write_frame(peer(), reply(reply_t::QUARANTINE_UNSUBSCRIBED));
    peer_.close();
    EXPECT_EQ(run(), "FileCheck: Link disconnected");
    EXPECT_THAT(listings, ElementsAre(1u, 2u, 0u));
}

TEST_F(quarantine_client_test, a_listing_that_fails_throws_its_code_even_when_not_subscribed)
{
    reply_t failed = reply(reply_t::QUARANTINE_NOTIFICATION);
    *failed.add_entries() = make_qentry("a", "1");
    failed.set_list_result(ox::EC_NO_SUCH_ENTRY);
    write_frame(peer(), failed);
    // The failed list code is thrown as its text even without a subscription, and no request is
    // sent in reply.
    EXPECT_EQ(run(), "No such file or directory");
    EXPECT_TRUE(sent().empty());
}

TEST_F(quarantine_client_test, an_answer_goes_once_to_the_last_callback)
{
    std::vector<std::string> results;
    auto record = [&](const char* name) {
        // results is captured by reference and name by value, so each callback keeps its own
        // label.
        return [&results, name](std::exception_ptr error) {
            results.push_back(std::string(name) + ": " + cf_exception_text(error));
        };
    };
    client_->delete_qentry("1", "a", record("first"));
    // The cure's callback replaces the delete's, so "first" never runs and the one success goes to
    // "second".
    client_->cure_qentry("2", "b", record("second"));
    reply_t success = reply(reply_t::QUARANTINE_OP_RESPONSE);
    success.mutable_error()->set_code(ox::EC_OK);
    write_frame(peer(), success);
    EXPECT_EQ(run([&] { return !results.empty(); }), "");
    client_->restore_qentry("3", "c", "", record("third"));
    reply_t refused = reply(reply_t::QUARANTINE_OP_RESPONSE);
    refused.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    refused.mutable_error()->set_what("locked by the guard");
    write_frame(peer(), refused);
    // By now the third callback has had its answer, so this duplicate reaches no one and results
    // stays at two.
    write_frame(peer(), refused);  // nobody waits: ignored
    EXPECT_EQ(run([&] { return results.size() == 2; }), "");
    EXPECT_THAT(results, ElementsAre("second: Success", "third: locked by the guard"));
    fc::ClientMessage restore;
    for (int i = 0; i < 3; ++i)  // delete, cure, restore
        ASSERT_TRUE(read_frame(peer(), restore));
    EXPECT_EQ(restore.tag(), fc::ClientMessage::RESTORE_QENTRY_REQUEST);
    // An empty restore path leaves the field unset in the request.
    EXPECT_EQ(restore.serial(), 1u);
    EXPECT_FALSE(restore.has_restore_path());
    write_frame(peer(), reply(reply_t::THREATS_NOTIFICATION));
    // A threats notification on the quarantine client is unexpected, which ends the loop with code
    // 11.
    EXPECT_EQ(run(), "code 11");
}

} // namespace
