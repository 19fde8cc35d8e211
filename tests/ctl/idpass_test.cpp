// orvex-ctl idpass: the password equals the first 8 base64 characters of
// HMAC-SHA-256 as openssl computes it, from the secret phrase given or the
// daemon's, and a secret phrase on the command line leaves argv.
#include <cstdio>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/program_options/value_semantic.hpp>

#include "ctl/commands/command_frame.h"
#include "info_fixture.h"
#include "maild_config.pb.h"
#include "tool_process.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using public_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

// The password as openssl derives it; the texts of the tests need no quoting
// beyond single quotes.
std::string openssl_password(const std::string& secret, const std::string& id)
{
    // Secret and id sit inside single quotes, so the shell passes them unchanged as long as
    // neither contains one; cut keeps the trailing newline, giving 8 characters plus '\n'.
    std::string command =
        "printf %s '" + id + "' | openssl dgst -sha256 -hmac '" + secret + "' -binary | base64 | cut -c1-8";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Zeroed so that the function returns an empty string if nothing is read; 64 bytes holds the 9
    // expected.
    char line[64] = {};
    std::fgets(line, sizeof line, pipe);
    ::pclose(pipe);
    return line;
}

class idpass_command : public info_fixture {
protected:
    void answer_config(ox::Password::Type type, bool with_maild = true)
    {
        reply_t reply;
        reply.set_tag(reply_t::GET_CONFIG_RESPONSE);
        reply.mutable_config()->set_app(ox::APP_MAILD);
        // Without the maild_config extension the config has no repack password at all, which the
        // tool reports with status 12.
        if (with_maild) {
            ox::Password* password = reply.mutable_config()->MutableExtension(ox::maild_config)->mutable_repack_password();
            password->set_type(type);
            password->set_secret_key("from the daemon");
        }
        reply.set_config_revision(1);
        daemon_->public_replies[public_t::GET_CONFIG_REQUEST] = {reply};
    }
};

TEST_F(idpass_command, prints_the_password_of_the_secret_given_without_asking_the_daemon)
{
    // An empty secret, a long one, blanks in the id and non-ASCII UTF-8 text; each output must
    // match openssl byte for byte and be 9 characters long.
    const std::pair<std::string, std::string> cases[] = {
        {"S3cr", "ID42"},
        {"", "ID42"},
        {std::string(100, 'k'), "id with blanks"},
        {"Ключ", "Идентификатор"},
    };
    for (const auto& [secret, id] : cases) {
        tool_result_t result = run_tool({"idpass", "-s", secret, id}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, openssl_password(secret, id)) << secret << " " << id;
        EXPECT_EQ(result.out.size(), 9u);
    }
    // No public request at all: a secret given with -s never asks the daemon.
    EXPECT_TRUE(daemon_->public_requests().empty());
}

TEST_F(idpass_command, without_secret_root_takes_the_daemons_hmac_secret)
{
    // HMAC type with the secret 'from the daemon', so the output must equal openssl's HMAC of ID42
    // under that text.
    answer_config(ox::Password::HMAC);
    tool_result_t result = run_tool({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, openssl_password("from the daemon", "ID42"));
    // Exactly one request: GET_CONFIG for APP_MAILD.
    ASSERT_EQ(daemon_->public_requests().size(), 1u);
    EXPECT_EQ(daemon_->public_requests()[0].tag(), public_t::GET_CONFIG_REQUEST);
    EXPECT_EQ(daemon_->public_requests()[0].app(), ox::APP_MAILD);
}

TEST_F(idpass_command, fails_without_a_secret_it_can_trust)
{
    // A PLAIN password is refused with 60, even though the daemon sent it.
    answer_config(ox::Password::PLAIN);
    tool_result_t result = run_tool({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 60);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Cannot get MailD.RepackPassword secret: RepackPassword type is not HMAC\n");

    answer_config(ox::Password::HMAC, false);
    result = run_tool({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 12);
    EXPECT_THAT(result.err, HasSubstr("Cannot get MailD config: VadodoR"));

    // Users other than root would be given "***" by the daemon.
    answer_config(ox::Password::HMAC);
    // Counts the requests so far, so an unchanged count shows that the non-root run is refused
    // before the daemon is asked.
    std::size_t asked = daemon_->public_requests().size();
    result = run_tool_as_nobody({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 24);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Error: Cannot get MailD.RepackPassword secret: VadodoR gives it to root only"));
    EXPECT_EQ(daemon_->public_requests().size(), asked);

    // A socket path that does not exist ends with 125, and the message names the path.
    result = run_tool({"idpass", "ID42"}, {{"ORV_PUBLIC_SOCKET", dir_ + "/none"}});
    EXPECT_EQ(result.status, 125);
    EXPECT_THAT(result.err, HasSubstr("Error: Cannot connect to " + dir_ + "/none: "));
}

TEST_F(idpass_command, needs_an_id_and_ends_its_help_with_the_connection_variables)
{
    // A secret without an id ends with 60.
    tool_result_t result = run_tool({"idpass", "-s", "x"}, env());
    EXPECT_EQ(result.status, 60);
    EXPECT_EQ(result.err, "Error: ID not given\n");

    result = run_tool({"idpass", "--help"}, env());
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Usage: orvex-ctl idpass [options] <id>"));
    EXPECT_THAT(result.out, HasSubstr("-s [ --Secret ] arg"));
    // The help must end on the connection variable's line.
    EXPECT_THAT(result.out, EndsWith("ORV_PUBLIC_SOCKET      the value of Root.PublicSocketPath\n"));
}

TEST(secret_on_the_command_line, is_overwritten_in_argv_once_parsed)
{
    struct case_t {
        std::vector<std::string> args;
        std::string secret;
        std::vector<std::string> wiped;
    };
    const case_t cases[] = {
        {{"tool", "idpass", "-s", "abc", "abc"}, "abc", {"tool", "idpass", "-s", "xxx", "abc"}},
        {{"tool", "idpass", "abc", "-sabc"}, "abc", {"tool", "idpass", "abc", "-sxxx"}},
        {{"tool", "idpass", "--Secret=abc", "id"}, "abc", {"tool", "idpass", "--Secret=xxx", "id"}},
        // A secret that the option's own name ends with.
        {{"tool", "idpass", "--secret", "t", "id"}, "t", {"tool", "idpass", "--secret", "x", "id"}},
    };
    // Each argument is copied into its own writable char array with its terminating NUL, since the
    // parser overwrites argv in place.
    for (const case_t& c : cases) {
        std::vector<std::vector<char>> storage;
        std::vector<char*> argv;
        for (const std::string& arg : c.args)
            storage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
        for (auto& arg : storage)
            argv.push_back(arg.data());
        std::string secret;
        auto options = oc_command_options("idpass");
        options.add_options()("Secret,s", boost::program_options::value<std::string>(&secret), "secret");
        // Only the option's value is replaced, by 'x' of the same length: the positional 'abc' of
        // the first case, and of the second before '-sabc', keeps its text, and in the attached
        // and '=' forms only the part after the option name changes.
        oc_parse_command(options, "_id", static_cast<int>(argv.size()), argv.data(), 1, "Secret");
        EXPECT_EQ(secret, c.secret);
        for (std::size_t i = 0; i < argv.size(); ++i)
            EXPECT_STREQ(argv[i], c.wiped[i].c_str());
    }
}

} // namespace
