#pragma once
// One private child process of the tool in autonomous mode: its standard
// output and error are a socket whose lines a relay thread writes into the
// tool's log, its files lie in a private directory, and the command reaches it
// through a socket in that directory. Destroying the task stops the child and
// waits for it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/descriptor.h"
#include "ctl/peer_link.h"
#include "ctl/temp_dir.h"

class oc_task_t : public std::enable_shared_from_this<oc_task_t> {
public:
    using connect_callback_t = std::function<void(std::shared_ptr<oc_local_socket_t> socket)>;

    // Logs "Waiting for autonomous task to finish..." at Debug and closes the
    // lifeline, on which the keeper sends SIGTERM to the child, reaps it,
    // kills what the child left and removes the directory; reaps the keeper,
    // then relays what is left to read and joins the relay. Lines of the
    // child below Warning are not shown meanwhile unless debugging. Each wait
    // is bounded: a child still there after the stop limit is killed, a keeper
    // still there after twice the limit too, and a relay that cannot write
    // its lines within the limit is stopped.
    virtual ~oc_task_t();

    oc_task_t(const oc_task_t&) = delete;
    oc_task_t& operator=(const oc_task_t&) = delete;

    // Prepares the child's files, starts it through its keeper
    // (oc_child_keeper_t) with its standard output and error on a socket
    // pair, and starts the relay, which logs each line of the child (a line
    // longer than 64 KiB in parts). The child ends with the tool, also when the tool is killed.
    // Throws system_error "connect_pair", "pipe" or "fork", whatever prepare
    // throws, and the thread library's error when the relay cannot start (the
    // child is then stopped). A failed exec ends the child with 104.
    void start();
    // From one pause after the call on, tries once a pause to connect a socket on
    // the command's loop to `path` and hands it to `callback`; a failing attempt
    // is logged at Debug and retried. The 60th failure logs "Cannot connect to
    // autonomous task" at Error and throws, out of the loop, the bare error code
    // of the failure. The callback's exceptions leave the loop as they are.
    void connect(const std::string& path, connect_callback_t callback);

    // The pause between connection attempts, one second unless a test shortens it.
    void retry_every(std::chrono::milliseconds pause) { pause_ = pause; }
    // How long each step of stopping the child may wait, ten seconds unless a
    // test shortens it.
    void stop_within(std::chrono::milliseconds limit) { stop_limit_ = limit; }

protected:
    // `tag` names the child in relayed lines ("CD"), `name` in the failure text
    // "Autonomous <name> terminated unexpectedly".
    oc_task_t(boost::asio::io_context& io, std::string tag, std::string name);

    // The child's private directory.
    const oc_temp_dir_t& dir() const { return dir_; }

    // Writes the child's files; runs in the tool before the fork.
    virtual void prepare() = 0;
    // The child's argument list, the executable first; built before the fork.
    virtual std::vector<std::string> command_line() const = 0;
    // The child's environment ("NAME=value" entries), built before the fork:
    // the tool's own unless a task changes it.
    virtual std::vector<std::string> environment() const;

private:
    // The relay thread: runs the private loop, then says that it has ended.
    void relay();
    bool relay_ended_within(std::chrono::milliseconds limit);
    // Waits for the keeper's end, killing it once twice the stop limit is over.
    void reap();
    void read_line();
    void handle_line(const boost::system::error_code& error, std::size_t bytes);
    void arm_timer();
    void try_connect(const boost::system::error_code& error);
    void stop_child();

    oc_temp_dir_t dir_;
    boost::asio::io_context& io_;
    boost::asio::io_context relay_io_;
    std::string tag_;
    std::string name_;
    // The child, as its relayed lines name it, and its keeper, our own child.
    pid_t pid_ = -1;
    pid_t keeper_ = -1;
    cf_descriptor_t lifeline_;
    std::shared_ptr<oc_local_socket_t> log_socket_;
    std::string line_;
    std::mutex relay_mutex_;
    std::condition_variable relay_end_;
    bool relay_ended_ = false;
    std::thread relay_;
    boost::asio::steady_timer timer_;
    std::chrono::milliseconds pause_{1000};
    std::chrono::milliseconds stop_limit_{10000};
    int failures_ = 0;
    std::string path_;
    connect_callback_t callback_;
};
