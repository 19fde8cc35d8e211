// Public and admin connections: frame limits, bad frames, unexpected tags and
// what ends a connection.
#include <unistd.h>

#include "daemon_test_util.h"
#include "ipc_test_client.h"
#include "vadodor/admin_server.h"
#include "vadodor/public_server.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

class connection_test : public inventory_fixture_t {
protected:
    connection_test()
    {
        inventory_->public_server().listen(public_path_);
        inventory_->admin_server().listen(admin_path_);
    }

    // True when the daemon closes the client within a short time.
    bool closes(ipc_test_client_t& client)
    {
        return run_until([&] { return client.closed(); }, std::chrono::milliseconds(2000));
    }

    // Runs the loop for a moment; true when the client is still connected.
    bool stays_open(ipc_test_client_t& client)
    {
        run_until([] { return false; }, std::chrono::milliseconds(200));
        return !client.closed();
    }

    std::string public_path_ = (dir_.path() / "pub").string();
    std::string admin_path_ = (dir_.path() / "adm").string();
};

TEST_F(connection_test, bad_frame_sizes_close_only_that_connection)
{
    ipc_test_client_t empty(public_path_), bystander(public_path_);
    empty.send_raw(ipc_test_client_t::length_prefix(0));
    EXPECT_TRUE(closes(empty));
    EXPECT_EQ(log_->count_with_serial("Error: Public 0x", ": IPC: Invalid IPC message size"), 1u);
    EXPECT_TRUE(stays_open(bystander));

    // The same error from the same user again is only counted, and the count
    // logged at the end.
    ipc_test_client_t huge(public_path_);
    huge.send_raw(ipc_test_client_t::length_prefix(64 * 1024 * 1024 + 1));
    EXPECT_TRUE(closes(huge));
    EXPECT_EQ(log_->count_with_serial("Error: Public 0x", ": IPC: Invalid IPC message size"), 1u);
    inventory_.reset();
    EXPECT_TRUE(log_->contains("Error: Public server: uid " + std::to_string(::geteuid()) +
                               ": Invalid IPC message size (repeated once)"));
}

TEST_F(connection_test, the_admin_socket_takes_a_sixty_fourth_of_the_public_frame)
{
    const std::string header = ipc_test_client_t::length_prefix(1024 * 1024 + 1);
    ipc_test_client_t admin(admin_path_), client(public_path_);
    admin.send_raw(header);
    client.send_raw(header);
    EXPECT_TRUE(closes(admin));
    EXPECT_TRUE(log_->count_with_serial("Error: Admin 0x", ": IPC: Invalid IPC message size"));
    EXPECT_TRUE(stays_open(client));
}

// Every defined tag of both sockets is accepted: only an undefined one is left.
TEST_F(connection_test, an_undefined_tag_is_a_bad_format)
{
    // Field 1 = 3: no public tag has that number.
    ipc_test_client_t client(public_path_);
    client.send_raw(ipc_test_client_t::length_prefix(2) + std::string("\x08\x03", 2));
    EXPECT_TRUE(closes(client));
    EXPECT_TRUE(log_->count_with_serial("Error: Public 0x", ": Invalid IPC message format"));
}

TEST_F(connection_test, a_client_that_hangs_up_leaves_no_error)
{
    {
        ipc_test_client_t client(public_path_);
        ox::Public2VadodorMessage request;
        request.set_tag(ox::Public2VadodorMessage::SUBSCRIBE_TO_STAT);
        client.send(request);
        run_until([] { return false; }, std::chrono::milliseconds(100));
    }
    run_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(log_->contains("Error:"));
}

} // namespace
