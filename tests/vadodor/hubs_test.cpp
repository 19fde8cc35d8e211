// The publish/subscribe hubs.
#include <boost/asio/io_context.hpp>

#include "daemon_test_util.h"
#include "threat.pb.h"
#include "incident.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/message_hub.h"
#include "vadodor/question_hub.h"
#include "vadodor/threats_hub.h"

namespace {

// Builds the record of a running process: app, pid and a config revision (1 unless given), with no
// exit time set.
ox::AppInfo info(ox::Application app, int pid, std::uint32_t revision = 1)
{
    ox::AppInfo record;
    record.set_app(app);
    record.set_pid(pid);
    record.set_config_revision(revision);
    return record;
}

// Builds the end report of a process: exit time 1 and the crash code, the form the hub takes as
// the process having ended.
ox::AppInfo ended(ox::Application app, int pid)
{
    ox::AppInfo record;
    record.set_app(app);
    record.set_pid(pid);
    record.set_exit_time(1);
    record.set_exit_code(ox::EC_APP_CRASHED);
    return record;
}

// Collects every record that the hub's appinfo signal emits, so that tests can count what was
// emitted and not merely what is stored.
class appinfo_hub_test : public inventory_fixture_t {
protected:
    cf_appinfo_hub_t& hub() { return inventory_->appinfo_hub(); }

    std::vector<ox::AppInfo> emitted_;
    // Declared after emitted_ on purpose: members are built in declaration order and destroyed in
    // reverse, so the connection is made once the vector exists and is cut before the vector goes,
    // while the lambda still writes into it.
    boost::signals2::scoped_connection connection_ =
        hub().appinfo.connect([this](const ox::AppInfo& record) { emitted_.push_back(record); });
};

// Pids 10, 11 and then 11 again: the repeat changes nothing, so two records are stored and two
// emitted; the end report of 10 removes its record and is emitted as the third.
TEST_F(appinfo_hub_test, clients_are_kept_per_pid_and_equal_infos_are_not_emitted_again)
{
    hub().publish(info(ox::APP_COMMAND_LINE_TOOL, 10));
    hub().publish(info(ox::APP_COMMAND_LINE_TOOL, 11));
    hub().publish(info(ox::APP_COMMAND_LINE_TOOL, 11));
    EXPECT_EQ(hub().infos().size(), 2u);
    EXPECT_EQ(emitted_.size(), 2u);

    hub().publish(ended(ox::APP_COMMAND_LINE_TOOL, 10));
    ASSERT_EQ(hub().infos().size(), 1u);
    EXPECT_EQ(hub().infos().front().pid(), 11);
    EXPECT_EQ(emitted_.size(), 3u);
}

// Pid 21 starts before the end report of pid 20 arrives; that report must not remove or mark the
// record of 21, which stays without an exit time.
TEST_F(appinfo_hub_test, a_late_end_report_does_not_hide_the_running_process)
{
    hub().publish(info(ox::APP_SCAN_ENGINE, 20));
    hub().publish(info(ox::APP_SCAN_ENGINE, 21));
    hub().publish(ended(ox::APP_SCAN_ENGINE, 20));
    ASSERT_EQ(hub().infos().size(), 1u);
    EXPECT_EQ(hub().infos().front().pid(), 21);
    EXPECT_FALSE(hub().infos().front().has_exit_time());

    // report_terminated is a static signal; here it sets the exit code on the stored record, and
    // the emission count stays at 3.
    cf_appinfo_hub_t::report_terminated(ox::APP_SCAN_ENGINE, 21, ox::EC_APP_CRASHED);
    EXPECT_EQ(hub().infos().front().exit_code(), ox::EC_APP_CRASHED);
    EXPECT_EQ(emitted_.size(), 3u);
}

TEST_F(appinfo_hub_test, switch_off_applies_on_a_later_turn_unless_the_process_ended)
{
    // The switch-off of the scan engine is not applied at once: right after the call its record
    // still shows the switch-on time.
    hub().report_switch_on(ox::APP_SCAN_ENGINE, 30);
    hub().report_switch_on(ox::APP_HTTPD, 31);
    std::size_t emitted = emitted_.size();
    hub().report_switch_off(ox::APP_SCAN_ENGINE, 30);
    hub().report_switch_off(ox::APP_HTTPD, 31);
    EXPECT_TRUE(hub().infos().front().has_switch_on_time());
    cf_appinfo_hub_t::report_terminated(ox::APP_HTTPD, 31, ox::EC_OK);

    // poll runs only the handlers that are ready, without blocking; the deferred switch-off
    // happens here, and HTTPD's switch-off is dropped because its process ended in between.
    inventory_->io_service().poll();
    const ox::AppInfo& se = hub().infos().front();
    EXPECT_TRUE(se.has_switch_off_time());
    EXPECT_FALSE(se.has_switch_on_time());
    EXPECT_TRUE(hub().infos().back().has_exit_time());
    EXPECT_FALSE(hub().infos().back().has_switch_off_time());
    EXPECT_EQ(emitted_.size(), emitted + 1);
}

TEST(message_hub_test, keeps_the_last_five_messages_oldest_first)
{
    cf_message_hub_t hub;
    int emitted = 0;
    boost::signals2::scoped_connection connection = hub.new_message.connect([&](const ox::Message&) { ++emitted; });
    for (int i = 1; i <= 6; ++i) {
        ox::Message message;
        message.set_acquisition_time(i);
        message.set_message("m" + std::to_string(i));
        hub.publish(message);
    }
    EXPECT_EQ(emitted, 6);
    ASSERT_EQ(hub.messages().size(), 5u);
    EXPECT_EQ(hub.messages().front().message(), "m2");
    EXPECT_EQ(hub.messages().back().message(), "m6");
}

TEST(question_hub_test, serials_are_rewritten_both_ways)
{
    cf_question_hub_t hub;
    std::vector<std::string> events;
    boost::signals2::scoped_connection asked =
        hub.question.connect([&](const ox::Question& q) { events.push_back("ask " + std::to_string(q.serial())); });
    boost::signals2::scoped_connection cancelled = hub.question_cancel.connect(
        [&](const ox::Question& q) { events.push_back("cancel " + std::to_string(q.serial())); });

    ox::Question question;
    question.set_serial(77);
    question.set_origin(ox::APP_GATED);
    std::vector<std::uint32_t> answers;
    // Both asks carry serial 77 from the asker; the hub gives them its own serials 1 and 2, and
    // subscribers see only those.
    std::uint32_t first = hub.ask(question, [&](const ox::Answer& a) {
        answers.push_back(a.serial());
        events.push_back("answer " + std::to_string(a.serial()));
    });
    std::uint32_t second = hub.ask(question, [&](const ox::Answer& a) { answers.push_back(a.serial()); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    hub.cancel(second);
    ox::Answer answer;
    answer.set_origin(ox::APP_COMMAND_LINE_TOOL);
    // In order: the cancelled serial, the live one, the live one a second time, and an unknown
    // one; only the second answer reaches an asker, and it comes back under the asker's serial 77.
    for (std::uint32_t serial : {second, first, first, 99u}) {
        answer.set_serial(serial);
        hub.answer(answer);
    }
    EXPECT_EQ(answers, std::vector<std::uint32_t>{77});
    // Subscribers hear of the withdrawal before the asker gets its answer.
    EXPECT_EQ(events, (std::vector<std::string>{"ask 1", "ask 2", "cancel 2", "cancel 1", "answer 77"}));
    // Answered and cancelled questions both leave the pending set, so nothing is left to visit.
    int pending = 0;
    hub.for_each([&](const ox::Question&) { ++pending; });
    EXPECT_EQ(pending, 0);
}

TEST(incidents_hub_test, incidents_are_logged_and_reach_only_present_subscribers)
{
    auto log = log_capture_t::install();
    cf_incidents_hub_t hub;
    cf_incidents_hub_t::incidents_t list;
    list.Add()->set_origin_label("r1");
    // Published with no subscriber connected: the incident is still logged, and no emission can
    // reach a later subscriber.
    hub.publish(list);
    EXPECT_TRUE(log->contains("Debug: Net incident: origin_label: \"r1\""));

    int emitted = 0;
    boost::signals2::scoped_connection connection =
        hub.incidents.connect([&](const cf_incidents_hub_t::incidents_t& got) { emitted += got.size(); });
    hub.publish(list);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(log->count("Net incident: "), 2u);
}

// Publishing an empty list does not make FILE_CHECK an emitter, so removing it emits nothing; only
// NSS, which sent a threat, is reported as removed.
TEST(threats_hub_test, only_emitters_that_reported_threats_are_removed)
{
    cf_threats_hub_t hub;
    int emitted = 0;
    std::vector<ox::Application> removed;
    boost::signals2::scoped_connection threats = hub.threats.connect([&](const auto&) { ++emitted; });
    boost::signals2::scoped_connection gone =
        hub.emitter_removed.connect([&](ox::Application app) { removed.push_back(app); });

    cf_threats_hub_t::threats_t list;
    hub.publish(ox::APP_FILE_CHECK, list);
    hub.remove_emitter(ox::APP_FILE_CHECK);
    // Add appends one empty threat, which makes the second list non-empty.
    list.Add();
    hub.publish(ox::APP_LINUX_NSS, list);
    hub.remove_emitter(ox::APP_LINUX_NSS);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(removed, std::vector<ox::Application>{ox::APP_LINUX_NSS});
}

} // namespace
