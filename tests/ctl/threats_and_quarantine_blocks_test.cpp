// The blocks in which the threats and quarantine commands print their records.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

#include "../common/recording_log.h"
#include "ctl/commands/entry_blocks.h"
#include "common/time_text.h"
#include "fcheck_records.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// SetUp pins TZ to UTC, which is why the expected lines show these two values as 09:12:44 and
// 23:30:05; detected + 18 becomes 2019-Mar-28 09:13:02 in the history and cure lines below.
const std::uint64_t detected = 1553764364;   // 2019-Mar-28 09:12:44 UTC
const std::uint64_t modified = 1553729405;   // 2019-Mar-27 23:30:05 UTC
// The owner field prints ids that resolve to no name as bare numbers, so the expected text reads
// 3999999:3999999 on any host.
const std::uint32_t unknown_id = 3999999;    // neither a user nor a group

// Each test gets UTC times and a fresh recording log at Info level; TearDown puts TZ back as it
// found it.
class entry_blocks_test : public testing::Test {
protected:
    void SetUp() override
    {
        // Both the value and whether TZ was set at all are kept, so TearDown can tell an unset TZ
        // from an empty one and restore either exactly.
        const char* zone = std::getenv("TZ");
        saved_zone_ = zone ? zone : "";
        had_zone_ = zone != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Blocks are printed at Info, so this level lets every block line reach the recording log
        // with its "Info: " prefix.
        cf_log_t::level_ = cf_log_t::Info;
        cf_set_log(log_);
    }
    void TearDown() override
    {
        if (had_zone_)
            ::setenv("TZ", saved_zone_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        // The level goes back to Debug rather than to a saved value.
        cf_log_t::level_ = cf_log_t::Debug;
    }

    // Every line the log caught since the last clear, each prefixed with its level name.
    const std::vector<std::string>& lines() const { return log_->lines; }

    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
    std::string saved_zone_;
    bool had_zone_ = false;
};

// One block with every part: ID, Path, Threat, File info, one History line per record entry, and
// an empty "Info: " line that closes the block.
TEST_F(entry_blocks_test, threat_block_shows_path_threats_file_and_history)
{
    ox::FileThreat threat = make_threat(12, "/home/user/sample.com", "Sample.Test.1");
    threat.set_detection_time(detected);
    threat.mutable_stat()->set_size(68);
    threat.mutable_stat()->set_mtime(modified);
    add_history(threat, ox::FILE_ACTION_QUARANTINE, ox::EC_OK);
    // Only the first added entry gets a time: detected + 18 prints as 09:13:02, while the two
    // later entries keep time 0 and print as 1970-Jan-01 00:00:00.
    threat.mutable_history(0)->set_action_time(detected + 18);
    add_history(threat, ox::FILE_ACTION_DELETE, ox::EC_PERMISSION_DENIED);
    // 9999 is not a named error code, and the expected History line shows it as the bare number
    // 9999.
    add_history(threat, ox::FILE_ACTION_CURE, static_cast<ox::ErrorCode>(9999));
    oc_print_threat(threat);
    EXPECT_THAT(lines(), ElementsAre("Info: ID: 12", "Info: Path: /home/user/sample.com",
                                     "Info: Threat: Sample.Test.1 (Known virus)",
                                     "Info: File info: size = 68 bytes, owner = root:root, last modified = "
                                     "2019-Mar-27 23:30:05",
                                     "Info: History: 2019-Mar-28 09:12:44; FOUND by FileCheck (pid 4242)",
                                     "Info: History: 2019-Mar-28 09:13:02; Quarantine OK",
                                     "Info: History: 1970-Jan-01 00:00:00; Delete FAILED; Permission denied",
                                     "Info: History: 1970-Jan-01 00:00:00; Cure FAILED; 9999", "Info: "));
}

TEST_F(entry_blocks_test, a_threat_that_could_not_be_scanned_shows_its_error_and_history_only)
{
    // Without a threat name the record still carries the FOUND history entry, as the expected
    // lines show.
    ox::FileThreat threat = make_threat(7, "/unreadable");
    // A scan error folds the block down to "ID: 7; Read error" plus the history; the Path, Threat
    // and File info lines are left out.
    threat.mutable_report()->set_error(ox::SE_READ_ERROR);
    oc_print_threat(threat);
    EXPECT_THAT(lines(), ElementsAre("Info: ID: 7; Read error",
                                     "Info: History: 1970-Jan-01 00:00:00; FOUND by FileCheck (pid 4242)", "Info: "));
}

// The threat lines start at index 2, after ID and Path, and the File info line must follow right
// after them.
TEST_F(entry_blocks_test, archives_count_every_nested_threat_and_name_the_first)
{
    struct archive_case_t {
        int own;                // viruses of the archive itself
        // Worked case {0, {0, 2, -1}}: the first item gets no virus, the second gets V0 and V1,
        // and the third holds a nested item with V2. That makes 3 threats, named by the first, V0,
        // with "..." because there are more.
        std::vector<int> items;  // viruses per item; each item holds one more item with one virus when negative
        std::vector<std::string> threat_lines;
    };
    const archive_case_t cases[] = {
        {0, {1}, {"Info: Threat: V0 (infected archive with 1 threats)"}},
        {0, {0, 2, -1}, {"Info: Threat: V0 ... (infected archive with 3 threats)"}},
        {1, {1}, {"Info: Threat: own (Known virus)", "Info: Threat: own ... (infected archive with 2 threats)"}},
        {0, {0}, {"Info: Threat:  (infected archive with 0 threats)"}},
    };
    for (const auto& test : cases) {
        log_->lines.clear();
        ox::FileThreat threat = make_threat(1, "/a.zip");
        ox::ScanReport& report = *threat.mutable_report();
        // Clearing the report's own viruses makes the counts come only from the case table; the
        // own virus, when present, is added back as "own".
        report.clear_virus();
        // Giving the report an archive name is what makes the "infected archive with N threats"
        // line appear.
        report.mutable_archive()->set_name("ZIP");
        if (test.own)
            report.add_virus()->set_name("own");
        int named = 0;
        for (int viruses : test.items) {
            ox::ScanReport& item = *report.add_item();
            item.set_object("member");
            // A negative count puts the viruses one level deeper, and std::abs turns -1 back into
            // one virus.
            ox::ScanReport& holder = viruses < 0 ? *item.add_item() : item;
            holder.set_object("nested");
            for (int i = 0; i < std::abs(viruses); ++i)
                holder.add_virus()->set_name("V" + std::to_string(named++));
        }
        oc_print_threat(threat);
        // Copies exactly as many lines as the case expects, starting after ID and Path.
        std::vector<std::string> shown(lines().begin() + 2, lines().begin() + 2 + test.threat_lines.size());
        EXPECT_EQ(shown, test.threat_lines);
        // rfind(..., 0) == 0 tests for a prefix; it fails if any extra threat line was printed.
        EXPECT_EQ(lines()[2 + test.threat_lines.size()].rfind("Info: File info:", 0), 0u);
    }
}

TEST_F(entry_blocks_test, remote_user_is_composed_from_what_is_present)
{
    struct remote_case_t {
        const char* ip;
        const char* user;
        const char* domain;
        std::string shown;
        // With the NSS variant, an IP or domain without a user yields no remote user text at all.
        std::string nss_shown;  // the NSS scanner's records name the user alone
    };
    const remote_case_t cases[] = {
        {nullptr, nullptr, nullptr, "", ""},
        {"10.0.0.1", nullptr, nullptr, ", remote user = 10.0.0.1", ""},
        {nullptr, "bob", nullptr, ", remote user = bob", ", remote user = bob"},
        {"10.0.0.1", "bob", nullptr, ", remote user = bob (10.0.0.1)", ", remote user = bob"},
        {nullptr, "bob", "CORP", ", remote user = CORP\\bob", ", remote user = bob"},
        {"10.0.0.1", "bob", "CORP", ", remote user = CORP\\bob (10.0.0.1)", ", remote user = bob"},
        {"10.0.0.1", nullptr, "CORP", ", remote user = 10.0.0.1", ""},
    };
    for (const auto& test : cases) {
        log_->lines.clear();
        ox::FileThreat threat = make_threat(1, "/f");
        // Unknown ids keep the owner text fixed, so only the remote user part differs from case to
        // case.
        threat.mutable_stat()->set_uid(unknown_id);
        threat.mutable_stat()->set_gid(unknown_id);
        if (test.ip)
            threat.mutable_who()->set_ip(test.ip);
        if (test.user)
            threat.mutable_who()->set_user(test.user);
        if (test.domain)
            threat.mutable_who()->set_domain(test.domain);
        oc_print_threat(threat);
        oc_print_threat(threat, oc_block_variant_t::nss);
        EXPECT_EQ(lines().at(3), "Info: File info: size = 0 bytes, owner = 3999999:3999999" + test.shown +
                                     ", last modified = 1970-Jan-01 00:00:00");
        EXPECT_EQ(lines().at(9), "Info: File info: size = 0 bytes, owner = 3999999:3999999" + test.nss_shown +
                                     ", last modified = 1970-Jan-01 00:00:00");
    }
}

TEST_F(entry_blocks_test, quarantine_block_shows_cure_time_change_time_and_cure_states)
{
    ox::QEntry entry = make_qentry("e1", "c1", "/home/user/doc.txt");
    entry.set_creation_time(detected);
    // With mtime zeroed, the printed last-modified time is the ctime value, 2019-Mar-27 23:30:05.
    entry.mutable_stat()->set_mtime(0);
    entry.mutable_stat()->set_ctime(modified);
    entry.mutable_who()->set_user("bob");
    ox::ScanReport& report = *entry.mutable_report();
    // Cure states per threat line: the entry's own Eicar shows "(not cured)", and the member shows
    // "(cured)". Deepest sets no state and ends in a bare trailing space.
    report.set_cured(false);
    ox::ScanReport& member = *report.add_item();
    member.set_object("member");
    member.set_cured(true);
    member.add_virus()->set_name("Inner");
    member.add_item()->set_object("deeper");
    member.mutable_item(0)->add_virus()->set_name("Deepest");
    // A successful cure at detected + 18 gives the "Cured:" line its time, 09:13:02.
    add_history(entry, ox::QENTRY_ACTION_CURE, ox::EC_OK);
    entry.mutable_history(0)->set_action_time(detected + 18);
    oc_print_qentry(entry);
    EXPECT_THAT(lines(), ElementsAre("Info: ID: e1@c1", "Info: Original path: /home/user/doc.txt",
                                     "Info: Quarantined: 2019-Mar-28 09:12:44", "Info: Cured: 2019-Mar-28 09:13:02",
                                     "Info: File info: size = 0 bytes, owner = root:root, remote user = bob, "
                                     "last modified = 2019-Mar-27 23:30:05",
                                     "Info: Threat: Eicar (Known virus) (not cured)",
                                     "Info: Threat: Inner (Known virus) (cured)",
                                     "Info: Threat: Deepest (Known virus) ", "Info: "));

    // The NSS scanner's block shows neither the cure time nor cure states.
    log_->lines.clear();
    // The IP is added only for the NSS block, and it still does not appear there, since NSS names
    // the user alone.
    entry.mutable_who()->set_ip("10.0.0.1");
    oc_print_qentry(entry, oc_block_variant_t::nss);
    EXPECT_THAT(lines(), ElementsAre("Info: ID: e1@c1", "Info: Original path: /home/user/doc.txt",
                                     "Info: Quarantined: 2019-Mar-28 09:12:44",
                                     "Info: File info: size = 0 bytes, owner = root:root, remote user = bob, "
                                     "last modified = 2019-Mar-27 23:30:05",
                                     "Info: Threat: Eicar (Known virus)", "Info: Threat: Inner (Known virus)",
                                     "Info: Threat: Deepest (Known virus)", "Info: "));
}

TEST_F(entry_blocks_test, only_a_successful_cure_as_the_last_operation_counts)
{
    using history_t = std::vector<std::pair<ox::QEntryAction, ox::ErrorCode>>;
    // Only the last history entry decides. A cure followed by a restore is not cured, a rescan
    // followed by a cure is, and a failed cure or an empty history is not.
    const std::pair<history_t, bool> cases[] = {
        {{}, false},
        {{{ox::QENTRY_ACTION_CURE, ox::EC_OK}}, true},
        {{{ox::QENTRY_ACTION_CURE, ox::EC_PERMISSION_DENIED}}, false},
        {{{ox::QENTRY_ACTION_CURE, ox::EC_OK}, {ox::QENTRY_ACTION_RESTORE, ox::EC_OK}}, false},
        {{{ox::QENTRY_ACTION_RESCAN, ox::EC_OK}, {ox::QENTRY_ACTION_CURE, ox::EC_OK}}, true},
    };
    for (const auto& [history, cured] : cases) {
        // An empty second id still prints its separator, giving "ID: e@".
        ox::QEntry entry = make_qentry("e", "");
        for (const auto& [action, result] : history)
            add_history(entry, action, result);
        EXPECT_EQ(oc_qentry_cure(entry) != nullptr, cured);
        log_->lines.clear();
        oc_print_qentry(entry);
        EXPECT_EQ(lines().at(0), "Info: ID: e@");
        // The Cured line comes fourth, after ID, Original path and Quarantined, and only when a
        // cure counts.
        EXPECT_EQ(lines().at(3).rfind("Info: Cured: ", 0) == 0, cured);
    }
}

// A service's texts can neither forge block lines nor drive the terminal:
// virus names, the remote user's parts and entry ids show their control
// characters escaped, and the backslash between domain and user stays single.
TEST_F(entry_blocks_test, texts_of_the_service_are_printed_escaped)
{
    // Without escaping, this name would print a second line that looks like the start of a new
    // block.
    ox::FileThreat threat = make_threat(3, "/f", "Evil\nInfo: ID: 4");
    threat.mutable_report()->mutable_archive()->set_name("ZIP");
    threat.mutable_stat()->set_uid(unknown_id);
    threat.mutable_stat()->set_gid(unknown_id);
    // Each escaped byte shows as its C escape (\n, \r, \a) or as an octal escape such as \033, as
    // the expected strings below spell out.
    threat.mutable_who()->set_domain("CORP\x1b[2J");
    threat.mutable_who()->set_user("bob\r");
    threat.mutable_who()->set_ip("10.0.0.1\x07");
    oc_print_threat(threat);
    oc_print_threat(threat, oc_block_variant_t::nss);
    EXPECT_THAT(lines(), Contains("Info: Threat: Evil\\nInfo: ID: 4 (Known virus)"));
    EXPECT_THAT(lines(), Contains("Info: Threat: Evil\\nInfo: ID: 4 (infected archive with 1 threats)"));
    EXPECT_THAT(lines(), Contains("Info: File info: size = 0 bytes, owner = 3999999:3999999, remote user = "
                                  "CORP\\033[2J\\bob\\r (10.0.0.1\\a), last modified = 1970-Jan-01 00:00:00"));
    EXPECT_THAT(lines(), Contains("Info: File info: size = 0 bytes, owner = 3999999:3999999, remote user = "
                                  "bob\\r, last modified = 1970-Jan-01 00:00:00"));

    log_->lines.clear();
    // The two non-ASCII bytes of the second id are escaped one by one in octal, giving \302\233.
    ox::QEntry entry = make_qentry("e\n1", "c\xc2\x9b", "/q");
    entry.mutable_report()->mutable_virus(0)->set_name("Q\x1b]0;title\x07");
    entry.mutable_who()->set_user("eve\n");
    oc_print_qentry(entry);
    oc_print_qentry(entry, oc_block_variant_t::nss);
    EXPECT_THAT(lines(), Contains("Info: ID: e\\n1@c\\302\\233"));
    // The default block keeps the space before the empty cure state; the NSS line on the next
    // check has none.
    EXPECT_THAT(lines(), Contains("Info: Threat: Q\\033]0;title\\a (Known virus) "));
    EXPECT_THAT(lines(), Contains("Info: Threat: Q\\033]0;title\\a (Known virus)"));
    EXPECT_THAT(lines(), Contains(testing::HasSubstr(", remote user = eve\\n, ")));
    // No raw newline, carriage return, bell or escape byte may survive in any recorded line.
    for (const std::string& line : lines())
        EXPECT_EQ(line.find_first_of("\n\r\x07\x1b"), std::string::npos) << line;
}

TEST_F(entry_blocks_test, nothing_is_printed_above_info)
{
    // Notice lies above Info, so every block line is dropped and nothing is recorded.
    cf_log_t::level_ = cf_log_t::Notice;
    oc_print_threat(make_threat(1, "/f"));
    oc_print_qentry(make_qentry("e", "c"));
    EXPECT_THAT(lines(), ElementsAre());
}

TEST_F(entry_blocks_test, a_time_that_local_time_cannot_show_is_written_in_utc)
{
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // EST5 is five hours behind UTC with no summer time, so 23:30:05 UTC prints as 18:30:05.
    EXPECT_EQ(cf_time_text(modified), "2019-Mar-27 18:30:05");
    // Read as a signed time, the largest value lies one second before 1970.
    EXPECT_EQ(cf_time_text(~std::uint64_t{0}), "1969-Dec-31 23:59:59 UTC");
}

} // namespace
