#pragma once
// What the public and the admin connection share: a framed link over one
// accepted client socket, a log name from a per-class serial, a table from tag
// to command, and the rules that end a connection. `Self` is the concrete
// connection; it supplies `in_message_t`, `out_message_t`, `trusted` (the flag
// handed to its commands), `name_prefix`, `max_message_size` and `fill_table`.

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
#include "vadodor/client_peers.h"
#include "vadodor/debug_ipc.h"
#include "vadodor/heap_give_back.h"
#include "vadodor/inventory.h"
#include "vadodor/oversized_reply.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/login_wipe.h"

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
        // What a large request of the client took is freed with the link's
        // buffers, after this body, long before the heap goes back.
        if (took_large_request_)
            inventory_.heap_give_back().after_large_work();
    }

    // Takes the accepted socket and its admitted peer, builds the command
    // table and starts reading. Called once, by the server.
    void start(std::shared_ptr<socket_t> socket, std::unique_ptr<cf_client_peers_t::peer_t> peer)
    {
        peer_ = std::move(peer);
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
    uid_t peer_uid() const { return peer_->uid(); }
    pid_t peer_pid() const { return peer_->pid(); }
    // True when the peer runs as root.
    bool privileged_peer() const { return peer_uid() == 0; }
    // Logs `line` at `level`, unless this peer's user had a line of the same
    // `reason` lately: then it is only counted.
    void log_repeated(cf_log_t::level_t level, const std::string& line, const std::string& reason) const
    {
        peer_->log_error(level, line, reason);
    }

    // Queues the message as the link does; one too big for the link's frame
    // goes as its stand-in (cf_oversized_stand_in), and so does one that
    // would take what the peer's user leaves unread over all its connections
    // past its bound (cf_client_peers_t::may_hold), each with a Warning once
    // in a while for that user. A client that leaves more than queued_limit
    // bytes unread, answers and notifications together, is then closed with
    // a Warning (as rarely), so that one that never reads cannot grow the
    // daemon. The write in flight and the frame next in line do not count
    // there: one frame of any allowed size always goes.
    void async_send_message(const google::protobuf::Message& message)
    {
        const std::size_t size = message.ByteSizeLong();
        if (sent_stand_in(message, size))
            return;
        const std::size_t frame = 4 + size;
        if (unsent_ == writing_)
            next_frame_ = frame;
        unsent_ += frame;
        try {
            cf_ipc_link_t::async_send_message(message);
        } catch (...) {
            unsent_ -= frame;
            throw;
        }
        peer_->hold(frame);
        if (unsent_ - writing_ - next_frame_ > queued_limit && is_open())
            close_unread();
    }

    // Sends the stand-in of `message`, which takes `size` bytes serialized
    // (or will once it is built), when it is too big for the link's frame or
    // for what its peer's user may leave unread (or ends the connection when
    // even the stand-in does not fit); false when the message may go.
    bool sent_stand_in(const google::protobuf::Message& message, std::size_t size)
    {
        const auto warn = [this](const std::string& text) {
            peer_->log_error(cf_log_t::Warning, name_ + ": " + text, "answers past the frame limit");
        };
        if (const auto stand_in = cf_oversized_stand_in(message, size, Self::max_message_size, warn)) {
            async_send_message(*stand_in);
            return true;
        }
        if (peer_->may_hold(4 + size))
            return false;
        send_unread_stand_in(message, 4 + size);
        return true;
    }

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
        const cf_heap_after_heavy_work_t give_back(inventory_.heap_give_back());
        typename Self::in_message_t message;
        took_large_request_ |= this->read_buffer().size() >= cf_large_io_bytes;
        try {
            // The partial parse keeps the library from logging its own line
            // for every frame that lacks a required field.
            if (!message.ParsePartialFromZeroCopyStream(stream) || !message.IsInitialized())
                cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
            dispatch(message, Self::trusted);
        } catch (...) {
            // Whatever a handler throws, a bare error code too, ends this
            // connection only, never the daemon.
            const std::exception_ptr error = std::current_exception();
            peer_->log_error(cf_log_t::Error, name_ + ": " + cf_exception_text(error), cf_error_code_of(error).message());
            halt();
        }
        cf_wipe_login(message);
    }

    void on_error(const boost::system::error_code& error) override
    {
        if (error == boost::asio::error::eof) {
            // A client that hangs up is the normal end of a conversation.
        } else if (error == boost::asio::error::broken_pipe || error == boost::asio::error::connection_reset) {
            cf_ipc_trace(*this, "Client disconnected");
        } else {
            peer_->log_error(cf_log_t::Error, name_ + ": IPC: " + error.message(), error.message());
        }
        halt();
    }

    // Every request waits for its user's turn, so that one user's many
    // connections cannot hold another user's request behind all of theirs.
    // When the turn comes to a client that has gone, the requests it left
    // go with it unanswered: none is built for nobody to read.
    void frame_waits() override
    {
        peer_->await_turn([self = this->shared_from_this()] {
            if (!self->is_open())
                return false;
            if (self->peer_gone()) {
                cf_ipc_trace(*self, "Client gone: its waiting requests are dropped");
                self->halt();
                return false;
            }
            self->deliver_frame();
            return true;
        });
    }

    // A write takes everything queued so far.
    void before_send() override
    {
        writing_ = unsent_;
        next_frame_ = 0;
    }
    // A large answer's memory goes back to the system once it is written and
    // no other large work follows.
    void after_write() override
    {
        unsent_ -= writing_;
        peer_->release(writing_);
        if (writing_ >= cf_large_io_bytes)
            inventory_.heap_give_back().after_large_work();
        writing_ = 0;
    }

    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return this->shared_from_this(); }

private:
    // In place of `message`, whose `frame` would take its user past what it
    // may leave unread: its stand-in, or, when even that does not fit or its
    // type has none, the end of this connection.
    void send_unread_stand_in(const google::protobuf::Message& message, std::size_t frame)
    {
        const std::string text = cf_tag_name(message) + " of " + std::to_string(frame - 4) + " bytes passes the "
                                 + std::to_string(cf_client_peers_t::unread_limit) + " bytes that uid "
                                 + std::to_string(peer_uid()) + " may leave unread, "
                                 + std::to_string(peer_->user_unread()) + " bytes unread now";
        peer_->log_error(cf_log_t::Warning, name_ + ": " + text, "answers left unread");
        const auto stand_in = cf_size_stand_in(message, text);
        if (stand_in && peer_->may_hold(4 + stand_in->ByteSizeLong()))
            return async_send_message(*stand_in);
        halt();
    }

    void close_unread()
    {
        peer_->log_error(cf_log_t::Warning,
                         name_ + ": Closed: more than " + std::to_string(queued_limit >> 20)
                             + " MiB of answers and notifications wait unread",
                         "closed with answers unread");
        halt();
    }

    static std::string make_name()
    {
        std::ostringstream name;
        name << Self::name_prefix << std::hex << ++next_serial_;
        return name.str();
    }

    // Answers a client may leave unread before its requests wait: far more
    // than a client that reads them ever leaves, far less than the daemon's
    // memory when many clients leave them.
    static constexpr std::uint32_t unsent_limit = 1024 * 1024;
    // All a client may leave unread, answers and notifications together:
    // room for the answers that come while its requests wait and for bursts
    // of notifications, and a bound on what a client that never reads costs.
    static constexpr std::size_t queued_limit = 4 * 1024 * 1024;

    static inline unsigned next_serial_ = 0;

    cf_inventory_t& inventory_;
    const std::string name_;
    std::unique_ptr<cf_client_peers_t::peer_t> peer_;
    // Bytes queued and not yet written, those of the write in flight, and
    // those of the first frame queued behind it.
    std::size_t unsent_ = 0;
    std::size_t writing_ = 0;
    std::size_t next_frame_ = 0;
    // Whether a request of the client took cf_large_io_bytes or more.
    bool took_large_request_ = false;
    boost::signals2::scoped_connection shutdown_connection_;
    table_t table_;
};
