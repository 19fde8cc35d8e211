// orvex-ctl threats against a daemon and a file checker played by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/socket.h>

#include "fcheck_records.h"
#include "records_suite.h"
#include "standin_frame.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using request_t = fc::ClientMessage;

class threats_command_test : public testing::Test {
protected:
    // The tags and threat ids that the tool sent, in order.
    std::vector<std::string> sent() const
    {
        // Each line is a tag name, plus "id/serial" when the request names a threat; in these
        // tests the serial always equals the id.
        std::vector<std::string> lines;
        for (const auto& request : suite_.fcheck->requests()) {
            std::string line = request_t::ClientMessageTag_Name(request.tag());
            if (request.has_threat_id())
                line += " " + std::to_string(request.threat_id()) + "/" + std::to_string(request.serial());
            lines.push_back(line);
        }
        return lines;
    }

    records_suite_t suite_;
};

// A threat whose last action succeeded, like 2's quarantine, is left out; the untouched one and
// the failed cure are listed, and each block ends with an empty line.
TEST_F(threats_command_test, listing_shows_the_threats_that_need_attention)
{
    ox::FileThreat untouched = make_threat(1, "/one");
    ox::FileThreat handled = make_threat(2, "/two");
    add_history(handled, ox::FILE_ACTION_QUARANTINE, ox::EC_OK);
    ox::FileThreat failed = make_threat(3, "/three");
    add_history(failed, ox::FILE_ACTION_CURE, ox::EC_PERMISSION_DENIED);
    suite_.fcheck->threats = {untouched, handled, failed};

    tool_result_t result = suite_.run({"threats"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("ID: 1\nPath: /one\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("ID: 2")));
    EXPECT_THAT(result.out, HasSubstr("ID: 3\nPath: /three\n"));
    EXPECT_THAT(result.out, HasSubstr("History: 1970-Jan-01 00:00:00; Cure FAILED; Permission denied\n\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS"));
}

TEST_F(threats_command_test, no_threats_ends_at_the_first_notification_with_or_without_an_action)
{
    // Without threats both runs print nothing, exit 0 and stop after subscribing, and no action
    // request is sent.
    for (const char* action : {"", "--Cure=ALL"}) {
        std::vector<std::string> args{"threats"};
        if (*action)
            args.push_back(action);
        tool_result_t result = suite_.run(args);
        EXPECT_EQ(result.status, 0) << action << result.err;
        EXPECT_EQ(result.out, "") << action;
    }
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "SUBSCRIBE_TO_THREATS"));
}

TEST_F(threats_command_test, follow_prints_every_change_until_the_link_ends)
{
    ox::FileThreat handled = make_threat(2, "/two");
    add_history(handled, ox::FILE_ACTION_QUARANTINE, ox::EC_OK);
    ox::FileThreat grown = handled;
    add_history(grown, ox::FILE_ACTION_DELETE, ox::EC_OK);
    // Three notifications, the second the same as the first, then an empty one, then the write
    // side is shut so the tool sees the link end.
    suite_.fcheck->script = [&](int fd, const request_t&) {
        for (const auto* threat : {&handled, &handled, &grown}) {
            fc::ServerMessage notification;
            notification.set_tag(fc::ServerMessage::THREATS_NOTIFICATION);
            *notification.add_threats() = *threat;
            write_frame(fd, notification);
        }
        fc::ServerMessage closing;
        closing.set_tag(fc::ServerMessage::THREATS_NOTIFICATION);
        write_frame(fd, closing);
        ::shutdown(fd, SHUT_WR);
        return true;
    };
    // "--fol" is accepted as a shortened form of the follow option.
    tool_result_t result = suite_.run({"threats", "--fol"});
    // Follow never ends by itself: here the file checker went away.
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.err, "Error: FileCheck: Link disconnected\n");
    EXPECT_THAT(result.out, HasSubstr("; Quarantine OK\n\nID: 2\nPath: /two\n"));
    EXPECT_THAT(result.out, HasSubstr("; Delete OK\n\n"));
    // The nested finds locate the first, second and third "ID: 2". The third must be missing, so
    // the repeated notification is not printed again and exactly two blocks appear.
    EXPECT_EQ(result.out.find("ID: 2", result.out.find("ID: 2", result.out.find("ID: 2") + 1) + 1),
              std::string::npos);
}

TEST_F(threats_command_test, explicit_ids_are_acted_on_once_each_in_ascending_order)
{
    suite_.fcheck->threats = {make_threat(3, "/three"), make_threat(7, "/seven")};
    // Ids 7,3,7 are sent once each as 3 then 7. "-d" turns on Debug output, which is why the
    // stdout lines carry level prefixes.
    tool_result_t result = suite_.run({"threats", "--Cure=7,3,7", "-d"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "SUBSCRIBE_TO_THREATS", "CURE_THREAT_REQUEST 3/3",
                                    "CURE_THREAT_REQUEST 7/7"));
    EXPECT_THAT(result.out, HasSubstr("Info: ID: 3\n"));
    EXPECT_THAT(result.out, HasSubstr("Info: ID: 7\n"));
    EXPECT_THAT(result.out, HasSubstr("Info: History: 1970-Jan-01 00:00:00; Cure OK\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: FileCheck --> THREATS_OP_RESPONSE: OK\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Use FileCheck socket " + suite_.dir + "/fcheck\n"));
}

TEST_F(threats_command_test, all_takes_every_threat_the_file_checker_lists)
{
    ox::FileThreat handled = make_threat(2, "/two");
    add_history(handled, ox::FILE_ACTION_CURE, ox::EC_OK);
    suite_.fcheck->threats = {make_threat(1, "/one"), handled};
    // Both the option name and "aLL" are accepted in this spelling, and threat 2 is taken despite
    // its successful cure.
    tool_result_t result = suite_.run({"threats", "--quar=aLL"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "SUBSCRIBE_TO_THREATS", "QUARANTINE_THREAT_REQUEST 1/1",
                                    "QUARANTINE_THREAT_REQUEST 2/2"));
    EXPECT_THAT(result.out, HasSubstr("ID: 1\n"));
    EXPECT_THAT(result.out, HasSubstr("Cure OK\nHistory: 1970-Jan-01 00:00:00; Quarantine OK\n"));
}

TEST_F(threats_command_test, a_failed_operation_prints_an_error_line_and_the_others_go_on)
{
    suite_.fcheck->threats = {make_threat(5, "/five")};
    // "+5" is read as 5. Id 99 is sent although it was not listed, and its failure is printed as a
    // line while the exit status stays 0.
    tool_result_t result = suite_.run({"threats", "--Delete=+5,99"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "SUBSCRIBE_TO_THREATS", "DELETE_THREAT_REQUEST 5/5",
                                    "DELETE_THREAT_REQUEST 99/99"));
    EXPECT_THAT(result.out, HasSubstr("Delete OK\n"));
    EXPECT_THAT(result.out, HasSubstr("99; ERROR; Record not found\n"));
}

TEST_F(threats_command_test, an_unexpected_message_ends_with_11)
{
    suite_.fcheck->script = [](int fd, const request_t&) {
        fc::ServerMessage odd;
        odd.set_tag(fc::ServerMessage::START_SCAN_RESPONSE);
        write_frame(fd, odd);
        return true;
    };
    tool_result_t result = suite_.run({"threats"});
    EXPECT_EQ(result.status, 11);
    EXPECT_EQ(result.err, "Error: FileCheck: unexpected START_SCAN_RESPONSE received\n");
}

struct bad_ids_case_t {
    std::vector<std::string> args;
    std::string err;
};

class threats_bad_ids_test : public testing::TestWithParam<bad_ids_case_t> {};

// The public socket points nowhere, so status 125 shows the arguments were rejected before any
// connection was tried.
TEST_P(threats_bad_ids_test, end_with_125_before_connecting)
{
    std::vector<std::string> args{"threats"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    tool_result_t result = run_tool(args, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, 125);
    EXPECT_THAT(result.err, HasSubstr(GetParam().err));
}

// 4294967296 is 2^32, one past the largest 32-bit id. In "--Cure=x --Ignore=1" the bad id is
// reported rather than the clash, while "--Cure=1 --Ignore=x" reports the clash.
INSTANTIATE_TEST_SUITE_P(
    threat_ids, threats_bad_ids_test,
    testing::Values(bad_ids_case_t{{"--Delete=-5"}, "Error: Threat ID can't be negative: -5\n"},
                    bad_ids_case_t{{"--Delete=5,"}, "Error: Found empty threat ID\n"},
                    bad_ids_case_t{{"--Delete=5,,6"}, "Error: Found empty threat ID\n"},
                    bad_ids_case_t{{"--Delete= 5"}, "Error: Bad threat ID  5\n"},
                    bad_ids_case_t{{"--Delete=4294967296"}, "Error: Bad threat ID 4294967296\n"},
                    bad_ids_case_t{{"--Delete=++5"}, "Error: Bad threat ID ++5\n"},
                    bad_ids_case_t{{"--Delete=+"}, "Error: Bad threat ID +\n"},
                    bad_ids_case_t{{"--Cure=1", "--Ignore=x"}, "Error: Mutually exclusive options are not allowed\n"},
                    bad_ids_case_t{{"--Cure=x", "--Ignore=1"}, "Error: Bad threat ID x\n"},
                    bad_ids_case_t{{"--Cure=1", "--Cure=2"}, "Error: "},
                    bad_ids_case_t{{"--Cure"}, "Error: "},
                    bad_ids_case_t{{"surplus"}, "Error: "}));

} // namespace
