#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/system/error_code.hpp>

#include "ssh/transport_layer.h"

namespace ox::ssh::transport {

// Asks the server for one service (RFC 4253 section 10) and hands the
// transport layer on once it is accepted.
class service_requestor_t : public transport_layer_t::delegate_t {
public:
    // (error, layer): success with the layer, or the layer's error and no layer.
    using callback_t = std::function<void(const boost::system::error_code&, std::unique_ptr<transport_layer_t>)>;

    // Takes the layer over and becomes its delegate; `callback` is called once.
    void start(std::unique_ptr<transport_layer_t> layer, std::string service, callback_t callback);

private:
    // Throws exception_t "Protocol error" ("Service request") for another
    // message, another service name or trailing bytes.
    void on_packet(const unsigned char* payload, std::size_t n) override;
    void on_error(const boost::system::error_code& error) override;

    std::unique_ptr<transport_layer_t> layer_;
    std::string service_;
    callback_t callback_;
};

} // namespace ox::ssh::transport
