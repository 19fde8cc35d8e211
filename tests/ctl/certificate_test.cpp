// orvex-ctl certificate: the daemon's text certificate as it is, escaped where
// it would drive the terminal, and its refusal.
#include <gtest/gtest.h>

#include "info_fixture.h"
#include "tool_process.h"

namespace {

using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

class certificate_command : public info_fixture {};

TEST_F(certificate_command, prints_a_text_certificate_as_it_is_and_escapes_what_would_drive_the_terminal)
{
    const struct {
        std::string certificate;
        std::string out;
    } cases[] = {
        // Redirected to a file, a text certificate is its bytes and one line end.
        {"-----BEGIN CERTIFICATE-----\nMIIB+/8=\n-----END CERTIFICATE-----\n",
         "-----BEGIN CERTIFICATE-----\nMIIB+/8=\n-----END CERTIFICATE-----\n\n"},
        {"-----BEGIN CERTIFICATE-----\nMIIB\x01\xff\x1b[2J\n-----END CERTIFICATE-----\n",
         "-----BEGIN CERTIFICATE-----\nMIIB\\001\\377\\033[2J\n-----END CERTIFICATE-----\n\n"},
    };
    for (const auto& [certificate, out] : cases) {
        reply_t reply;
        reply.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
        reply.set_certificate(certificate);
        daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {reply};

        tool_result_t result = run_tool({"certificate"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(certificate_command, a_refusal_ends_with_its_code_and_a_reply_without_certificate_with_12)
{
    reply_t refusal;
    refusal.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
    refusal.mutable_error()->set_code(ox::EC_NOT_IMPLEMENTED);
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {refusal};
    tool_result_t result = run_tool({"certificate"}, env());
    EXPECT_EQ(result.status, 65);
    EXPECT_EQ(result.out, "");

    // The service's own text of its refusal is shown escaped.
    refusal.mutable_error()->set_what("Not here\x1b]0;owned\a\x9b" "2J");
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {refusal};
    result = run_tool({"certificate"}, env());
    EXPECT_EQ(result.status, 65);
    EXPECT_EQ(result.err, "Error: Not here\\033]0;owned\\a\\233" "2J\n");

    reply_t empty;
    empty.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {empty};
    result = run_tool({"certificate"}, env());
    EXPECT_EQ(result.status, 12);
    EXPECT_EQ(result.out, "");
}

} // namespace
