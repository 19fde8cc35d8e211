#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ssh/algo_factory.h"
#include "ssh/service_requestor.h"
#include "ssh/socket.h"
#include "ssh/transport_layer_impl.h"
#include "ssh/version_exchange.h"

namespace ox::ssh::transport {

// Turns a connected socket into a transport layer on which "ssh-userauth" has
// been accepted: version exchange, first key exchange, service request.
class transport_layer_creator_t : public transport_layer_t::delegate_t {
public:
    using callback_t = service_requestor_t::callback_t;

    explicit transport_layer_creator_t(boost::asio::io_context& loop) : loop_(loop) {}

    // The rekey triggers of the layers this creator makes.
    void set_rekey_limits(rekey_limits_t limits) { limits_ = limits; }

    // `callback` is called once, from the event loop: success and the layer,
    // or the error and no layer.
    void create(std::unique_ptr<io::socket_t> socket, std::unique_ptr<algo_factory_t> factory, callback_t callback);

private:
    void handle_vex(const boost::system::error_code& error, const std::string& local, const std::string& remote);
    void handle_start_service(const boost::system::error_code& error, std::unique_ptr<transport_layer_t> layer);
    void on_packet(const unsigned char*, std::size_t) override {}
    void on_kex_complete() override;
    void on_error(const boost::system::error_code& error) override;

    boost::asio::io_context& loop_;
    const std::size_t input_buffer_size_ = 65536;
    const std::string service_name_ = "ssh-userauth";
    rekey_limits_t limits_;
    std::unique_ptr<algo_factory_t> factory_;
    callback_t callback_;
    std::shared_ptr<io::buffered_io_t> io_;
    version_exchange_t version_exchange_;
    service_requestor_t service_requestor_;
    std::unique_ptr<transport_layer_t> layer_;
};

} // namespace ox::ssh::transport
