// The public and admin socket servers: socket files, modes, the umask, moves
// and what they never remove.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <thread>

#include "common/exception.h"
#include "daemon_test_util.h"
#include "ipc_test_client.h"
#include "vadodor/admin_server.h"
#include "vadodor/public_server.h"

namespace {

// lstat reports a symlink at the path as itself, not its target. On failure the zeroed struct
// gives mode 0, so the caller's checks fail as well.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// A socket file as a killed daemon leaves it: bound, then closed.
void leave_stale_socket(const std::filesystem::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copying at most size minus one leaves the last byte of the zero-initialized sun_path as a
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket file, and closing without unlink leaves the file with nothing
    // listening behind it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Makes every chmod of a path fail with EPERM in the calling thread from now on.
bool forbid_chmod_in_this_thread()
{
    // Loads the syscall number. chmod jumps over the next check straight to the EPERM return,
    // fchmodat falls through to it, and any other call skips to ALLOW. fchmod on a descriptor is
    // not matched.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    // The kernel lets an unprivileged process install a seccomp filter only after no_new_privs is
    // set. The filter applies to this thread alone and cannot be removed.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// dir_, log_ and inventory_ come from inventory_fixture_t.
class server_test : public inventory_fixture_t {
protected:
    std::filesystem::path public_path_ = dir_.path() / "pub";
    std::filesystem::path admin_path_ = dir_.path() / "adm";
    cf_public_server_t& public_server() { return inventory_->public_server(); }
    cf_admin_server_t& admin_server() { return inventory_->admin_server(); }
};

TEST_F(server_test, socket_files_get_their_modes_and_the_umask_is_kept)
{
    // Bound under umask 022, a socket would get 0644, so the 0666 checked below cannot come from
    // the umask. Reading the umask back afterwards shows listen restored it.
    mode_t previous = ::umask(022);
    public_server().listen(public_path_);
    admin_server().listen(admin_path_);
    EXPECT_EQ(::umask(previous), 022u);

    EXPECT_TRUE(S_ISSOCK(mode_of(public_path_)));
    EXPECT_EQ(mode_of(public_path_) & 07777, 0666u);
    EXPECT_EQ(mode_of(admin_path_) & 07777, 0700u);
    EXPECT_TRUE(log_->contains("Public server at " + public_path_.string()));
    EXPECT_TRUE(log_->contains("Admin server at " + admin_path_.string()));

    // A successful connect shows the file is listening, not merely present.
    ipc_test_client_t client(public_path_);
    EXPECT_TRUE(client.connected());
}

// A socket file gets its mode as it is bound: a chmod of its path afterwards
// could land on whatever another process has put there meanwhile.
TEST_F(server_test, socket_files_get_their_modes_without_a_chmod_of_their_path)
{
    std::string failure = "not run";
    // A thread of its own, because the filter stays for that thread's life and would otherwise
    // bind every later test.
    std::thread without_chmod([&] {
        if (!forbid_chmod_in_this_thread())
            return void(failure = "seccomp");
        try {
            public_server().listen(public_path_);
            admin_server().listen(admin_path_);
            // Starts as "not run", becomes "seccomp" if the filter could not be set, and is
            // emptied only when both listens succeed.
            failure.clear();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    // Joined before failure is read, since the thread writes it.
    without_chmod.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(mode_of(public_path_) & 07777, 0666u);
    EXPECT_EQ(mode_of(admin_path_) & 07777, 0700u);
}

TEST_F(server_test, a_stale_socket_is_replaced_and_other_files_are_never_removed)
{
    leave_stale_socket(public_path_);
    public_server().listen(public_path_);
    ipc_test_client_t client(public_path_);
    EXPECT_TRUE(client.connected());

    // A regular file at the admin path must survive a listen on that path.
    std::ofstream(admin_path_) << "keep me";
    mode_t previous = ::umask(022);
    try {
        admin_server().listen(admin_path_);
        ADD_FAILURE() << "listened over a regular file";
    } catch (const cf_proto_exception_t& error) {
        EXPECT_EQ(error.code(), ox::EC_NAME_ALREADY_IN_USE);
    }
    // The umask comes back to 022 even though listen threw.
    EXPECT_EQ(::umask(previous), 022u);
    EXPECT_TRUE(S_ISREG(mode_of(admin_path_)));
    // After the failed listen the server holds no path.
    EXPECT_EQ(admin_server().path(), "");
    // Moving away from the failed path, and shutting down, leave the file too.
    admin_server().listen("");
    // Destroying the inventory shuts the servers down: the public socket file goes, while the
    // regular file stays.
    inventory_.reset();
    std::string kept;
    std::getline(std::ifstream(admin_path_), kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_FALSE(std::filesystem::exists(public_path_));
}

TEST_F(server_test, listen_moves_stays_or_stops)
{
    public_server().listen(public_path_);
    // Listening again on the current path is a no-op, so the server logs only once.
    public_server().listen(public_path_);
    EXPECT_EQ(log_->count("Public server at "), 1u);

    auto moved = dir_.path() / "pub2";
    public_server().listen(moved);
    // Moving to a new path removes the old socket file.
    EXPECT_FALSE(std::filesystem::exists(public_path_));
    EXPECT_TRUE(std::filesystem::exists(moved));

    public_server().listen("");
    EXPECT_FALSE(std::filesystem::exists(moved));
    EXPECT_TRUE(log_->contains("Public server disabled"));
    admin_server().listen("");
    // Disabling a server that was never listening logs nothing.
    EXPECT_FALSE(log_->contains("Admin server disabled"));
}

TEST_F(server_test, a_missing_directory_fails_with_the_path)
{
    auto path = (dir_.path() / "none" / "pub").string();
    try {
        public_server().listen(path);
        ADD_FAILURE() << "listened in a missing directory";
    } catch (const cf_proto_exception_t& error) {
        EXPECT_EQ(error.code(), ox::EC_NO_SUCH_ENTRY);
        std::string text = error.what();
        // rfind at position 0 checks for the prefix, and the suffix check requires the path that
        // failed.
        EXPECT_EQ(text.rfind("Public server: ", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(": " + path)) << text;
    }
}

} // namespace
