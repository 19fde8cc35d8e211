// orvex-ctl certificate: the daemon's bytes as they are, and its refusal.
#include <gtest/gtest.h>

#include "info_fixture.h"
#include "tool_process.h"

namespace {

using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

class certificate_command : public info_fixture {};

TEST_F(certificate_command, prints_the_certificate_bytes_and_one_line_end)
{
    const std::string certificate =
        "-----BEGIN CERTIFICATE-----\nMIIB\x01\xff\n-----END CERTIFICATE-----\n";
    reply_t reply;
    reply.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
    reply.set_certificate(certificate);
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {reply};

    tool_result_t result = run_tool({"certificate"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, certificate + "\n");
    EXPECT_EQ(result.err, "");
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

    reply_t empty;
    empty.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {empty};
    result = run_tool({"certificate"}, env());
    EXPECT_EQ(result.status, 12);
    EXPECT_EQ(result.out, "");
}

} // namespace
