/*
 * Checks the text forms of ox::IPAddress and ox::IPNetwork. An address is kept exactly as written,
 * and a network is an address, a slash and a prefix length whose host bits must all be zero.
 */
#include "common/lex_address.h"

#include <gtest/gtest.h>

#include "network.pb.h"
#include "socket.pb.h"
#include "tests/common/lex_test.h"

namespace {

TEST(LexIPAddress, KeepsValidAddressesAsWritten)
{
    // Case, a zone suffix, the long IPv6 form and the empty string are all kept verbatim on read
    // and on write.
    for (const char* text : {"10.1.2.3", "::1", "FE80::1%eth0", "0:0:0:0:0:0:0:1", ""}) {
        const auto address = cf_test_read<ox::IPAddress>(text);
        EXPECT_EQ(address.address(), text);
        EXPECT_EQ(cf_test_write(address), text);
    }
    // Brackets, host names, surrounding spaces and a zone on an IPv4 address are refused.
    for (const char* text :
        {"10.1.2", "256.1.1.1", "[::1]", "localhost", "10.1.2.3 ", " ::1", "10.1.2.3%eth0"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::IPAddress>(text)) << text;
    cf_test_expect_refuses_lines<ox::IPAddress>("fe80::1%eth0");
}

TEST(LexIPNetwork, ReadsAddressAndPrefixWithZeroHostBits)
{
    const struct {
        const char* text;
        const char* address;
        std::uint32_t mask;
    } accepted[] = {
        {"192.168.1.0/24", "192.168.1.0", 24},
        {"10.0.0.0/8", "10.0.0.0", 8},
        {"10.0.0.0/+8", "10.0.0.0", 8},
        {"0.0.0.0/0", "0.0.0.0", 0},
        {"0.0.0.0/-0", "0.0.0.0", 0},
        {"10.128.0.0/9", "10.128.0.0", 9},
        {"::/0", "::", 0},
        {"fe80::/10", "fe80::", 10},
        {"FE80:0::/16", "FE80:0::", 16},
    };
    // A sign is accepted before the prefix, so +8 and -0 pass, while -8 is refused below.
    for (const auto& c : accepted) {
        const auto network = cf_test_read<ox::IPNetwork>(c.text);
        EXPECT_EQ(network.address(), c.address) << c.text;
        EXPECT_EQ(network.mask(), c.mask) << c.text;
        cf_test_expect_round_trip(network);
    }
    for (const char* text :
        {"192.168.1.1/24", "10.0.0.0/0", "10.192.0.0/9", "10.0.0.0/33", "::1/129", "10.0.0.0",
            "10.0.0.0/", "/8", "10.0.0.0/-8", "10.0.0.0/ 8", "10.0.0.0/4294967296", "10.0.0.0/8x"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::IPNetwork>(text)) << text;
    // A default network has an empty address, so it is written as just the prefix.
    EXPECT_EQ(cf_test_write(ox::IPNetwork()), "/0");
}

} // namespace
