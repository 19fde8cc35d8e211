#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "ssh/auth_method.h"
#include "ssh/transport_layer.h"

namespace ox::ssh::userauth::client {

// Runs one user authentication attempt at a time over a transport layer on
// which "ssh-userauth" was accepted: sends the request of one method, handles
// SUCCESS, FAILURE and BANNER, passes the rest to the method.
class auth_t : public transport::transport_layer_t::delegate_t, public auth_method_t::delegate_t {
public:
    enum auth_result_t { success = 0, partial_success = 1, failure = 2, password_change_required = 3 };
    // (error, result, methods that can continue, layer). A server answer
    // gives no error and hands the working layer back; an error gives
    // `failure`, no methods and no layer (it was disconnected).
    using callback_t = std::function<void(const boost::system::error_code&, auth_result_t, std::set<std::string>,
                                          std::unique_ptr<transport::transport_layer_t>)>;

    explicit auth_t(boost::asio::io_context& loop) : loop_(loop) {}
    ~auth_t() override;

    // Starts one attempt; `callback` is called once when it ends.
    void authenticate(std::unique_ptr<transport::transport_layer_t> layer, std::unique_ptr<auth_method_t> method,
                      std::string user, std::string service, callback_t callback);

private:
    void on_packet(const unsigned char* payload, std::size_t n) override;
    void on_error(const boost::system::error_code& error) override;

    const std::string& session_id() const override { return layer_->session_id(); }
    const std::string& user_name() const override { return user_; }
    const std::string& service_name() const override { return service_; }
    void send_method_packet(std::string payload) override;
    void report_password_change() override;
    void fail(const exception_t& error) override;

    void handle_failure(boost::asio::const_buffer payload);
    // Ends the attempt with a server answer, handing the layer back.
    void answer(auth_result_t result, std::set<std::string> methods);

    boost::asio::io_context& loop_;
    std::string user_;
    std::string service_;
    std::unique_ptr<transport::transport_layer_t> layer_;
    std::unique_ptr<auth_method_t> method_;
    callback_t callback_;
};

} // namespace ox::ssh::userauth::client
