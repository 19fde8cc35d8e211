#pragma once
// What the public and the admin connection share: a framed link over one
// accepted client socket, a log name from a per-class serial, a table from tag
// to command, and the rules that end a connection. `Self` is the concrete
// connection; it supplies `in_message_t`, `out_message_t`, `trusted` (the flag
// handed to its commands), `name_prefix`, `max_message_size` and `fill_table`.

#include <sys/socket.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/system/system_error.hpp>

#include "common/basic_ipc_link.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "vadodor/debug_ipc.h"
#include "vadodor/inventory.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Self>
class cf_client_connection_t : public cf_ipc_link_t, public std::enable_shared_from_this<Self> {
public:
    using table_t = std::map<int, std::unique_ptr<cf_ipc_cmd_t<Self>>>;

    explicit cf_client_connection_t(cf_inventory_t& inventory)
        : cf_ipc_link_t(Self::max_message_size),
          inventory_(inventory),
          name_(make_name()),
          shutdown_connection_(inventory.shutdown_signal().connect([this] { halt(); }))
    {
    }

    ~cf_client_connection_t() override
    {
        cf_ipc_trace(*this, "Destroyed");
    }

    // Takes the accepted socket, records the peer's credentials, builds the
    // command table and starts reading. Called once, by the server.
    void start(std::shared_ptr<socket_t> socket)
    {
        read_peer_credentials(*socket);
        Self::fill_table(table_);
        attach(std::move(socket));
        limit_unsent(unsent_limit);
        cf_ipc_trace(*this, "Started");
        async_read_len();
    }

    // Closes the socket; pending operations end without a word.
    void halt()
    {
        boost::system::error_code ignored;
        if (socket())
            socket()->close(ignored);
    }

    const std::string& name() const { return name_; }
    bool debug_ipc() const { return cf_debug_ipc(inventory_); }
    cf_inventory_t& inventory() const { return inventory_; }
    std::shared_ptr<Self> shared() { return this->shared_from_this(); }
    // The peer's user and process, read from the socket when it was accepted.
    uid_t peer_uid() const { return peer_uid_; }
    pid_t peer_pid() const { return peer_pid_; }
    // True when the peer runs as root.
    bool privileged_peer() const { return peer_uid_ == 0; }

    // Runs the command of the message's tag; throws system error
    // EC_UNEXPECTED_MESSAGE with the tag's text when the table has none.
    template <typename In>
    void dispatch(const In& message, bool trusted)
    {
        auto found = table_.find(message.tag());
        if (found == table_.end())
            cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, cf_enum_lex(message.tag()));
        (*found->second)(static_cast<Self*>(this), message, trusted);
    }

protected:
    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override
    {
        try {
            typename Self::in_message_t message;
            if (!message.ParseFromZeroCopyStream(stream))
                cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
            dispatch(message, Self::trusted);
        } catch (const std::exception& error) {
            if (cf_log_t::level_ <= cf_log_t::Error)
                cf_log(cf_log_t::Error, name_ + ": " + cf_what(error));
            halt();
        }
    }

    void on_error(const boost::system::error_code& error) override
    {
        if (error == boost::asio::error::eof) {
            // A client that hangs up is the normal end of a conversation.
        } else if (error == boost::asio::error::broken_pipe || error == boost::asio::error::connection_reset) {
            cf_ipc_trace(*this, "Client disconnected");
        } else if (cf_log_t::level_ <= cf_log_t::Error) {
            cf_log(cf_log_t::Error, name_ + ": IPC: " + error.message());
        }
        halt();
    }

    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return this->shared_from_this(); }

private:
    static std::string make_name()
    {
        std::ostringstream name;
        name << Self::name_prefix << std::hex << ++next_serial_;
        return name.str();
    }

    void read_peer_credentials(socket_t& socket)
    {
        struct ucred credentials {};
        socklen_t size = sizeof credentials;
        // Without credentials the peer stays nobody, which only costs it trust.
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            peer_uid_ = credentials.uid;
            peer_pid_ = credentials.pid;
        }
    }

    // Answers a client may leave unread before its requests wait: far more
    // than a client that reads them ever leaves, far less than the daemon's
    // memory when many clients leave them.
    static constexpr std::uint32_t unsent_limit = 1024 * 1024;

    static inline unsigned next_serial_ = 0;

    cf_inventory_t& inventory_;
    const std::string name_;
    // Until the credentials are read the peer counts as nobody.
    uid_t peer_uid_ = static_cast<uid_t>(-1);
    pid_t peer_pid_ = 0;
    boost::signals2::scoped_connection shutdown_connection_;
    table_t table_;
};
