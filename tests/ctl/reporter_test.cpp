// The brief and debug reporters and the action options.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>

#include "../common/recording_log.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "ctl/action_options.h"
#include "ctl/brief_reporter.h"
#include "ctl/debug_reporter.h"
#include "ctl/mail_report.h"
#include "fcheck_client_ipc.pb.h"

namespace {

using testing::ElementsAre;

// Fixture that sends logging into a recording log and gives each test a fresh brief reporter. The
// reporter's counters build up across calls within one test, so the summary lines reflect
// everything reported earlier in that test.
class reporter_test : public testing::Test {
protected:
    void SetUp() override
    {
        // The log level is a static shared by every test in the process, so it is set here before
        // the recording log is installed and put back to Debug in TearDown.
        cf_log_t::level_ = cf_log_t::Info;
        cf_set_log(log_);
    }
    void TearDown() override { cf_log_t::level_ = cf_log_t::Debug; }

    // The lines logged since the last call.
    std::vector<std::string> lines() { return std::exchange(log_->lines, {}); }

    // Builds a scan report with only its object path set; every other field keeps its protobuf
    // default, which the brief reporter prints as "Ok".
    static ox::ScanReport report(const std::string& object)
    {
        ox::ScanReport report;
        report.set_object(object);
        return report;
    }

    // Builds a threat on "/t" with one adware virus named "Ad" and `history` successful quarantine
    // operations. The brief reporter compares the history length across calls with the same id to
    // decide whether to print the threat again.
    static ox::FileThreat threat(unsigned id, int history)
    {
        ox::FileThreat threat;
        threat.set_threat_id(id);
        *threat.mutable_report() = report("/t");
        ox::Virus& virus = *threat.mutable_report()->add_virus();
        virus.set_type(ox::SE_ADWARE);
        virus.set_name("Ad");
        for (int i = 0; i < history; ++i) {
            ox::FileOperation& operation = *threat.add_history();
            operation.set_action(ox::FILE_ACTION_QUARANTINE);
            operation.set_result(ox::EC_OK);
        }
        return threat;
    }

    // Shared so the fixture can read the lines after cf_set_log has installed the same recorder.
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
    oc_brief_reporter_t brief_;
};

// Nested items are printed as "container//item" before the container's own line, and the container
// line lists the archive name and then the packers in parentheses.
TEST_F(reporter_test, nested_objects_print_before_their_container)
{
    brief_.report(report("/a"));
    ox::ScanReport zip = report("/z.zip");
    zip.mutable_archive()->set_name("ZIP");
    zip.add_packer("UPX");
    *zip.add_item() = report("one");
    *zip.add_item() = report("two");
    brief_.report(zip);
    EXPECT_THAT(lines(), ElementsAre("Info: /a - Ok", "Info: /z.zip//one - Ok", "Info: /z.zip//two - Ok",
                                     "Info: /z.zip (ZIP, UPX) - Ok"));

    ox::Virus& virus = *zip.mutable_item(1)->add_virus();
    virus.set_type(ox::SE_KNOWN_VIRUS);
    virus.set_name("EICAR");
    zip.mutable_item(1)->set_cured(true);
    zip.mutable_item(1)->set_cured_by_deletion(true);
    zip.mutable_item(0)->set_error(ox::SE_PASSWORD_PROTECTED);
    // On this second report only the items with an error or a virus are printed; the clean
    // container line does not appear again.
    brief_.report(zip);
    EXPECT_THAT(lines(), ElementsAre("Info: /z.zip//one - " + cf_enum_lex(ox::SE_PASSWORD_PROTECTED),
                                     "Info: /z.zip//two - infected with EICAR (cured by deletion)"));
    // The expected totals after /a, the zip and its second report are 3 objects, 1 scan error (the
    // password-protected item) and 1 threat found, with 0 neutralized even though item "two" is
    // cured by deletion.
    brief_.summary(ox::EC_OK);
    EXPECT_THAT(lines(),
                ElementsAre("Info: Scanned objects: 3, scan errors: 1, threats found: 1, threats neutralized: 0."));
}

// A log entry shaped like "12:D:detail" is printed between begin and end lines at Notice level. A
// plain entry such as "detail" adds nothing after the verdict line.
TEST_F(reporter_test, scan_log_with_a_marker_is_a_notice)
{
    ox::ScanReport marked = report("/m");
    marked.add_log("12:D:detail");
    brief_.report(marked);
    EXPECT_THAT(lines(),
                ElementsAre("Info: /m - Ok", "Notice: --- begin scan log", "Notice: 12:D:detail", "Notice: --- end scan log"));
    ox::ScanReport plain = report("/p");
    plain.add_log("detail");
    brief_.report(plain);
    EXPECT_THAT(lines(), ElementsAre("Info: /p - Ok"));
}

TEST_F(reporter_test, a_threat_is_shown_again_only_with_a_longer_history)
{
    // The repeat call with id 7 and the same empty history prints nothing new. The call at 107 has
    // a history of 1, so the threat line is printed again, followed by one line for each
    // operation.
    brief_.threat(threat(7, 0));
    brief_.threat(threat(7, 0));
    EXPECT_THAT(lines(), ElementsAre("Info: /t - an adware program Ad"));
    brief_.threat(threat(7, 1));
    EXPECT_THAT(lines(), ElementsAre("Info: /t - an adware program Ad", "Info: /t: Quarantine: Success"));
    brief_.error("/gone", std::make_exception_ptr(std::runtime_error("vanished")));
    EXPECT_THAT(lines(), ElementsAre("Info: /gone - vanished"));
    // An interrupted scan adds a reason line before the totals. The totals reflect the threat, its
    // quarantine and the error reported at 109.
    brief_.summary(ox::EC_INTERRUPTED_BY_USER);
    EXPECT_THAT(lines(), ElementsAre("Info: Scan interrupted: Interrupted by user",
                                     "Info: Scanned objects: 3, scan errors: 1, threats found: 2, threats neutralized: 1."));
}

TEST_F(reporter_test, debug_reporter_prints_utf8_names_as_they_are_and_fingerprints_in_hex)
{
    // A byte outside well-formed UTF-8 (a lone continuation byte) is an octal escape.
    oc_debug_reporter_t debug;
    // The bytes c3 a9 are well-formed UTF-8 and are printed unchanged. The lone 0x92 is printed as
    // the octal escape \222.
    ox::ScanReport raw = report("/caf\xc3\xa9\x92");
    // The two fingerprint bytes 0x0A and 0xFF are expected as the uppercase hex text "0AFF".
    raw.set_core_fingerprint(std::string("\x0a\xff", 2));
    debug.report(raw);
    EXPECT_THAT(lines(), ElementsAre("Info: object: \"/caf\xc3\xa9\\222\"\ncore_fingerprint: \"0AFF\""));
}

// A name's control characters can neither forge report lines nor drive the
// terminal: each is shown escaped as `ls -b` shows it, in both formats.
TEST_F(reporter_test, control_characters_in_names_are_printed_escaped)
{
    // Each pair holds a raw name and its expected form. Newline, carriage return and tab become
    // \n, \r and \t, ESC becomes \033 and DEL \177, and a backslash is doubled. The two bytes of
    // the C1 control U+009B become \302\233, while a valid "é" passes through untouched.
    const std::pair<std::string, std::string> names[] = {
        {"/a\nInfo: /b - Ok", "/a\\nInfo: /b - Ok"},
        {"/cr\r", "/cr\\r"},
        {"/esc\x1b[31m", "/esc\\033[31m"},
        {"/back\\n", "/back\\\\n"},
        {"/tab\tdel\x7f", "/tab\\tdel\\177"},
        {"/c1\xc2\x9b" "31m", "/c1\\302\\23331m"},
        {"/caf\xc3\xa9 ok", "/caf\xc3\xa9 ok"},
    };
    oc_debug_reporter_t debug;
    // Each pass logs one brief line and one debug line, and lines() drains both before the next
    // name.
    for (const auto& [name, shown] : names) {
        brief_.report(report(name));
        debug.report(report(name));
        EXPECT_THAT(lines(), ElementsAre("Info: " + shown + " - Ok", "Info: object: \"" + shown + "\""));
    }
    // Escaping applies to each part of a nested path separately, and also to the path given to
    // error().
    ox::ScanReport tar = report("/t\n.tar");
    *tar.add_item() = report("in\rside");
    brief_.report(tar);
    brief_.error("/gone\n", std::make_exception_ptr(std::runtime_error("vanished")));
    EXPECT_THAT(lines(), ElementsAre("Info: /t\\n.tar//in\\rside - Ok", "Info: /t\\n.tar - Ok",
                                     "Info: /gone\\n - vanished"));
}

oc_mail_report_t mail(const std::string& path, std::uint32_t size)
{
    oc_mail_report_t mail;
    mail.path = path;
    mail.size = size;
    return mail;
}

TEST_F(reporter_test, mail_verdicts_name_their_findings_and_count_threats)
{
    oc_mail_report_t clean = mail("/m/clean", 10);
    // A pass verdict is printed as "Ok" even when the report holds matches, so the spam score here
    // is not shown.
    clean.action.mutable_pass();
    // "Ok" never lists matches.
    clean.report.add_match()->set_spam_score(0.5f);
    brief_.mail_report(clean);

    oc_mail_report_t rejected = mail("/m/bad", 20);
    rejected.action.mutable_block_as_blacklist();
    ox::Virus& virus = *rejected.report.add_match()->mutable_virus()->add_item();
    virus.set_type(ox::SE_KNOWN_VIRUS);
    virus.set_name("EICAR");
    // In the Reject line, findings are joined by ", ". The score 0.856 is shown as 0.86, and the
    // DNSxL record 0x7f000002 is shown in dotted form as 127.0.0.2.
    rejected.report.add_match()->set_spam_score(0.856f);
    rejected.report.add_match()->mutable_dnsxl()->add_record(0x7f000002);
    rejected.report.add_match()->mutable_header_regex()->add_item("^X-Spam");
    // Header findings get their own line, "path//name (header field)". Findings in nested parts
    // get a line built from the parent part's index and the attachment's name, as
    // "/m/bad//1/a.zip". Part "1" has no matches, so it gets no line of its own.
    md::HeaderScanReport& header = *rejected.report.add_header_report();
    header.set_name("Subject");
    header.add_match()->mutable_src_ip()->set_address("192.0.2.1");
    md::BodyPartScanReport& part = *rejected.report.add_nested_report();
    part.set_index("1");
    part.set_content_type("multipart/mixed");
    md::BodyPartScanReport& attachment = *part.add_nested_report();
    attachment.set_index("1.2");
    attachment.set_name("a.zip");
    attachment.add_match()->mutable_attachment_name_regex()->add_item("zip$");
    brief_.mail_report(rejected);

    oc_mail_report_t changed = mail("/m/changed", 30);
    changed.action.mutable_pass();
    changed.modified = true;
    brief_.mail_report(changed);

    oc_mail_report_t odd = mail("/m/odd", 0);
    // An ask action has no verdict word of its own and is expected as "UNKNOWN ACTION".
    odd.action.mutable_ask();
    brief_.mail_report(odd);

    EXPECT_THAT(lines(), ElementsAre("Info: /m/clean - Ok",
                                     "Info: /m/bad - Reject: infected with EICAR, spam score 0.86, DNSxL records "
                                     "(127.0.0.2), header regex (^X-Spam)",
                                     "Info: /m/bad//Subject (header field): source IP address 192.0.2.1",
                                     "Info: /m/bad//1/a.zip: attachment name regex (zip$)",
                                     "Info: /m/changed - Modified", "Info: /m/odd - UNKNOWN ACTION"));
    brief_.summary(ox::EC_OK);
    // The expected totals are 4 mail objects, no errors, 2 threats found and 1 neutralized.
    EXPECT_EQ(lines()[0], "Info: Scanned objects: 4, scan errors: 0, threats found: 2, threats neutralized: 1.");
}

TEST_F(reporter_test, debug_reporter_prints_a_mail_verdict_as_text)
{
    oc_debug_reporter_t debug;
    oc_mail_report_t changed = mail("/m/changed", 30);
    changed.action.mutable_discard();
    changed.modified = true;
    debug.mail_report(changed);
    // The debug form shows the path, the action in protobuf text format, an empty MIME report and
    // the modified flag, all in one log entry.
    EXPECT_THAT(lines(),
                ElementsAre("Info: /m/changed:\naction: discard {\n}\nmime scan report: \nmodified: true"));
}

// An attachment named with an escape sequence and a line feed cannot forge
// report lines: the message's path, header and attachment names, content
// types and findings show their control characters escaped, in both formats.
TEST_F(reporter_test, mail_verdicts_show_the_services_texts_escaped)
{
    oc_mail_report_t rejected = mail("/m/a\nInfo: /m/b - Ok", 1);
    rejected.action.mutable_reject();
    rejected.report.add_match()->mutable_attachment_name_regex()->add_item("x\x1b[2J");
    md::HeaderScanReport& header = *rejected.report.add_header_report();
    header.set_name("Sub\rject");
    // The trailing BEL byte is expected to appear escaped as \a.
    header.add_match()->mutable_src_ip()->set_address("192.0.2.1\x07");
    md::BodyPartScanReport& part = *rejected.report.add_nested_report();
    part.set_index("1");
    part.set_name("a.zip\n/m/c - Ok");
    // A part with a name is shown by its name, with its content type in parentheses after it,
    // rather than by its index.
    part.set_content_type("text/\x1b[31mplain");
    ox::Virus& virus = *part.add_match()->mutable_virus()->add_item();
    virus.set_type(ox::SE_KNOWN_VIRUS);
    virus.set_name("EICAR\xc2\x9b");
    brief_.mail_report(rejected);
    EXPECT_THAT(lines(),
                ElementsAre("Info: /m/a\\nInfo: /m/b - Ok - Reject: attachment name regex (x\\033[2J)",
                            "Info: /m/a\\nInfo: /m/b - Ok//Sub\\rject (header field): source IP address 192.0.2.1\\a",
                            "Info: /m/a\\nInfo: /m/b - Ok//a.zip\\n/m/c - Ok (text/\\033[31mplain): infected with "
                            "EICAR\\302\\233"));

    oc_debug_reporter_t debug;
    debug.mail_report(rejected);
    std::vector<std::string> shown = lines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], testing::StartsWith("Info: /m/a\\nInfo: /m/b - Ok:\naction: reject {\n}\n"));
    for (const char* text : {"x\\033[2J", "Sub\\rject", "a.zip\\n/m/c - Ok", "EICAR\\302\\233"})
        EXPECT_THAT(shown[0], testing::HasSubstr(text));
    // This checks that no raw CR, BEL or ESC byte remains in the debug text.
    EXPECT_EQ(shown[0].find_first_of("\r\x07\x1b"), std::string::npos);
    // This checks that the two-byte C1 control does not remain unescaped either.
    EXPECT_EQ(shown[0].find("\xc2\x9b"), std::string::npos);
}

// The action set that these command-line words give.
fc::ActionSet actions_of(std::vector<std::string> words)
{
    namespace po = boost::program_options;
    po::options_description options;
    oc_add_action_options(options);
    // Registered here with a default of true because oc_get_action_set checks it, as the
    // '--OnSuspicious' warning at 289 shows.
    options.add_options()("HeuristicAnalysis", po::value<bool>()->default_value(true));
    po::variables_map values;
    // long_case_insensitive lets option names match in any case; the test at 272 also expects
    // values such as "DeLeTe" to be accepted in any case.
    po::store(po::command_line_parser(words).options(options).style(po::command_line_style::unix_style |
                                                                    po::command_line_style::long_case_insensitive)
                  .run(),
              values);
    return oc_get_action_set(values);
}

TEST_F(reporter_test, actions_are_checked_per_option)
{
    // "ignore" maps to FILE_ACTION_REPORT. An option that was not given, such as on_hacktools,
    // still gets a value, while cure_boot stays unset.
    fc::ActionSet actions = actions_of({"--OnKnownVirus=DeLeTe", "--OnJokes=ignore"});
    EXPECT_EQ(actions.on_known_virus(), ox::FILE_ACTION_DELETE);
    EXPECT_EQ(actions.on_jokes(), ox::FILE_ACTION_REPORT);
    EXPECT_TRUE(actions.has_on_hacktools() && !actions.has_cure_boot());
    EXPECT_THROW(
        {
            try {
                actions_of({"--OnAdware=cure"});
            } catch (const std::invalid_argument& error) {
                // The message shows the rejected value in upper case and the option name in the
                // form the option is registered under.
                EXPECT_STREQ(error.what(), "the value CURE for option '--OnAdware' is invalid");
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_ANY_THROW(actions_of({"--OnAdware=burn"}));
    // No call before this one drained the log, so this proves that neither the valid nor the
    // rejected option sets logged a warning.
    EXPECT_TRUE(lines().empty());
    actions_of({"--OnIncurable=delete", "--OnSuspicious=quarantine", "--HeuristicAnalysis=off"});
    // Warnings are expected for '--OnSuspicious' and '--OnIncurable', in that order, each naming
    // the option whose setting makes it useless.
    EXPECT_THAT(lines(), ElementsAre("Warning: the option '--OnSuspicious' is useless because '--HeuristicAnalysis' is OFF",
                                     "Warning: the option '--OnIncurable' is useless because '--OnKnownVirus' is not CURE"));
}

} // namespace
