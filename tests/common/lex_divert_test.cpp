/*
 * Checks the text forms of ox::OutputDivert and ox::InputDivert. Keywords are read in any case,
 * and numbers may be decimal, octal with a leading zero or hexadecimal with 0x; writing gives one
 * canonical spelling. Output diverts are Off, Auto or Manual with a port. Input diverts may also
 * carry an interface with protected ports, or a port with a mark.
 */
#include "common/lex_divert.h"

#include <gtest/gtest.h>

#include "divert.pb.h"
#include "tests/common/lex_test.h"

namespace {

TEST(LexOutputDivert, ReadsOffAutoAndManualPorts)
{
    const struct {
        const char* text;
        ox::OutputDivert::OutputDivertType type;
        std::uint32_t port;
        const char* written;
    } accepted[] = {
        {"Off", ox::OutputDivert::OFF, 0, "Off"},
        {"AUTO", ox::OutputDivert::AUTO, 0, "Auto"},
        {"manual(port:8080)", ox::OutputDivert::MANUAL, 8080, "Manual (port: 8080)"},
        {"MANUAL ( PORT: 8080 )", ox::OutputDivert::MANUAL, 8080, "Manual (port: 8080)"},
        {"manual (port: 010)", ox::OutputDivert::MANUAL, 8, "Manual (port: 8)"},
        {"manual (port: 0x1F90)", ox::OutputDivert::MANUAL, 8080, "Manual (port: 8080)"},
        {"manual (port: 0XfFfF)", ox::OutputDivert::MANUAL, 65535, "Manual (port: 65535)"},
    };
    // Each accepted text reads to the listed type and port, writes in the canonical form, and
    // round-trips.
    for (const auto& c : accepted) {
        const auto divert = cf_test_read<ox::OutputDivert>(c.text);
        EXPECT_EQ(divert.type(), c.type) << c.text;
        EXPECT_EQ(divert.port(), c.port) << c.text;
        EXPECT_EQ(cf_test_write(divert), c.written) << c.text;
        cf_test_expect_round_trip(divert);
    }
    // Refused: a space before the colon, a missing or zero port, ports above 65535 however
    // spelled, a sign, 08 as an invalid octal digit, a bare 0x, trailing letters, a trailing space
    // and the unknown keyword on.
    for (const char* text : {"Manual (port : 8080)", "manual (port: )", "auto ", "manual (port: 0)",
             "manual (port: 65536)", "manual (port: 99999999999999999999)", "manual (port: -1)",
             "manual (port: 0x10000)", "manual (port: 0x)", "manual (port: 08)", "manual (port: 0x0)",
             "manual (port: 12ab)", "manual (port: 0xx1)", "on"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::OutputDivert>(text)) << text;
    cf_test_expect_refuses_lines<ox::OutputDivert>("Off");
}

TEST(LexInputDivert, ReadsAutoProxyAndManualForms)
{
    // The auto form sets transparency as well as the interface and ports.
    const auto auto_divert
        = cf_test_read<ox::InputDivert>("auto (interface: eth0 protected: 80,443)");
    EXPECT_EQ(auto_divert.type(), ox::InputDivert::AUTO);
    EXPECT_EQ(auto_divert.interface(), "eth0");
    EXPECT_TRUE(auto_divert.transparency());
    EXPECT_EQ(std::vector<std::uint32_t>(
                  auto_divert.protected_ports().begin(), auto_divert.protected_ports().end()),
        (std::vector<std::uint32_t> {80, 443}));

    const auto manual = cf_test_read<ox::InputDivert>("manual (port: 3128 mark: 7)");
    EXPECT_EQ(manual.type(), ox::InputDivert::MANUAL);
    EXPECT_EQ(manual.port(), 3128u);
    EXPECT_EQ(manual.mark(), 7u);

    // The manual form is written with no space after each colon, unlike the output divert's "port:
    // N".
    const std::pair<const char*, const char*> written[] = {
        {"auto (interface: eth0 protected: 80,443)", "Auto (interface: eth0 protected: 80,443)"},
        {"PROXY(INTERFACE:eth_1 PROTECTED:3128)", "Proxy (interface: eth_1 protected: 3128)"},
        {"manual (port: 3128 mark: 7)", "Manual (port:3128 mark:7)"},
        {"Manual (port:3128 mark:4294967295)", "Manual (port:3128 mark:4294967295)"},
        {"manual(port:1mark:0)", "Manual (port:1 mark:0)"},
        {"manual (port: 0x50 mark: 0xFFFFFFFF)", "Manual (port:80 mark:4294967295)"},
        {"manual (port: 010 mark: 017)", "Manual (port:8 mark:15)"},
        {"auto (interface: eth0 protected: 0x50,0120,443)", "Auto (interface: eth0 protected: 80,80,443)"},
        {"oFF", "Off"},
    };
    // 0x50 and octal 0120 are both 80, so the written list repeats 80; duplicates are kept.
    for (const auto& [text, canonical] : written) {
        const auto divert = cf_test_read<ox::InputDivert>(text);
        EXPECT_EQ(cf_test_write(divert), canonical) << text;
        cf_test_expect_round_trip(divert);
    }
}

TEST(LexInputDivert, RefusesOtherFormsAndNumbersOutOfRange)
{
    // Refused: interface names with a hyphen or a dot, fields out of order, empty list entries, a
    // protected port of 0 or 70000, auto without parentheses, manual without a mark, a mark above
    // 4294967295 in decimal or hex, 09 as a bad octal, a port of 0 and a trailing space.
    for (const char* text :
        {"auto (interface: br-lan protected: 80)", "auto (interface: eth0.100 protected: 80)",
            "auto (protected: 80 interface: eth0)", "auto (interface: eth0 protected: 80,,443)",
            "auto (interface: eth0 protected: ,80)", "auto (interface: eth0 protected: 0)",
            "auto (interface: eth0 protected: 70000)", "auto", "manual (port: 3128)",
            "manual (port: 3128 mark: 4294967296)", "manual (port: 3128 mark: 0x100000000)",
            "manual (port: 3128 mark: 09)", "auto (interface: eth0 protected: 80,0x)",
            "auto (interface: eth0 protected: 80,)", "manual (port: 0 mark: 1)", "off "})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::InputDivert>(text)) << text;
    cf_test_expect_refuses_lines<ox::InputDivert>("Off");
}

TEST(LexInputDivert, WritesAnAutoRecordWithoutPorts)
{
    // An AUTO record set here without transparency or ports is written with the Proxy keyword and
    // an empty port list.
    ox::InputDivert divert;
    divert.set_type(ox::InputDivert::AUTO);
    divert.set_interface("eth0");
    EXPECT_EQ(cf_test_write(divert), "Proxy (interface: eth0 protected: )");
}

} // namespace
