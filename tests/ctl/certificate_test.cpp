// orvex-ctl certificate: the daemon's certificate exported byte for byte,
// escaped only on a terminal, and its refusal.
#include <gtest/gtest.h>

#include "info_fixture.h"
#include "tests/support/wait_until.h"
#include "tmux_session.h"
#include "tool_process.h"

namespace {

using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

class certificate_command : public info_fixture {};

// Redirected to a file or a pipe, the certificate is its bytes and one line
// end: a CRLF PEM and a DER read back as they were sent.
TEST_F(certificate_command, exports_the_certificate_s_bytes_to_a_file_or_a_pipe)
{
    const std::string der("\x30\x82\x01\x0a\x02\x01\x00\x1b[2J\n\r\xff\x9b", 16);
    for (const std::string& certificate :
         {std::string("-----BEGIN CERTIFICATE-----\nMIIB+/8=\n-----END CERTIFICATE-----\n"),
          std::string("-----BEGIN CERTIFICATE-----\r\nMIIB+/8=\r\n-----END CERTIFICATE-----\r\n"), der}) {
        reply_t reply;
        reply.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
        reply.set_certificate(certificate);
        daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {reply};

        tool_result_t result = run_tool({"certificate"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, certificate + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// On a terminal the bytes that would drive it are shown escaped.
TEST_F(certificate_command, escapes_what_would_drive_a_terminal)
{
    reply_t reply;
    reply.set_tag(reply_t::GET_CERTIFICATE_RESPONSE);
    reply.set_certificate("-----BEGIN CERTIFICATE-----\nMIIB\x01\xff\x1b[2J\r\n-----END CERTIFICATE-----\n");
    daemon_->public_replies[public_t::GET_CERTIFICATE_REQUEST] = {reply};

    std::string line = "env";
    for (const auto& [name, value] : env())
        line += " " + name + "=" + value;
    // The window stays while the screen is read.
    const tmux_session_t terminal(dir_, line + " " + ORVEX_CTL + " certificate && sleep 60", 80, 10);
    const std::string shown = "-----BEGIN CERTIFICATE-----\nMIIB\\001\\377\\033[2J\\r\n-----END CERTIFICATE-----\n";
    EXPECT_TRUE(wait_until([&] { return terminal.screen().find(shown) != std::string::npos; }, std::chrono::seconds(10)))
        << terminal.screen() << terminal.status();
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
