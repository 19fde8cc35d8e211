#pragma once
// The tool's client of the daemon's public socket, one per command run. Requests
// return at once; the reply calls the callback given with the request, and
// notifications call the slots of the signals. A reply with an error, a reply
// that breaks the protocol and a broken link all throw out of the event loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include "common/basic_ipc_link.h"
#include "common/lex_map.h"
#include "ctl/lexmap_query.h"
#include "ctl/peer_link.h"
#include "ctl/wire_lexmap.h"
#include "vadodor_public_ipc.pb.h"

class oc_public_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_public_connector_t> {
public:
    using path_callback_t = std::function<void(const std::string& socket_path)>;
    using bytes_callback_t = std::function<void(const std::string& bytes)>;
    using config_callback_t = std::function<void(const ox::AppConfig&)>;
    // The trees read where they lie in the reply, valid during the call.
    using lexmap_callback_t = std::function<void(const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded,
                                                 const oc_wire_lexmap_t& master)>;
    using setres_callback_t = std::function<void(const ox::SetOptionResult&)>;
    using attempt_callback_t = std::function<void(std::uint32_t attempt_id)>;
    using done_callback_t = std::function<void()>;

    using appinfo_list_t = google::protobuf::RepeatedPtrField<ox::AppInfo>;
    using appstat_list_t = google::protobuf::RepeatedPtrField<ox::AppStat>;
    using appinfo_signal_t = boost::signals2::signal<void(const appinfo_list_t&)>;
    using stat_signal_t = boost::signals2::signal<void(const appstat_list_t&)>;
    using update_signal_t = boost::signals2::signal<void(const ox::UpdateInfo&)>;

    // Connects to ORV_PUBLIC_SOCKET (or its default). Throws filesystem_error "connect".
    static std::shared_ptr<oc_public_connector_t> connect(boost::asio::io_context& io);
    // Wraps an already connected socket and starts reading.
    static std::shared_ptr<oc_public_connector_t> create(oc_local_socket_t&& socket);

    // Closes the socket; pending reads end quietly. Throws system_error "close".
    void close();

    // Each request replaces the callback still waiting for a reply of its kind.
    void get_se(path_callback_t callback);
    // Asks for the file checker of the caller's real user id; the reply must name it.
    void get_fcheck(path_callback_t callback);
    void get_ncheck(path_callback_t callback);
    void get_maild(path_callback_t callback);
    void get_vpnd(path_callback_t callback);
    // Keeps the first callback of a channel still waiting.
    void get_meshd(ox::MeshDChannel channel, path_callback_t callback);
    void get_certificate(bytes_callback_t callback);
    void get_config(ox::Application app, config_callback_t callback);
    // Asks for the option trees of `query`; absent trees in the reply are
    // passed as empty trees. A reply with an error goes to `refused` when
    // given, else throws.
    void get_lexmap(const oc_lexmap_query_t& query, lexmap_callback_t callback,
                    oc_refusal_callback_t refused = nullptr);
    void set_lexmap(const ox::LexMap& lexmap, const std::string& token, setres_callback_t callback);
    void start_update(attempt_callback_t callback);
    // Without a running update the reply logs "No running update" and throws 9.
    void stop_update(done_callback_t callback);
    // Announces the tool (application 300, its pid and real uid) to the daemon.
    void send_my_info();

    // Subscribe, then connect `slot`; the caller may disconnect the result.
    template <typename Slot> boost::signals2::connection subscribe_to_appinfo(Slot slot)
    {
        send_simple(ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO);
        return appinfo_signal_.connect(std::move(slot));
    }
    template <typename Slot> boost::signals2::connection subscribe_to_stat(Slot slot)
    {
        send_simple(ox::Public2VadodorMessage::SUBSCRIBE_TO_STAT);
        return stat_signal_.connect(std::move(slot));
    }
    template <typename Slot> boost::signals2::connection subscribe_to_update(Slot slot)
    {
        send_simple(ox::Public2VadodorMessage::SUBSCRIBE_TO_UPDATE);
        return update_signal_.connect(std::move(slot));
    }

    ~oc_public_connector_t() override;

private:
    oc_public_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void send(const ox::Public2VadodorMessage& message, const std::string& trace);
    void send_simple(ox::Public2VadodorMessage::MessageTag tag);
    // `trees`: the reply's active, hardcoded and master trees.
    void dispatch(ox::Vadodor2PublicMessage& reply, const oc_wire_lexmap_t (&trees)[3]);
    void deliver_path(path_callback_t& waiting, const ox::Vadodor2PublicMessage& reply);
    void deliver_meshd(const ox::Vadodor2PublicMessage& reply);
    void deliver_stop(const ox::Vadodor2PublicMessage& reply);

    path_callback_t se_, fcheck_, ncheck_, maild_, vpnd_;
    std::map<ox::MeshDChannel, path_callback_t> meshd_;
    bytes_callback_t certificate_;
    config_callback_t config_;
    lexmap_callback_t lexmap_;
    oc_refusal_callback_t lexmap_refused_;
    setres_callback_t setres_;
    attempt_callback_t start_update_;
    done_callback_t stop_update_;
    appinfo_signal_t appinfo_signal_;
    stat_signal_t stat_signal_;
    update_signal_t update_signal_;
};
