/*
 * Drives a new connection through the version exchange, the first key exchange and the
 * "ssh-userauth" request. Each step's completion starts the next: handle_vex builds the transport
 * layer with this object as its delegate, on_kex_complete gives the layer to the service
 * requestor, and handle_start_service calls the callback. std::exchange empties the callback, so
 * it runs at most once.
 */
#include "ssh/transport_layer_creator.h"

#include <utility>

#include "ssh/delete_later.h"
#include "ssh/kex_impl.h"
#include "ssh/timer_impl.h"
#include "ssh/transport_impl.h"

namespace ox::ssh::transport {

void transport_layer_creator_t::create(std::unique_ptr<io::socket_t> socket, std::unique_ptr<algo_factory_t> factory,
                                       callback_t callback)
{
    callback_ = std::move(callback);
    factory_ = std::move(factory);
    io_ = io::buffered_io_t::create(loop_, std::move(socket), input_buffer_size_);
    version_exchange_.start(io_, [this](const boost::system::error_code& error, const std::string& local,
                                        const std::string& remote) { handle_vex(error, local, remote); });
}

void transport_layer_creator_t::handle_vex(const boost::system::error_code& error, const std::string& local,
                                           const std::string& remote)
{
    // Moving io_ out leaves the creator with no reference. On success the transport_impl holds it,
    // and on failure it is stopped and dropped.
    std::shared_ptr<io::buffered_io_t> io = std::move(io_);
    if (error) {
        io->stop();
        return std::exchange(callback_, nullptr)(error, nullptr);
    }
    // The packet transport starts without a delegate. The transport_layer_impl constructor makes
    // itself the delegate, starts receiving and begins the first key exchange.
    auto packets = std::make_unique<transport_impl_t>(io, nullptr);
    auto kex = std::make_unique<kex_impl_t>(loop_, std::move(factory_), local, remote);
    auto timer = std::make_unique<io::timer_impl_t>(loop_);
    layer_ = std::make_unique<transport_layer_impl_t>(loop_, this, std::move(packets), std::move(kex),
                                                      std::move(timer), limits_);
}

void transport_layer_creator_t::on_kex_complete()
{
    service_requestor_.start(std::move(layer_), service_name_,
                             [this](const boost::system::error_code& error, std::unique_ptr<transport_layer_t> layer) {
                                 handle_start_service(error, std::move(layer));
                             });
}

void transport_layer_creator_t::handle_start_service(const boost::system::error_code& error,
                                                     std::unique_ptr<transport_layer_t> layer)
{
    std::exchange(callback_, nullptr)(error, std::move(layer));
}

void transport_layer_creator_t::on_error(const boost::system::error_code& error)
{
    // on_error can come from inside the layer's own code, so the layer is deleted later rather
    // than here. The callback is skipped if it has already run.
    util::delete_later(loop_, layer_);
    if (callback_)
        std::exchange(callback_, nullptr)(error, nullptr);
}

} // namespace ox::ssh::transport
