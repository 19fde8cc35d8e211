#include "ctl/commands/public_socket.h"

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"

oc_local_socket_t oc_connect_public_socket(boost::asio::io_context& io)
{
    std::string path;
    try {
        path = oc_env_defaults_t().public_socket();
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Use VadodoR public socket " + oc_quoted(path));
        oc_local_socket_t socket(io);
        boost::system::error_code error;
        socket.connect(boost::asio::local::stream_protocol::endpoint(path), error);
        if (error)
            throw boost::system::system_error(error, "connect");
        return socket;
    } catch (const std::exception& failure) {
        if (cf_log_t::level_ <= cf_log_t::Error) {
            cf_log(cf_log_t::Error, std::string(cf_what(failure)) + ": " + oc_quoted(path));
            cf_log(cf_log_t::Error, "Cannot connect to VadodoR public socket");
        }
        throw cf_proto_code_of(&failure);
    }
}
