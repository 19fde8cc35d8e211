// Defaults of the SMB guard and of its shares.

#include <gtest/gtest.h>

#include "list.pb.h"
#include "smb_warden_config.pb.h"
#include "tests/config/builder_test_util.h"

namespace {

using SmbWardenDefaults = builder_test_t;

// The SMB guard uses the same action pattern as NSS: Cure for known viruses, Quarantine for
// incurable and suspicious files, Pass for hack tools; its socket path is relative, unlike the
// tree-based directories, and the action delay of 86400000 ms is one day.
TEST_F(SmbWardenDefaults, EmptySection)
{
    ox::SMBWardenConfig smb;
    builder().build_staging(&smb);
    EXPECT_EQ(smb.on_known_virus(), ox::SMB_CURE);
    EXPECT_EQ(smb.on_incurable(), ox::SMB_QUARANTINE);
    EXPECT_EQ(smb.on_suspicious(), ox::SMB_QUARANTINE);
    EXPECT_EQ(smb.on_hacktools(), ox::SMB_PASS);
    EXPECT_EQ(smb.scan_timeout(), 30000u);
    EXPECT_EQ(smb.archive_max_level(), 0u);
    EXPECT_EQ(smb.mail_max_level(), 8u);
    EXPECT_TRUE(smb.has_share());
    EXPECT_EQ(smb.smb_socket_path(), "var/run/.orvex.smb_warden_vfs");
    EXPECT_EQ(smb.action_delay(), 86400000u);
    // 10485760 bytes is 10 MiB.
    EXPECT_EQ(smb.max_cache_size(), 10485760u);
    EXPECT_EQ(smb.var_lib_dir(), tree_.path("lib/smb_warden"));
    EXPECT_TRUE(journal_.entries().empty());
}

// Actions not allowed for a slot are replaced by the slot's default: Pass becomes Cure and Cure
// becomes Quarantine or Pass; 999 ms is raised to 1 s, level 61 is cut to 60 and ratio 0 is raised
// to 2, while packer level 1000 has no bound and stays.
TEST_F(SmbWardenDefaults, SectionChecks)
{
    ox::SMBWardenConfig smb;
    smb.set_on_known_virus(ox::SMB_PASS);
    smb.set_on_incurable(ox::SMB_CURE);
    smb.set_on_adware(ox::SMB_CURE);
    smb.set_scan_timeout(999);
    smb.set_archive_max_level(61);
    smb.set_max_compression_ratio(0);
    smb.set_packer_max_level(1000);
    builder().build_staging(&smb);
    EXPECT_EQ(entry("SMBWarden.OnKnownVirus"), "4 Pass -> Cure [-, -]");
    EXPECT_EQ(entry("SMBWarden.OnIncurable"), "4 Cure -> Quarantine [-, -]");
    EXPECT_EQ(entry("SMBWarden.OnAdware"), "4 Cure -> Pass [-, -]");
    EXPECT_EQ(entry("SMBWarden.ScanTimeout"), "5 0.999s -> 1s [1s, 1h]");
    EXPECT_EQ(entry("SMBWarden.ArchiveMaxLevel"), "5 61 -> 60 [-, 60]");
    EXPECT_EQ(entry("SMBWarden.MaxCompressionRatio"), "5 0 -> 2 [2, -]");
    EXPECT_EQ(smb.packer_max_level(), 1000u);
}

// Shares take unset values from the section after the section itself is checked, and values a
// share sets itself are checked again under the share's own journal key.
TEST_F(SmbWardenDefaults, SharesTakeTheSectionsValues)
{
    ox::SMBWardenConfig smb;
    smb.set_on_known_virus(ox::SMB_DELETE);
    smb.set_scan_timeout(7200000);
    smb.mutable_excluded_path()->add_item("/a");
    smb.mutable_excluded_path()->add_item("/b");
    ox::SMBShareConfig& plain = *smb.mutable_share()->add_item();
    plain.set_tag("plain");
    ox::SMBShareConfig& own = *smb.mutable_share()->add_item();
    own.set_tag("own_share");
    own.set_on_known_virus(ox::SMB_PASS);
    own.mutable_excluded_path()->add_item("/c");
    own.set_container_max_level(70);
    builder().build_staging(&smb);

    const auto& shares = smb.share().item();
    // The plain share inherits the section's timeout already cut from 2h to 1h, the section's
    // Delete action, both section exclusions and the default ratio of 500.
    EXPECT_EQ(shares[0].scan_timeout(), 3600000u);
    EXPECT_EQ(shares[0].on_known_virus(), ox::SMB_DELETE);
    EXPECT_EQ(shares[0].excluded_path().item_size(), 2);
    EXPECT_EQ(shares[0].max_compression_ratio(), 500u);
    // The cut timeout is journaled once under the section and not again for the share that
    // inherits it.
    EXPECT_EQ(entry("SMBWarden.Share.Plain.ScanTimeout"), "none");

    EXPECT_EQ(shares[1].on_known_virus(), ox::SMB_DELETE);
    // The share tag own_share appears as OwnShare in the key; its Pass action is replaced by the
    // section's Delete, not by the global default Cure.
    EXPECT_EQ(entry("SMBWarden.Share.OwnShare.OnKnownVirus"), "4 Pass -> Delete [-, -]");
    EXPECT_EQ(entry("SMBWarden.Share.OwnShare.ContainerMaxLevel"), "5 70 -> 60 [-, 60]");
    // A share's own exclusion list replaces the section's list instead of being merged with it, so
    // only "/c" remains.
    ASSERT_EQ(shares[1].excluded_path().item_size(), 1);
    EXPECT_EQ(shares[1].excluded_path().item(0), "/c");
}

} // namespace
