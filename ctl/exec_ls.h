#pragma once
// Lists one remote path as its output comes: first what the path is (of the
// file a link leads to: its kind, identity and file system), then, for a
// directory, its names one at a time, so that a directory of any size is
// read in bounded memory. Names come escaped ("ls -b"), so that a name with
// a line feed cannot pass for two, and sorted (the C locale), so that a name
// repeated is seen at once. A path that does not exist or cannot be reached
// fails with the remote error, given as the Warning "Exec '<shown>': <reason>".

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "ctl/exec.h"
#include "error.pb.h"

// The longest line of a listing: a name of 255 bytes, each escaped in four.
inline constexpr std::size_t oc_listing_line_limit = 4096;

struct oc_remote_node_t {
    enum kind_t { other, file, directory };
    kind_t kind = other;
    // Its device and inode, the same for every path to it.
    std::string identity;
    // The type of its file system as GNU "stat -f" names it.
    std::string file_system;
};

class oc_exec_ls_t : public oc_exec_t {
public:
    enum class end_t {
        complete, // the output was read whole
        stopped,  // the reader wanted no more
        failed,   // the command wrote to standard error
        refused,  // the output broke the rules above; see refusal()
    };
    // The walk's side of one listing; each call comes from the event loop.
    struct reader_t {
        // What the path is. For a directory, false: its names are not wanted.
        std::function<bool(const oc_exec_ls_t&, const oc_remote_node_t&)> node;
        // The next name, never ".", ".." or one holding "/" or NUL; false: no more
        // for now.
        std::function<bool(const std::string& name)> name;
        // Called once, last; the listing's channel closes after it.
        std::function<void(const oc_exec_ls_t&, end_t)> end;
    };

    // Named "ls -a" and the path in the quoted form in messages. The names
    // up to `after` in the listing's order are skipped: a listing resumed.
    oc_exec_ls_t(std::string path, std::string after, reader_t reader);

    const std::string& path() const { return path_; }
    // Of a listing refused: a name not allowed or out of order, a line above
    // oc_listing_line_limit.
    std::exception_ptr refusal() const { return refusal_; }

private:
    void output(const char* data, std::size_t n) override;
    void finish() override;
    void take_line();
    void take_header(std::string line);
    void take_name(const std::string& line);
    void stop();
    void refuse(ox::ErrorCode code, const std::string& text);
    void end(end_t how);

    std::string path_;
    std::string after_;
    reader_t reader_;
    std::string line_;
    // The first line of the header until the second comes.
    std::string identity_line_;
    bool node_seen_ = false;
    bool names_wanted_ = false;
    std::string previous_;
    bool ended_ = false;
    std::exception_ptr refusal_;
};

// The remote command that lists `path`.
std::string oc_listing_command(const std::string& path);

// The full path of `name` listed in `path`, no separator doubled.
std::string oc_listed_path(const std::string& path, const std::string& name);
