// Defaults of GateD and LookupD: idle limits, CA certificates by distribution
// and by OpenSSL's own directory, and LookupD's sources.

#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "common/distrib.h"
#include "common/lex_key.h"
#include "gated_config.pb.h"
#include "lookupd_config.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/config/temp_dir.h"
#include "vadodor/config/ca_path.h"

namespace {

using GatedLookupdDefaults = builder_test_t;

// cf_distrib_ca_path gives a fixed CA location per distribution: Debian, Astra and SLES get a
// certificate directory, CentOS and Fedora a single bundle file, and macOS, Neon and unknown
// systems get nullopt.
TEST(CaPath, ByDistribution)
{
    const std::pair<ox::DistribId, std::optional<std::string>> cases[] = {
        {ox::DI_DEBIAN, "/etc/ssl/certs"},    {ox::DI_ASTRA, "/etc/ssl/certs"},
        {ox::DI_SLES, "/etc/ssl/certs"},      {ox::DI_CENTOS, "/etc/pki/tls/certs/ca-bundle.crt"},
        {ox::DI_FEDORA, "/etc/pki/tls/certs/ca-bundle.crt"},
        {ox::DI_MAC_OS_X, std::nullopt},      {ox::DI_NEON, std::nullopt},
        {ox::DI_UNKNOWN, std::nullopt},
    };
    for (const auto& [distrib, path] : cases)
        EXPECT_EQ(cf_distrib_ca_path(distrib), path) << distrib;
}

// cf_openssl_dir accepts only output that is exactly one line of the form OPENSSLDIR: "dir" ending
// in a newline. An empty quoted value, a second line, a missing newline, missing quotes or a
// leading space each yield nullopt.
TEST(CaPath, OpenSslDirectoryLine)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"OPENSSLDIR: \"/usr/lib/ssl\"\n", "/usr/lib/ssl"},
        {"OPENSSLDIR: \"\"\n", std::nullopt},
        {"OPENSSLDIR: \"/usr/lib/ssl\"\nmore\n", std::nullopt},
        {"OPENSSLDIR: \"/usr/lib/ssl\"", std::nullopt},
        {"OPENSSLDIR: /usr/lib/ssl\n", std::nullopt},
        {" OPENSSLDIR: \"/usr/lib/ssl\"\n", std::nullopt},
    };
    for (const auto& [output, dir] : cases)
        EXPECT_EQ(cf_openssl_dir(output), dir) << output;
}

// An "openssl" first on PATH that prints the given directory line.
class OpenSslProbe : public testing::Test
{
protected:
    // Writes a shell script named openssl into bin_, makes it executable for the owner and puts
    // bin_ first on PATH, so cf_openssl_ca_path runs this script. Call it at most once per test,
    // since the PATH saved here is the one the destructor puts back.
    void install(const std::string& dir)
    {
        const auto program = bin_ / "openssl";
        std::ofstream(program.string()) << "#!/bin/sh\necho 'OPENSSLDIR: \"" << dir << "\"'\n";
        boost::filesystem::permissions(program, boost::filesystem::owner_all);
        saved_path_ = std::getenv("PATH");
        setenv("PATH", (bin_.path().string() + ":" + saved_path_).c_str(), 1);
    }
    // Restores PATH only when install ran. The body runs before the members are destroyed, so PATH
    // is restored before bin_ goes away.
    ~OpenSslProbe() override
    {
        if (!saved_path_.empty())
            setenv("PATH", saved_path_.c_str(), 1);
    }

    boost_temp_dir_t bin_;
    std::string saved_path_;
};

// The script reports a temporary directory with no certs subdirectory, so the first call falls
// back to /etc/ssl/certs. Once certs exists below it, the same call returns that subdirectory.
TEST_F(OpenSslProbe, CertsBelowTheReportedDirectoryWhenItExists)
{
    boost_temp_dir_t ssl;
    install(ssl.path().string());
    EXPECT_EQ(cf_openssl_ca_path(), "/etc/ssl/certs");
    boost::filesystem::create_directory(ssl / "certs");
    EXPECT_EQ(cf_openssl_ca_path(), (ssl / "certs").string());
}

// Building empty messages must fill the defaults without writing any journal entry. The CA path is
// compared only when cf_distrib_ca_path gives one for this host's distribution.
TEST_F(GatedLookupdDefaults, EmptySections)
{
    const auto build = builder();
    ox::GateDConfig gated;
    build.build_staging(&gated);
    EXPECT_EQ(gated.idle_time_limit(), 30000u);
    EXPECT_EQ(gated.templates_dir(), "/var/opt/orvex/templates/gated");
    EXPECT_EQ(gated.client_socket_path(), tree_.path("run/.orvex.gated"));
    EXPECT_EQ(gated.var_lib_dir(), tree_.path("lib/gated"));
    EXPECT_EQ(gated.distrib_id(), cf_distrib_id());
    if (const auto fixed = cf_distrib_ca_path(cf_distrib_id())) {
        EXPECT_EQ(gated.ca_path(), *fixed);
    }

    ox::LookupDConfig lookupd;
    build.build_staging(&lookupd);
    EXPECT_EQ(lookupd.ldap_check_certificate(), ox::CCM_YES);
    EXPECT_TRUE(lookupd.has_ldap_ca_path());
    EXPECT_TRUE(lookupd.has_ldap());
    EXPECT_TRUE(lookupd.has_ad());
    EXPECT_EQ(lookupd.socket_path(), tree_.path("run/.orvex.lookupd"));
    EXPECT_TRUE(journal_.entries().empty());
}

// The idle limit is in milliseconds, with a range of 10 s to 30 d, which is 10000 to 2592000000.
// Both bounds stay with no entry. 9999 rises to 10 s, 2592000001 falls to 30 d and 0 rises to 10
// s. The given CA path is kept in each case.
TEST_F(GatedLookupdDefaults, GivenCaPathStaysAndIdleLimits)
{
    const auto build = builder();
    const std::pair<std::uint32_t, std::string> cases[] = {
        {10000, "none"}, {2592000000, "none"}, {9999, "5 9.999s -> 10s [10s, 30d]"},
        {2592000001, "5 2592000.001s -> 30d [10s, 30d]"}, {0, "5 0 -> 10s [10s, 30d]"},
    };
    for (const auto& [limit, expected] : cases) {
        // Resetting the journal makes entry() report only this case's build.
        journal_ = cf_journal_t();
        ox::GateDConfig gated;
        gated.set_ca_path("/opt/ca");
        gated.set_idle_time_limit(limit);
        build.build_staging(&gated);
        EXPECT_EQ(gated.ca_path(), "/opt/ca");
        EXPECT_EQ(entry("GateD.IdleTimeLimit"), expected);
    }
}

// The single LDAP source gets its URL, bind DN and password filled, and referral chasing turned
// on. For AD, use_ssl true gives port 636, and setting neither field gives 389 with use_ssl false.
// Port 70000 is cut to 65535 with an entry, and an explicit 0 is kept with no entry.
TEST_F(GatedLookupdDefaults, LookupDSources)
{
    ox::LookupDConfig lookupd;
    lookupd.mutable_ldap()->add_item()->set_tag("corp");
    const std::tuple<const char*, std::optional<bool>, std::optional<std::uint32_t>, std::uint32_t,
                     std::string>
        cases[] = {
            {"ssl", true, std::nullopt, 636, "none"},
            {"plain", std::nullopt, std::nullopt, 389, "none"},
            {"high", false, 70000, 65535, "5 70000 -> 65535 [-, 65535]"},
            {"zero", false, 0, 0, "none"},
        };
    for (const auto& [tag, ssl, port, expected, entry_text] : cases) {
        ox::ADLookupConfig& ad = *lookupd.mutable_ad()->add_item();
        ad.set_tag(tag);
        if (ssl)
            ad.set_use_ssl(*ssl);
        if (port)
            ad.set_port(*port);
    }
    builder().build_staging(&lookupd);

    const ox::LDAPLookupConfig& ldap = lookupd.ldap().item(0);
    EXPECT_TRUE(ldap.has_url() && ldap.has_bind_dn() && ldap.has_bind_password());
    EXPECT_TRUE(ldap.chase_referrals());
    for (int i = 0; i < 4; ++i) {
        const auto& [tag, ssl, port, expected, entry_text] = cases[i];
        EXPECT_EQ(lookupd.ad().item(i).port(), expected) << tag;
        // Journal keys name each AD source by its camel-cased tag.
        EXPECT_EQ(entry("LookupD.Ad." + cf_lex_camel_case(tag) + ".Port"), entry_text);
    }
    EXPECT_FALSE(lookupd.ad().item(1).use_ssl());
}

} // namespace
