#pragma once
// The tool's client of the file checker's flow protocol: opens a flow with its
// options, hands over paths in batches of 10 and closes the flow. The file
// checker scans on its side; an alarm ends the command with its error.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/peer_link.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_flow_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_fcheck_flow_t> {
public:
    using callback_t = std::function<void()>;

    // A client connected to `socket_path` and reading. Throws filesystem_error "connect".
    static std::shared_ptr<oc_fcheck_flow_t> connect(boost::asio::io_context& io, const std::string& socket_path);

    // Sends OPEN_FLOW_REQUEST (origin Ctl, the tool's pid, `options`);
    // `opened` runs once when the file checker accepts the flow.
    void open_flow(const fc::FlowOptions& options, callback_t opened);
    // Adds a path to the current batch, which is sent when it holds 10.
    // Only after the flow has been opened.
    void add_path(const std::string& path);
    // Sends what remains of the batch, then CLOSE_FLOW_REQUEST; `closed` runs
    // once when the file checker confirms.
    void close_flow(callback_t closed);
    // Closes the socket without a message. Throws system_error "close".
    void close();
    // `slot` runs after every write to the file checker, once less waits unsent.
    void on_written(callback_t slot) { written_ = std::move(slot); }

    ~oc_fcheck_flow_t() override;

private:
    oc_fcheck_flow_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }
    void after_write() override;

    void send_batch();
    // Runs the waiting callback once; a second answer is an unexpected message.
    void answered(callback_t& waiting, fc::ServerMessage::ServerMessageTag tag);

    callback_t opened_;
    callback_t closed_;
    callback_t written_;
    fc::ClientMessage batch_;
};
