// The daemon connectors and the file checker client against a peer on a socket pair.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/system/system_error.hpp>

#include "ctl/admin_connector.h"
#include "ctl/fcheck_scan.h"
#include "ctl/public_connector.h"
#include "peer_fixture.h"
#include "standin_frame.h"

namespace {

using testing::ElementsAre;
using public_reply_t = ox::Vadodor2PublicMessage;

// Each test gets a connected pair of local sockets. The connector under test takes client_, the
// test plays the daemon by reading and writing frames on peer_'s descriptor, and the fixture's run
// then runs io_ to show what ended it.
class connector_test : public peer_fixture {
protected:
    void SetUp() override
    {
        peer_fixture::SetUp();
        boost::asio::local::connect_pair(client_, peer_);
    }

    int peer() { return peer_.native_handle(); }

    // Builds a well-formed file checker reply that names the socket "/fc" and the given owner uid.
    // Tests pass the tool's own uid for a reply that is accepted, or another uid for one that is
    // refused.
    static public_reply_t fcheck_reply(unsigned uid)
    {
        public_reply_t reply;
        reply.set_tag(public_reply_t::GET_FCHECK_RESPONSE);
        reply.set_socket_path("/fc");
        reply.set_uid(uid);
        return reply;
    }

    oc_local_socket_t client_{io_}, peer_{io_};
};

TEST_F(connector_test, file_checker_of_another_user_is_a_protocol_violation)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    daemon->get_fcheck([](const std::string&) { FAIL(); });
    // getuid() + 1 names a different user, so the reply must be refused without calling back. It
    // is logged once and ends the run with EC_PROTOCOL_VIOLATION.
    write_frame(peer(), fcheck_reply(::getuid() + 1));
    EXPECT_EQ(bare_code(run()), ox::EC_PROTOCOL_VIOLATION);
    EXPECT_THAT(log_->lines, ElementsAre("Error: VadodoR: GET_FCHECK_RESPONSE: Protocol violation"));
    // The request the connector sent carries the tool's own uid, which the reply's uid fails to
    // match.
    ox::Public2VadodorMessage request;
    ASSERT_TRUE(read_frame(peer(), request));
    EXPECT_EQ(request.uid(), ::getuid());
}

TEST_F(connector_test, one_callback_waits_per_request_kind)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    std::vector<std::string> calls;
    // The second get_fcheck replaces the first callback rather than queueing behind it. The first
    // reply therefore reaches only the second callback, and the second reply, with nothing
    // waiting, ends the run as a protocol violation.
    daemon->get_fcheck([&](const std::string& path) { calls.push_back("first " + path); });
    daemon->get_fcheck([&](const std::string& path) { calls.push_back("second " + path); });
    write_frame(peer(), fcheck_reply(::getuid()));
    write_frame(peer(), fcheck_reply(::getuid()));
    EXPECT_EQ(bare_code(run()), ox::EC_PROTOCOL_VIOLATION);
    EXPECT_THAT(calls, ElementsAre("second /fc"));
}

TEST_F(connector_test, replies_are_tested_for_their_error_first)
{
    // The reply holds a valid config as well as an error. The config callback must not run, which
    // shows that the error is looked at before the payload.
    public_reply_t refused;
    refused.set_tag(public_reply_t::GET_CONFIG_RESPONSE);
    refused.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    refused.mutable_config()->set_app(ox::APP_VADODOR);
    auto daemon = oc_public_connector_t::create(std::move(client_));
    daemon->get_config(ox::APP_VADODOR, [](const ox::AppConfig&) { FAIL(); });
    write_frame(peer(), refused);
    std::exception_ptr thrown = run();
    ASSERT_TRUE(thrown);
    // A refusal surfaces from run as cf_proto_exception_t, not through the callback.
    EXPECT_THROW(std::rethrow_exception(thrown), cf_proto_exception_t);
}

TEST_F(connector_test, an_attempt_id_of_0_breaks_the_protocol)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    daemon->start_update([](std::uint32_t) { FAIL(); });
    public_reply_t no_attempt;
    no_attempt.set_tag(public_reply_t::START_UPDATE_RESPONSE);
    // The attempt id is set but is 0, which is refused: the callback must not run.
    no_attempt.set_attempt_id(0);
    write_frame(peer(), no_attempt);
    EXPECT_EQ(bare_code(run()), ox::EC_PROTOCOL_VIOLATION);
    EXPECT_THAT(log_->lines, ElementsAre("Error: VadodoR: START_UPDATE_RESPONSE: Protocol violation"));
}

TEST_F(connector_test, a_reply_of_no_request_kind_is_unexpected)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    // No request was made, so even a known reply tag has no waiting callback. It counts as
    // unexpected, not as a protocol violation.
    public_reply_t gated;
    gated.set_tag(public_reply_t::GET_GATED_RESPONSE);
    write_frame(peer(), gated);
    EXPECT_EQ(bare_code(run()), ox::EC_UNEXPECTED_MESSAGE);
    EXPECT_THAT(log_->lines, ElementsAre("Error: VadodoR: GET_GATED_RESPONSE: Unexpected IPC message"));
}

TEST_F(connector_test, lexmap_without_maps_gives_empty_trees_and_a_closed_peer_disconnects)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    int calls = 0;
    // Counts the options across all three trees and stops io_, so the first run returns while the
    // link is still open.
    daemon->get_lexmap({}, [&](const oc_wire_lexmap_t& a, const oc_wire_lexmap_t& h, const oc_wire_lexmap_t& m) {
        int options = 0;
        for (const oc_wire_lexmap_t* tree : {&a, &h, &m})
            tree->for_each([&](const oc_wire_lexmap_t::option_t&) { ++options; });
        calls += options == 0;
        io_.stop();
    });
    // A lexmap reply with none of its map fields set; each tree must still be handed over, empty.
    public_reply_t reply;
    reply.set_tag(public_reply_t::GET_LEXMAP_RESPONSE);
    write_frame(peer(), reply);
    run();
    // Reading the request confirms it was sent. Closing peer_ then ends the connector's link,
    // which the second run reports as a disconnect error.
    ox::Public2VadodorMessage request;
    ASSERT_TRUE(read_frame(peer(), request));
    peer_.close();
    std::exception_ptr thrown = run();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(thrown) << "the link's end was not reported";
    try {
        std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
        EXPECT_STREQ(error.what(), "VadodoR: Link disconnected");
    }
}

// The trees are read in place, not parsed; a tree that protobuf would refuse
// is still the reply's fault, before anything of it is used.
TEST_F(connector_test, a_tree_with_an_option_without_key_is_a_bad_message)
{
    auto daemon = oc_public_connector_t::create(std::move(client_));
    bool called = false;
    daemon->get_lexmap({}, [&](const oc_wire_lexmap_t&, const oc_wire_lexmap_t&, const oc_wire_lexmap_t&) {
        called = true;
    });
    public_reply_t reply;
    reply.set_tag(public_reply_t::GET_LEXMAP_RESPONSE);
    // SerializePartialAsString writes the option even though it lacks its key. Adding those bytes
    // as an unknown length-delimited field under the master map's number puts them on the wire
    // without the reply type checking them.
    ox::LexMap keyless;
    keyless.add_option()->mutable_value()->add_item("x");
    reply.GetReflection()->MutableUnknownFields(&reply)->AddLengthDelimited(public_reply_t::kMasterMapFieldNumber,
                                                                           keyless.SerializePartialAsString());
    write_frame(peer(), reply);
    std::exception_ptr thrown = run();
    EXPECT_FALSE(called);
    ASSERT_TRUE(thrown) << "the reply was taken";
    try {
        std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
        // The error is the bare bad-format code, not a protocol violation.
        EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
    }
}

TEST_F(connector_test, admin_replies_without_a_waiting_request_are_unexpected)
{
    auto admin = oc_admin_connector_t::create(std::move(client_));
    // A non-null sentinel, so the final check proves the callback ran and was handed no error for
    // the EC_OK reply.
    std::exception_ptr hq_result = std::make_exception_ptr(1);
    admin->connect_to_hq(ox::HQConnection(), [&](std::exception_ptr error) { hq_result = error; });
    ox::Vadodor2AdminMessage reply;
    reply.set_tag(ox::Vadodor2AdminMessage::CONNECT_TO_HQ_RESPONSE);
    reply.mutable_error()->set_code(ox::EC_OK);
    write_frame(peer(), reply);
    // Only connect_to_hq was asked, so the lexmap reply that follows answers nothing. The run ends
    // with EC_UNEXPECTED_MESSAGE, after the first reply has been delivered.
    reply.Clear();
    reply.set_tag(ox::Vadodor2AdminMessage::GET_LEXMAP_RESPONSE);
    reply.mutable_active_map();
    write_frame(peer(), reply);
    EXPECT_EQ(bare_code(run()), ox::EC_UNEXPECTED_MESSAGE);
    EXPECT_EQ(hq_result, nullptr);
}

// Records what the file checker client delivers.
class recording_delegate_t : public oc_fcheck_scan_t::delegate {
public:
    // Each delivery is recorded as text, so a test can check the order of reports, threats and the
    // finish in one list.
    void on_report(const ox::ScanReport& report) override { calls.push_back("report " + report.object()); }
    void on_threat(const ox::FileThreat& threat) override { calls.push_back("threat " + threat.report().object()); }
    void on_finished(ox::ErrorCode status) override { calls.push_back("finished " + std::to_string(status)); }
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&) override { calls.push_back("disks"); }
    std::vector<std::string> calls;
};

class fcheck_scan_test : public listening_peer_fixture {
protected:
    // The order is needed: connect dials the listening fixture's path, accept takes the connection
    // on the peer side, and only then is the delegate set. Every test starts after all three.
    void SetUp() override
    {
        listening_peer_fixture::SetUp();
        scan_ = oc_fcheck_scan_t::connect(io_, path());
        accept();
        scan_->set_delegate(&delegate_);
    }

    // Builds one SCAN_INFO_NOTIFICATION with a single entry for task_id and one clean object, in
    // the running or the finished state.
    fc::ServerMessage info(unsigned task_id, const std::string& clean, bool finished)
    {
        fc::ServerMessage message;
        message.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
        fc::ScanInfo& entry = *message.add_info();
        entry.set_task_id(task_id);
        entry.set_state(finished ? fc::SCAN_STATE_FINISHED : fc::SCAN_STATE_RUNNING);
        entry.add_clean()->set_object(clean);
        return message;
    }

    // Answers a scan start with the task id that later notifications must carry to be delivered.
    void start_task(unsigned task_id)
    {
        fc::ServerMessage started;
        started.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
        started.set_task_id(task_id);
        write_frame(peer(), started);
    }

    std::shared_ptr<oc_fcheck_scan_t> scan_;
    recording_delegate_t delegate_;
};

TEST_F(fcheck_scan_test, subscribes_once_and_keeps_the_options_across_batches)
{
    // The options are set once, before the first scan. The reset between the two starts must keep
    // them and must not send a second subscription.
    scan_->set_max_compression_ratio(3000);
    scan_->set_heuristic_analysis(false);
    scan_->start_scan({"/a"}, {}, false);
    scan_->reset();
    scan_->start_scan({"/b"}, {}, false);
    run();
    // Exactly three frames are expected: the subscription, then one START_SCAN_REQUEST per batch.
    // Each request carries a serial, the options, this process's pid and a single path.
    std::vector<fc::ClientMessage> sent(3);
    for (auto& message : sent)
        ASSERT_TRUE(read_frame(peer(), message));
    EXPECT_EQ(sent[0].tag(), fc::ClientMessage::SUBSCRIBE_TO_SCAN_INFO);
    for (int i : {1, 2}) {
        const fc::ScanRequest& request = sent[i].scan_request();
        EXPECT_EQ(sent[i].tag(), fc::ClientMessage::START_SCAN_REQUEST);
        EXPECT_TRUE(sent[i].has_serial());
        EXPECT_EQ(request.max_compression_ratio(), 3000u);
        EXPECT_FALSE(request.heuristic_analysis());
        EXPECT_EQ(request.origin_pid(), static_cast<unsigned>(::getpid()));
        EXPECT_EQ(request.included_path_size(), 1);
    }
    // The second batch holds only its own path, not the first batch's as well.
    EXPECT_EQ(sent[2].scan_request().included_path(0), "/b");
}

TEST_F(fcheck_scan_test, delivers_only_its_own_task_with_names_repaired)
{
    // Task 5 becomes the tool's own task, so the finished notification for task 6 must be dropped
    // without any call.
    start_task(5);
    write_frame(peer(), info(6, "/other", true));
    // The clean object's name is not valid text and must reach the delegate repaired, as the
    // expected calls show.
    fc::ServerMessage own = info(5, "/\x92\xa5\xe1\xe2", true);
    *own.mutable_info(0)->add_error() = own.info(0).clean(0);
    own.mutable_info(0)->mutable_error(0)->set_object("/err");
    own.mutable_info(0)->mutable_error(0)->add_item()->set_object("\xff");
    // With no result set, the finished task is reported with status 0.
    own.mutable_info(0)->clear_result();
    write_frame(peer(), own);
    // The scan client does not expect a quarantine notification. It is logged and ends the run
    // with EC_UNEXPECTED_ERROR, after the earlier deliveries.
    fc::ServerMessage quarantine;
    quarantine.set_tag(fc::ServerMessage::QUARANTINE_NOTIFICATION);
    write_frame(peer(), quarantine);
    EXPECT_EQ(bare_code(run()), ox::EC_UNEXPECTED_ERROR);
    EXPECT_THAT(delegate_.calls, ElementsAre("report /Тест", "report /err", "finished 0"));
    EXPECT_THAT(log_->lines, ElementsAre("Error: FileCheck: unexpected QUARANTINE_NOTIFICATION received"));
}

TEST_F(fcheck_scan_test, a_refused_scan_throws_its_code)
{
    // A START_SCAN_RESPONSE with an error fails the run with that same code, read back through
    // cf_proto_code.
    fc::ServerMessage refused;
    refused.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
    refused.mutable_error()->set_code(ox::EC_NOT_ABSOLUTE_PATH);
    write_frame(peer(), refused);
    std::exception_ptr thrown = run();
    try {
        std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(cf_proto_code(error.code()), ox::EC_NOT_ABSOLUTE_PATH);
    }
}

} // namespace
