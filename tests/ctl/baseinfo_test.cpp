// orvex-ctl baseinfo: the scan engine's bases from the first application
// info and the update times from the first update notification, in the
// order the two arrive.
#include <gtest/gtest.h>

#include "info_fixture.h"
#include "se_appinfo.pb.h"
#include "tool_process.h"

namespace {

using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

// 2019-Mar-27 23:30:00 UTC.
constexpr std::uint64_t march_27 = 1553729400;

// Fixture for the baseinfo command. Each test installs canned subscription replies through answer,
// then runs the tool against the fake daemon that info_fixture provides.
class baseinfo_command : public info_fixture {
protected:
    // Overwrites the replies to both subscriptions, so a loop that calls it once per case starts
    // each run from that case's replies alone. The app info reply comes from appinfo_notification,
    // and the update reply is an UPDATE_NOTIFICATION that carries update.
    void answer(const std::vector<ox::AppInfo>& entries, const ox::UpdateInfo& update)
    {
        daemon_->public_replies[public_t::SUBSCRIBE_TO_APPINFO] = {appinfo_notification<reply_t>(entries)};
        reply_t notification;
        notification.set_tag(reply_t::UPDATE_NOTIFICATION);
        *notification.mutable_update_info() = update;
        daemon_->public_replies[public_t::SUBSCRIBE_TO_UPDATE] = {notification};
    }

    // Builds a scan engine entry with its se_info extension. An empty version leaves
    // core_engine_version unset, and the tests then expect no "Core engine" line. Every element of
    // results adds one base with that load result.
    static ox::AppInfo scan_engine(const std::string& version, std::vector<ox::ErrorCode> results)
    {
        ox::AppInfo info = entry(ox::APP_SCAN_ENGINE, 20);
        auto* se = info.MutableExtension(ox::se_info);
        if (!version.empty())
            se->set_core_engine_version(version);
        // The tool prints base_stamp as "Virus base timestamp".
        se->set_base_stamp(march_27);
        // Every base has the same path and 1000 records, and only load_result differs. Three
        // results with two EC_OK therefore print "Virus base records: 2000", so only loaded bases
        // are counted.
        for (ox::ErrorCode result : results) {
            ox::SEVirusBase* base = se->add_virus_base();
            base->set_path("/bases/a.vdb");
            base->set_virus_records(1000);
            base->set_version(1);
            base->set_timestamp(0);
            base->set_md5("");
            base->set_load_result(result);
        }
        return info;
    }

    // Builds an attempt in which only the time and the exit code vary. The tool prints the time as
    // "Last update attempt" and the code as the attempt's result text.
    static ox::UpdateResult attempt(std::uint64_t time, ox::ErrorCode code)
    {
        ox::UpdateResult result;
        result.set_attempt_id(1);
        result.set_time(time);
        result.set_exit_code(code);
        result.set_originator(ox::APP_UPDATE);
        return result;
    }

    // Only use_global_system is set. The success, attempt and next update times stay unset, so
    // each test sets just what it checks, and unset fields print as unknown or are left out.
    static ox::UpdateInfo update_info()
    {
        ox::UpdateInfo info;
        info.set_use_global_system(false);
        return info;
    }
};

TEST_F(baseinfo_command, prints_the_bases_and_a_failed_attempt_after_the_last_success)
{
    ox::UpdateInfo update = update_info();
    // The attempt is 60 seconds after the success and failed, so both times are printed, 23:30:00
    // and 23:31:00. The next update is 3600 seconds on, printed one hour later.
    update.set_last_success_time(march_27);
    *update.mutable_last_attempt() = attempt(march_27 + 60, ox::EC_NETWORK_ERROR);
    update.set_next_update_time(march_27 + 3600);
    // A scan engine entry without its extension is passed over.
    answer({entry(ox::APP_VADODOR, 1), entry(ox::APP_SCAN_ENGINE, 19),
            scan_engine("5.1", {ox::EC_OK, ox::EC_NETWORK_ERROR, ox::EC_OK})},
           update);

    tool_result_t result = run_tool({"baseinfo"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // The tool subscribes to both at once; the fake daemon answers in that order.
    EXPECT_EQ(result.out, "Core engine: 5.1\n"
                          "Virus base timestamp: 2019-Mar-27 23:30:00\n"
                          "Virus base records: 2000\n"
                          "Last successful update: 2019-Mar-27 23:30:00\n"
                          "Last update attempt: 2019-Mar-27 23:31:00\n"
                          "Last attempt result: Network error\n"
                          "Next scheduled update: 2019-Mar-28 00:30:00\n");
}

TEST_F(baseinfo_command, the_engine_version_is_printed_escaped)
{
    // The version carries escape and control bytes. The expected line shows them as backslash
    // escapes (\033, \a, \233), so none of them reaches the output raw.
    answer({scan_engine("5.1\x1b]0;owned\a\x9b" "2J", {ox::EC_OK})}, update_info());
    tool_result_t result = run_tool({"baseinfo"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // Only the first line, up to and including its newline, is compared.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), "Core engine: 5.1\\033]0;owned\\a\\233" "2J\n");
}

TEST_F(baseinfo_command, prints_bases_not_loaded_and_leaves_out_what_is_not_known)
{
    struct case_t {
        std::vector<ox::AppInfo> entries;
        ox::UpdateInfo update;
        std::string out;
    };
    // The success and the attempt share one time and the attempt succeeded; the expected output
    // for this case has no attempt lines.
    ox::UpdateInfo succeeded = update_info();
    succeeded.set_last_success_time(march_27);
    *succeeded.mutable_last_attempt() = attempt(march_27, ox::EC_OK);
    // There is no success time and the attempt failed: the output says the success is unknown but
    // prints the attempt and its result.
    ox::UpdateInfo never = update_info();
    *never.mutable_last_attempt() = attempt(march_27, ox::EC_NETWORK_ERROR);
    // The cases are: one base that failed to load, printed as not loaded although the version
    // shows; no scan engine entry at all; and an engine with an empty version and no bases, so no
    // "Core engine" line.
    const case_t cases[] = {
        {{scan_engine("5.1", {ox::EC_NETWORK_ERROR})}, succeeded,
         "Core engine: 5.1\nVirus bases are not loaded\nLast successful update: 2019-Mar-27 23:30:00\n"},
        {{entry(ox::APP_VADODOR, 1)}, update_info(), "Virus bases are not loaded\nLast successful update: unknown\n"},
        {{scan_engine("", {})}, never,
         "Virus bases are not loaded\nLast successful update: unknown\n"
         "Last update attempt: 2019-Mar-27 23:30:00\nLast attempt result: Network error\n"},
    };
    for (const case_t& c : cases) {
        answer(c.entries, c.update);
        tool_result_t result = run_tool({"baseinfo"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

TEST_F(baseinfo_command, ends_after_both_notifications_also_when_the_update_comes_first)
{
    answer({scan_engine("5.1", {ox::EC_OK})}, update_info());
    // Both answers go out on the second subscription, the update's first.
    auto& replies = daemon_->public_replies;
    // Moves the app info notification behind the update notification on the update subscription,
    // then drops the app info subscription's reply. The fake daemon now sends both answers on one
    // subscription, the update's first, and the expected output is printed in that arrival order.
    replies[public_t::SUBSCRIBE_TO_UPDATE].push_back(replies[public_t::SUBSCRIBE_TO_APPINFO].front());
    replies.erase(public_t::SUBSCRIBE_TO_APPINFO);

    tool_result_t result = run_tool({"baseinfo"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Last successful update: unknown\n"
                          "Core engine: 5.1\nVirus base timestamp: 2019-Mar-27 23:30:00\nVirus base records: 1000\n");
}

// Times are the user's local time; one that local time cannot show ends the
// command instead of being shown some other way.
TEST_F(baseinfo_command, prints_local_times_and_fails_on_a_time_local_time_cannot_show)
{
    struct case_t {
        std::uint64_t time;
        int status;
        std::string out, err;
    };
    // march_27 moved 5:30 east prints 05:00:00 of the next day. The all-ones value fails with the
    // pre-1970 message and status 125. 2^62 passes that check but fails the local time conversion,
    // also with 125.
    const case_t cases[] = {
        {march_27, 0, "Last successful update: 2019-Mar-28 05:00:00\n", ""},
        {~std::uint64_t{0}, 125, "", "Error: Cannot convert dates prior to Jan 1, 1970\n"},
        {std::uint64_t{1} << 62, 125, "", "Error: could not convert calendar time to local time\n"},
    };
    // A copy of env() with TZ added, so only these runs use the fixed offset.
    auto local = env();
    // Five and a half hours east of UTC, all year.
    local["TZ"] = "IST-5:30";
    for (const case_t& c : cases) {
        ox::UpdateInfo update = update_info();
        update.set_last_success_time(c.time);
        // With no scan engine entry, every output starts with "Virus bases are not loaded".
        answer({entry(ox::APP_VADODOR, 1)}, update);
        tool_result_t result = run_tool({"baseinfo"}, local);
        EXPECT_EQ(result.status, c.status) << c.time;
        EXPECT_EQ(result.out, "Virus bases are not loaded\n" + c.out) << c.time;
        EXPECT_EQ(result.err, c.err) << c.time;
    }
}

} // namespace
