// The daemon refusing the socket of a scanning service: the command ends with
// the daemon's code and its text and reaches no service.
#include <gtest/gtest.h>

#include "common/error.h"

#include "service_suite.h"
#include "suite_fixture.h"
#include "tool_process.h"

namespace {

class service_refusal_test : public suite_fixture {};

TEST_F(service_refusal_test, netscan_checkmail_and_vpn_end_with_the_daemons_code)
{
    // The daemon refuses the services' sockets with this code, so each command below must end on
    // it, with nothing on standard output.
    suite_->refuse_services = ox::EC_PERMISSION_DENIED;
    const std::vector<std::string> commands[] = {{"netscan", tree_ + "/clean.txt"},
                                                 {"checkmail", tree_ + "/clean.txt", "--Rules=REJECT"}};
    for (const std::vector<std::string>& command : commands) {
        tool_result_t result = run_tool(command, env());
        // The command's name and its error text go into any failure message, so it shows which of
        // the two commands failed.
        EXPECT_EQ(result.status, ox::EC_PERMISSION_DENIED) << command[0] << result.err;
        EXPECT_EQ(result.err, "Error: Permission denied\n") << command[0];
        EXPECT_EQ(result.out, "") << command[0];
    }
    EXPECT_TRUE(suite_->ncheck.requests().empty());
    EXPECT_TRUE(suite_->maild.requests().empty());

    // A suite of its own, whose daemon answers GET_VPND_REQUEST with this error code and no socket
    // path.
    service_suite_t vpn_suite;
    vpn_suite.refuse_vpnd = ox::EC_NOT_INSTALLED;
    tool_result_t result = vpn_suite.run({"vpn", "--Disconnect"});
    EXPECT_EQ(result.status, ox::EC_NOT_INSTALLED) << result.err;
    EXPECT_EQ(result.err, "Error: " + cf_error_text(ox::EC_NOT_INSTALLED) + "\n");
    EXPECT_TRUE(vpn_suite.vpnd->requests().empty());
}

} // namespace
