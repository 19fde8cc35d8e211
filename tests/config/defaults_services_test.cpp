// Defaults of CloudD, VPND, MeshD and Vodod.

#include <gtest/gtest.h>

#include "cloudd_config.pb.h"
#include "common/distrib.h"
#include "lotus_config.pb.h"
#include "meshd_config.pb.h"
#include "socket.pb.h"
#include "tests/config/builder_test_util.h"
#include "vpnd_config.pb.h"

namespace {

using ServiceDefaults = builder_test_t;

// One builder builds four service sections in turn; each gets paths inside the test tree and start
// false, and none of them writes a journal entry.
TEST_F(ServiceDefaults, EmptySections)
{
    const auto build = builder();
    ox::CloudDConfig cloudd;
    build.build_staging(&cloudd);
    EXPECT_EQ(cloudd.idle_time_limit(), 30000u);
    EXPECT_EQ(cloudd.client_socket_path(), tree_.path("run/.orvex.cloudd"));
    EXPECT_EQ(cloudd.cache_dir(), tree_.path("cache/cloudd"));
    EXPECT_FALSE(cloudd.start());
    EXPECT_TRUE(cloudd.has_distrib_release());
    EXPECT_EQ(cloudd.distrib_release(), "");
    // The distribution id is taken from cf_distrib_id, so the test compares against that call
    // rather than a literal.
    EXPECT_EQ(cloudd.distrib_id(), cf_distrib_id());

    ox::VPNDConfig vpnd;
    build.build_staging(&vpnd);
    EXPECT_EQ(vpnd.head_address().address(), "127.0.0.1");
    EXPECT_EQ(vpnd.head_address().port(), 12345u);
    EXPECT_FALSE(vpnd.start());
    EXPECT_EQ(vpnd.client_socket_path(), tree_.path("run/.orvex.vpnd"));
    EXPECT_EQ(vpnd.var_lib_dir(), tree_.path("lib/vpnd"));

    ox::MeshDConfig meshd;
    build.build_staging(&meshd);
    EXPECT_FALSE(meshd.start());
    EXPECT_EQ(meshd.spool_dir(), tree_.path("temp/orvex.meshd"));
    EXPECT_TRUE(meshd.has_file_peer());
    EXPECT_TRUE(meshd.file_listen().has_port());

    ox::LotusConfig vodod;
    build.build_staging(&vodod);
    EXPECT_EQ(vodod.exe_path(), "/opt/orvex/bin/orvex-lotusd");
    EXPECT_TRUE(journal_.entries().empty());
}

// A fixed socket path replaces the client socket and turns start on; an idle limit of 1000 ms is
// raised to the 10 s minimum.
TEST_F(ServiceDefaults, CloudDFixedSocketAndIdleLimits)
{
    const auto build = builder();
    ox::CloudDConfig fixed;
    fixed.set_fixed_socket_path("/run/cloud.sock");
    fixed.set_idle_time_limit(1000);
    build.build_staging(&fixed);
    EXPECT_EQ(fixed.client_socket_path(), "/run/cloud.sock");
    EXPECT_TRUE(fixed.start());
    EXPECT_EQ(entry("CloudD.IdleTimeLimit"), "5 1s -> 10s [10s, 30d]");

    ox::CloudDConfig longer;
    // 2592000001 ms is one millisecond over 30 days and is cut to 2592000000.
    longer.set_idle_time_limit(2592000001);
    build.build_staging(&longer);
    EXPECT_EQ(longer.idle_time_limit(), 2592000000u);
}

// MeshD starts when either the auth channel or the file channel is on, and stays off when both are
// off.
TEST_F(ServiceDefaults, MeshDStartsWithEitherChannel)
{
    const auto build = builder();
    for (const auto& [auth, file, start] : {std::tuple{false, false, false}, {true, false, true},
                                            {false, true, true}}) {
        ox::MeshDConfig meshd;
        meshd.set_auth_channel(auth);
        meshd.set_file_channel(file);
        build.build_staging(&meshd);
        EXPECT_EQ(meshd.start(), start);
    }
}

} // namespace
