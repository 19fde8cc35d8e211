/*
 * Tests the text converters for IPSocket and AnySocket records. Each case reads a text through
 * cf_test_read, checks the stored fields, writes the record back with cf_test_write and, where it
 * should survive that, reads the written text again. IPSocket stores a canonical address and
 * refuses port 0 except in the all-empty text. AnySocket keeps an IP address as written and also
 * takes absolute local paths. The helpers from lex_test.h supply the read, write, round-trip and
 * line-refusal checks.
 */
#include "common/lex_socket.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "socket.pb.h"
#include "tests/common/lex_test.h"

namespace {

// One accepted text, the address and port it must store, and the text the writer gives back, which
// may differ from the input.
struct socket_case_t {
    const char* text;
    const char* address;
    std::uint32_t port;
    const char* written;
};

TEST(LexIPSocket, StoresTheCanonicalAddress)
{
    // Leading zeros in a port are dropped, an IPv6 address is stored in compressed lower-case
    // form, and a bracketed IPv4 address loses its brackets. The empty text is accepted: it stores
    // an empty address with port 0 and writes back empty.
    const socket_case_t accepted[] = {
        {"10.0.0.1:8080", "10.0.0.1", 8080, "10.0.0.1:8080"},
        {"10.0.0.1:0080", "10.0.0.1", 80, "10.0.0.1:80"},
        {"[0:0:0:0:0:0:0:1]:80", "::1", 80, "[::1]:80"},
        {"[FE80::A]:443", "fe80::a", 443, "[fe80::a]:443"},
        {"[10.0.0.1]:80", "10.0.0.1", 80, "10.0.0.1:80"},
        {"", "", 0, ""},
    };
    for (const auto& c : accepted) {
        const auto socket = cf_test_read<ox::IPSocket>(c.text);
        EXPECT_EQ(socket.address(), c.address) << c.text;
        EXPECT_EQ(socket.port(), c.port) << c.text;
        EXPECT_TRUE(socket.IsInitialized()) << c.text;
        EXPECT_EQ(cf_test_write(socket), c.written) << c.text;
        cf_test_expect_round_trip(socket);
    }
    // Refused: port 0, an unbracketed IPv6 address, a zone suffix, a host name, a missing port,
    // surrounding spaces, a short dotted quad and broken brackets.
    for (const char* text : {"10.0.0.1:0", "::1:80", "[::1%eth0]:80", "localhost:80", "10.0.0.1",
             "10.0.0.1:", "[::1]80", " 10.0.0.1:80", "10.0.0.1:80 ", "1.2.3:80", "[::1:80"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::IPSocket>(text)) << text;
    // A port above 65535 fails in the number conversion as boost::bad_lexical_cast, not as an
    // invalid option value.
    EXPECT_THROW(cf_test_read<ox::IPSocket>("10.0.0.1:65536"), boost::bad_lexical_cast);
    cf_test_expect_refuses_lines<ox::IPSocket>("10.0.0.1:80");
}

TEST(LexIPSocket, WritesNoSocketEmptyAndRefusesAnInvalidHeldAddress)
{
    // Port 0 writes an empty text even with an address held, so the address is not written.
    ox::IPSocket port_only;
    port_only.set_port(0);
    port_only.set_address("10.0.0.1");
    EXPECT_EQ(cf_test_write(port_only), "");
    // An address that is not an IP address fails on writing with errc::invalid_argument, not with
    // the option value error.
    ox::IPSocket bad;
    bad.set_address("host");
    bad.set_port(80);
    try {
        cf_to_lex(bad);
        ADD_FAILURE() << "wrote an invalid address";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::invalid_argument);
    }
}

TEST(LexAnySocket, TakesLocalPathsOrIPSocketsAsWritten)
{
    // AnySocket stores the address as given: port 0 is allowed here, and the uncompressed IPv6
    // form is kept and written unchanged.
    const socket_case_t ip_sockets[] = {
        {"10.0.0.1:0", "10.0.0.1", 0, "10.0.0.1:0"},
        {"[0:0:0:0:0:0:0:1]:80", "0:0:0:0:0:0:0:1", 80, "[0:0:0:0:0:0:0:1]:80"},
    };
    for (const auto& c : ip_sockets) {
        const auto socket = cf_test_read<ox::AnySocket>(c.text);
        ASSERT_TRUE(socket.has_ip()) << c.text;
        EXPECT_EQ(socket.ip().address(), c.address);
        EXPECT_EQ(socket.ip().port(), c.port);
        EXPECT_EQ(cf_test_write(socket), c.written);
    }
    for (const char* path : {"/var/run/a socket", "/x"}) {
        const auto socket = cf_test_read<ox::AnySocket>(path);
        EXPECT_EQ(socket.local(), path);
        cf_test_expect_round_trip(socket);
    }
    // Refused: the empty text, the bare root, a relative path, an out-of-range port (here an
    // invalid option value, unlike IPSocket), a bad dotted quad and a zone suffix.
    for (const char* text :
        {"", "/", "run/sock", "10.0.0.1:65536", "256.0.0.1:80", "[::1%eth0]:80"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::AnySocket>(text)) << text;
    cf_test_expect_refuses_lines<ox::AnySocket>("/run/a");
    EXPECT_EQ(cf_test_write(ox::AnySocket()), "");
}

TEST(LexAnySocket, ReadsOnlyTheLastText)
{
    // Only the last text is read, so the leading "bad" causes no error, and reading replaces the
    // earlier ip field with local instead of merging into it.
    ox::AnySocket socket;
    socket.mutable_ip()->set_address("10.0.0.1");
    cf_from_lex({"bad", "/run/b"}, &socket);
    EXPECT_EQ(socket.local(), "/run/b");
    EXPECT_FALSE(socket.has_ip());
}

} // namespace
