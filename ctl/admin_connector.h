#pragma once
// The tool's client of the daemon's admin socket (trusted without a token), one
// per command run; shaped like the public connector.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include "common/admin_frame.h"
#include "common/basic_ipc_link.h"
#include "common/lex_map.h"
#include "ctl/lexmap_query.h"
#include "ctl/peer_link.h"
#include "vadodor_admin_ipc.pb.h"

class oc_admin_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_admin_connector_t> {
public:
    using result_callback_t = std::function<void(std::exception_ptr error)>;
    using lexmap_callback_t =
        std::function<void(const cf_lex_map_t& active, const cf_lex_map_t& hardcoded, const cf_lex_map_t& master)>;
    using setres_callback_t = std::function<void(const ox::SetOptionResult&)>;
    using token_callback_t = std::function<void(const std::string& token)>;
    using rollback_callback_t = std::function<void(std::time_t rollback_time)>;
    using appinfo_list_t = google::protobuf::RepeatedPtrField<ox::AppInfo>;
    using appinfo_signal_t = boost::signals2::signal<void(const appinfo_list_t&)>;

    // Connects to ORV_ADMIN_SOCKET (or its default). Throws filesystem_error "connect".
    static std::shared_ptr<oc_admin_connector_t> connect(boost::asio::io_context& io);
    // Wraps an already connected socket and starts reading.
    static std::shared_ptr<oc_admin_connector_t> create(oc_local_socket_t&& socket);

    // The central-server replies hand their error to the callback (empty on success).
    void connect_to_hq(const ox::HQConnection& hq, result_callback_t callback);
    void disconnect_from_hq(result_callback_t callback);
    // The admin socket's frame limit, for what is sent and what is received: a
    // request above it throws system error EC_BAD_MESSAGE_SIZE before any byte
    // of it is sent.
    static constexpr std::uint32_t frame_limit = cf_admin_frame_limit;

    // Reads the option-value trees of `query` (a daemon that does not narrow
    // them to its path sends more); absent trees in the reply are passed as
    // empty trees. A reply with an error (a tree too big for the admin link's
    // frame) goes to `refused` when given, else throws as a cf_proto_exception_t.
    void get_lexmap(const oc_lexmap_query_t& query, lexmap_callback_t callback,
                    oc_refusal_callback_t refused = nullptr);
    void set_lexmap(const ox::LexMap& lexmap, setres_callback_t callback);
    // The size of the SET_LEXMAP_REQUEST that carries `lexmap`, as the frame
    // limit counts it.
    static std::size_t set_lexmap_size(const ox::LexMap& lexmap);
    void get_token(token_callback_t callback);
    void rollback_update(rollback_callback_t callback);
    // Subscribe, then connect `slot`; the caller may disconnect the result.
    template <typename Slot> boost::signals2::connection subscribe_to_appinfo(Slot slot)
    {
        send_simple(ox::Admin2VadodorMessage::SUBSCRIBE_TO_APPINFO);
        return appinfo_signal_.connect(std::move(slot));
    }

    ~oc_admin_connector_t() override;

private:
    oc_admin_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void send(const ox::Admin2VadodorMessage& message);
    void send_simple(ox::Admin2VadodorMessage::MessageTag tag);
    void dispatch(const ox::Vadodor2AdminMessage& reply);

    result_callback_t connect_hq_, disconnect_hq_;
    lexmap_callback_t lexmap_;
    oc_refusal_callback_t lexmap_refused_;
    setres_callback_t setres_;
    token_callback_t token_;
    rollback_callback_t rollback_;
    appinfo_signal_t appinfo_signal_;
};
