// The firewall builders: defaults, limits, stock rule sets, reduction of the
// run-time rules against the named lists, pattern pairs and the pass rule.

#include <gtest/gtest.h>

#include "connection_match.pb.h"
#include "divert.pb.h"
#include "linux_firewall_config.pb.h"
#include "list.pb.h"
#include "mac_firewall_config.pb.h"
#include "pair.pb.h"
#include "rules.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/config/completion_test_util.h"
#include "vadodor/config/connection_match_patterns.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/linux_firewall_rules.h"
#include "vadodor/config/mac_firewall_rules.h"
#include "vadodor/config/rule_set_fields.h"

namespace {

using FirewallDefaults = builder_test_t;
using FirewallCompletion = completion_test_t;


// The template rules that follow the pass rule in the stock Linux set, in order.
const std::string templates[] = {
    " : set UnwrapSSL = false",
    "divert output : set HttpTemplatesDir = \"output\"",
    "divert input : set HttpTemplatesDir = \"input\"",
    " : set MailTemplatesDir = \"firewall\"",
};
// The category lists as they are printed in rule text.
const std::string categories = "(InfectionSource, NotRecommended, OwnersNotice)";
const std::string threats = "(KnownVirus, VirusModification, UnknownVirus, Adware, Dialer)";

// With the ScanEngine and anti-spam data installed, the Linux section gets a pass rule for the
// engine and its ".real" companion. Then come the templates and the stock rules, the spam-score
// rules among them. The mode is on and start is off.
TEST_F(FirewallCompletion, EmptyLinuxSectionGetsPassRuleAndTheStockRulesThatCanFire)
{
    master_.bundle().mutable_se()->set_exe_path(file("orvex-se"));
    master_.bundle().mutable_update()->set_antispam_vls_path(file("antispam.vls"));
    const auto active = stage();
    const ox::LinuxFirewallConfig& firewall = active->bundle().linux_firewall();
    EXPECT_TRUE(firewall.wardengate_mode());
    EXPECT_FALSE(firewall.start());
    EXPECT_EQ(firewall.trusted_group(), "orvex");
    EXPECT_FALSE(firewall.has_excluded_proc_auto());

    const std::string se = tree_.path("orvex-se");
    const std::vector<std::string> expected = {
        "proc in (\"" + se + "\", \"" + se + ".real\"), divert output : PASS",
        templates[0], templates[1], templates[2], templates[3],
        "protocol in (Http), direction request, url_category in " + categories + " : BLOCK as _match",
        "protocol in (Http), divert input, direction request, threat_category in " + threats +
            " : BLOCK as _match",
        "protocol in (Http), direction response, threat_category in " + threats + " : BLOCK as _match",
        "protocol in (Smtp), threat_category in " + threats + " : REJECT",
        "protocol in (Smtp), url_category in " + categories + " : REJECT",
        "protocol in (Smtp), total_spam_score gt 0.80 : REJECT",
        "protocol in (Pop3, Imap), threat_category in " + threats + " : REPACK as _match",
        "protocol in (Pop3, Imap), url_category in " + categories + " : REPACK as _match",
        "protocol in (Pop3, Imap), total_spam_score gt 0.80 : REPACK as _match",
    };
    EXPECT_EQ(rule_texts(firewall.rule_set()), expected);
}

// The built Mac set holds 20 rules: 4 from set 1, 8 from set 3, 2 from set 5, 1 from set 7 and 5
// from set 9. Completion adds only the pass rule at index 0. Index 5 is then the first rule of set
// 3, which has an empty match list but is kept.
TEST_F(FirewallCompletion, EmptyMacSectionKeepsPatternRulesAndPassesInstalledPrograms)
{
    master_.bundle().mutable_se()->set_exe_path(file("orvex-se"));
    const auto built = cf_build_active_set(master_, false, journal_);
    const ox::MacFirewallConfig& before = built->bundle().mac_firewall();
    EXPECT_TRUE(before.wardengate_mode());
    EXPECT_TRUE(before.start());
    EXPECT_TRUE(before.has_kernel_module_path());
    // Sets 1, 3 (eight rules), 5, 7 without the ASK rule, 9 without it.
    EXPECT_EQ(before.rule_set().rule_size(), 4 + 8 + 2 + 1 + 5);

    const auto active = stage();
    const auto rules = rule_texts(active->bundle().mac_firewall().rule_set());
    ASSERT_EQ(rules.size(), 1u + 20u);
    EXPECT_EQ(rules[0], "proc in (\"" + tree_.path("orvex-se") + "\") : PASS");
    EXPECT_EQ(rules[5], "(proc, dst_address) match () : BLOCK as BlackList");
}

// Learning mode adds one ASK rule to set 7 and one to set 9, making 22. By the counts above, index
// 15 falls in set 7 and index 18 in set 9.
TEST_F(FirewallCompletion, LearningModeAddsTheAskRules)
{
    master_.bundle().mutable_mac_firewall()->set_learning_mode(true);
    const auto active = stage();
    const auto rules = rule_texts(active->bundle().mac_firewall().rule_set());
    ASSERT_EQ(rules.size(), 1u + 22u);
    EXPECT_EQ(rules[15].substr(rules[15].size() - 3), "ASK");
    EXPECT_EQ(rules[18].substr(rules[18].size() - 3), "ASK");
}

// The entries read as "given -> result [min, max]", where "-" means no bound and "none" means no
// entry. The timeout 999 rises to 1s and 3600001 falls to 1h, archive level 61 falls to 60, and a
// ratio of 0 or 1 rises to 2. Start is off only when both diverts are OFF. The packer level of
// 1000 passes unchanged, and no rule set is built at this step.
TEST_F(FirewallDefaults, LimitsAndStart)
{
    struct case_t
    {
        std::uint32_t scan_timeout;
        std::uint32_t archive;
        std::uint32_t ratio;
        ox::InputDivert::InputDivertType input;
        ox::OutputDivert::OutputDivertType output;
        std::string timeout_entry;
        std::string archive_entry;
        std::string ratio_entry;
        bool start;
    };
    const case_t cases[] = {
        {999, 61, 0, ox::InputDivert::AUTO, ox::OutputDivert::OFF, "5 0.999s -> 1s [1s, 1h]",
         "5 61 -> 60 [-, 60]", "5 0 -> 2 [2, -]", true},
        {3600001, 60, 1, ox::InputDivert::OFF, ox::OutputDivert::OFF, "5 3600.001s -> 1h [1s, 1h]", "none",
         "5 1 -> 2 [2, -]", false},
        {1000, 8, 2, ox::InputDivert::MANUAL, ox::OutputDivert::MANUAL, "none", "none", "none",
         true},
        {3600000, 8, 2, ox::InputDivert::OFF, ox::OutputDivert::AUTO, "none", "none", "none", true},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        // A fresh journal for each case, so entries do not carry over.
        journal_ = cf_journal_t();
        ox::LinuxFirewallConfig firewall;
        firewall.set_scan_timeout(c.scan_timeout);
        firewall.set_archive_max_level(c.archive);
        firewall.set_max_compression_ratio(c.ratio);
        firewall.set_packer_max_level(1000);
        firewall.mutable_input_divert()->set_type(c.input);
        firewall.mutable_output_divert()->set_type(c.output);
        build.build_staging(&firewall);
        EXPECT_EQ(entry("LinuxFirewall.ScanTimeout"), c.timeout_entry) << c.scan_timeout;
        EXPECT_EQ(entry("LinuxFirewall.ArchiveMaxLevel"), c.archive_entry);
        EXPECT_EQ(entry("LinuxFirewall.MaxCompressionRatio"), c.ratio_entry);
        EXPECT_EQ(firewall.packer_max_level(), 1000u);
        EXPECT_EQ(firewall.start(), c.start);
        EXPECT_FALSE(firewall.has_rule_set());
    }
}

// The mode stays on when a set is absent or equals a stock variant, such as set 1 with the other
// unwrap value or set 9 without anti-spam. An empty set 3 also counts as stock. An empty set 1
// turns it off, and so does any rule in an even set.
TEST_F(FirewallDefaults, StockRulesTest)
{
    struct case_t
    {
        const char* name;
        std::function<void(ox::LinuxFirewallConfig&)> given;
        bool stock;
    };
    const case_t cases[] = {
        {"nothing given", [](ox::LinuxFirewallConfig&) {}, true},
        {"empty set 3", [](ox::LinuxFirewallConfig& c) { c.mutable_rule_set3(); }, true},
        {"empty set 1", [](ox::LinuxFirewallConfig& c) { c.mutable_rule_set1(); }, false},
        {"set 1 for the other unwrap value",
         [](ox::LinuxFirewallConfig& c) { *c.mutable_rule_set1() = cf_linux_firewall_rule_set1(true); },
         true},
        {"set 9 without anti-spam",
         [](ox::LinuxFirewallConfig& c) { *c.mutable_rule_set9() = cf_linux_firewall_rule_set9(false); },
         true},
        {"a rule in an even set",
         [](ox::LinuxFirewallConfig& c) { *c.mutable_rule_set4() = cf_linux_firewall_rule_set7(); },
         false},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        ox::LinuxFirewallConfig firewall;
        c.given(firewall);
        build.build_staging(&firewall);
        EXPECT_EQ(firewall.wardengate_mode(), c.stock) << c.name;
    }
}

// A rule with no action makes the step throw with a message prefixed by the section. Scan_timeout
// stays unset, and full_name of an empty name is empty again after the throw.
TEST_F(FirewallDefaults, InvalidRuleSetFailsTheStep)
{
    const auto build = builder();
    ox::MacFirewallConfig firewall;
    firewall.mutable_rule_set1()->add_rule(); // no action
    try {
        build.build_staging(&firewall);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MacFirewall: Invalid RuleSet");
    }
    EXPECT_FALSE(firewall.has_scan_timeout());
    EXPECT_EQ(journal_.full_name(""), "");
}

// A stock set that is given, here set 7 with its ASK rule, keeps both rules. The mode stays on
// while learning_mode stays false.
TEST_F(FirewallDefaults, GivenStockSetIsUsedUnchanged)
{
    ox::MacFirewallConfig firewall;
    *firewall.mutable_rule_set7() = cf_mac_firewall_rule_set7(true);
    builder().build_staging(&firewall);
    EXPECT_TRUE(firewall.wardengate_mode());
    EXPECT_FALSE(firewall.learning_mode());
    EXPECT_EQ(firewall.rule_set7().rule_size(), 2);
}

// Reduction against the Linux lists, on rules written for the case.
TEST(FirewallReduce, LinuxLists)
{
    // Named lists are replaced by their items, and the names match ignoring case. A rule needing a
    // value "in" an empty list cannot match and is dropped, while "not in ()" stays. BlockCategory
    // comes from block_infection_source. An unknown list name becomes a quoted string.
    ox::LinuxFirewallConfig config;
    config.mutable_whitelist()->add_item("good.example");
    config.set_block_infection_source(true);
    config.mutable_excluded_proc()->add_path("/usr/bin/backup");

    const auto reduced = [&](const char* text) {
        ox::RuleSet rules = cf_parse_rules({text});
        reduce(rules, config);
        return rule_texts(rules);
    };
    using lines = std::vector<std::string>;
    EXPECT_EQ(reduced("sni_host in LinuxFirewall.Blacklist : SET unwrap_ssl = TRUE"), lines{});
    EXPECT_EQ(reduced("sni_host not in LinuxFirewall.Blacklist, sni_host in "
                      "LinuxFirewall.Whitelist : PASS"),
              lines{"sni_host not in (), sni_host in (\"good.example\") : PASS"});
    EXPECT_EQ(reduced("divert output, url_host in linuxfirewall.WHITELIST, url_host in "
                      "LinuxFirewall.Blacklist : PASS\n"
                      "url_host in LinuxFirewall.Blacklist : PASS\n"
                      "url_category in LinuxFirewall.BlockCategory : PASS"),
              lines{"url_category in (InfectionSource) : PASS"});
    EXPECT_EQ(reduced("divert output, proc in LinuxFirewall.ExcludedProc : PASS"),
              lines{"divert output, proc in (\"/usr/bin/backup\") : PASS"});
    EXPECT_EQ(reduced("url_host in Other.List : PASS"), lines{"url_host in \"Other.List\" : PASS"});
}

// Each entry gives one pair, and a missing part becomes ".*". The executable pattern also matches
// paths under it. The address pattern allows a scheme, subdomains, a port unless one is given, and
// a path, and escapes the address. An address that contains its own scheme or port stays literal
// apart from escaping.
TEST(FirewallPatterns, PairsOfEachEntryShape)
{
    struct case_t
    {
        std::optional<std::string> exe;
        std::optional<std::string> address;
        std::optional<std::uint32_t> port;
        std::string first;
        std::string second;
    };
    const case_t cases[] = {
        {"/usr/local/bin/agent", {}, {}, R"(/usr/local/bin/agent(?:/.*)?)", ".*"},
        {{}, "192.0.2.7", 443, ".*", R"((?:.*\://)?(?:.*\.)?192\.0\.2\.7\:443(?:/.*)?)"},
        {{}, "192.0.2.7", {}, ".*", R"((?:.*\://)?(?:.*\.)?192\.0\.2\.7(?:\:\d+)?(?:/.*)?)"},
        {{}, {}, 25, ".*", R"(.*\:25(?:/.*)?)"},
        {{}, {}, {}, ".*", ".*"},
        {{}, "*.lan", {}, ".*", R"((?:.*\://)?(?:.*\.)?\*\.lan(?:\:\d+)?(?:/.*)?)"},
        {{}, "http://a.b:8/x", {}, ".*", R"((?:.*\://)?(?:.*\.)?http://a\.b:8/x(?:\:\d+)?(?:/.*)?)"},
    };
    for (const auto& c : cases) {
        ox::ConnectionMatchList entries;
        ox::ConnectionMatch& entry = *entries.add_item();
        if (c.exe)
            entry.set_exe_path(*c.exe);
        if (c.address)
            entry.set_address(*c.address);
        if (c.port)
            entry.set_port(*c.port);
        ox::StringPairList pairs;
        cf_connection_match_patterns(entries, pairs);
        ASSERT_EQ(pairs.item_size(), 1);
        EXPECT_EQ(pairs.item(0).first(), c.first);
        EXPECT_EQ(pairs.item(0).second(), c.second);
    }
    // The escape marks regex metacharacters but leaves "-", "/", ":", spaces and non-ASCII bytes
    // as they are.
    EXPECT_EQ(cf_regex_escape("$()*+.?[\\]^{|}-/: \xc3\xa9"),
              "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}-/: \xc3\xa9");
}

// The missing list file gives one journal entry named after its set. Because set 2 holds a rule,
// the mode is off.
TEST_F(FirewallDefaults, UnreadableListFileIsJournalledPerSet)
{
    ox::LinuxFirewallConfig firewall;
    *firewall.mutable_rule_set2() = cf_parse_rules({"url_host in file(\"/nonexistent/a.lst\") : PASS"});
    builder().build_staging(&firewall);
    EXPECT_EQ(journal_.entries().size(), 1u);
    EXPECT_EQ(journal_.entries().begin()->first, "LinuxFirewall.RuleSet2");
    EXPECT_FALSE(firewall.wardengate_mode());
}

} // namespace
