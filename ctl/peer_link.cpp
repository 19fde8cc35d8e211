/*
 * Helpers each connector calls: synchronous connects to local sockets, turning link failures and
 * peer faults into thrown errors after logging, and closing. oc_connect_explicit routes every
 * failure, its own connect's included, through oc_fail_connect, which logs and throws the bare ox
 * code taken from the exception.
 */
#include "ctl/peer_link.h"

#include <boost/asio/error.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/paths.h"

oc_local_socket_t oc_connect_local(boost::asio::io_context& io, const std::string& path)
{
    oc_local_socket_t socket(io);
    boost::system::error_code error;
    socket.connect(boost::asio::local::stream_protocol::endpoint(path), error);
    if (error)
        throw boost::filesystem::filesystem_error("connect", path, error);
    return socket;
}

void oc_throw_link_error(const boost::system::error_code& error, const std::string& peer)
{
    // A peer closing the socket reads as eof, which is reported as the ox disconnect code rather
    // than as asio's error.
    if (error == boost::asio::error::eof)
        throw boost::system::system_error(cf_make_error_code(ox::EC_LINK_DISCONNECTED), peer);
    throw boost::system::system_error(error, peer);
}

void oc_throw_peer_fault(const std::string& peer, const std::string& tag, ox::ErrorCode code)
{
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, peer + ": " + tag + ": " + cf_error_text(code));
    // Throws the ox::ErrorCode value itself, not wrapped in an exception class.
    throw code;
}

std::string oc_reply_status(bool has_error, const ox::Error& error)
{
    // An error from the peer is escaped before tracing, since its text is the peer's.
    return has_error ? cf_escape_name(cf_error_text(error)) : "OK";
}

void oc_trace(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

void oc_close_socket(oc_local_socket_t* socket)
{
    if (!socket)
        return;
    boost::system::error_code error;
    // The error_code overload stops close from throwing asio's own error, so the rethrow can carry
    // the "close" text.
    socket->close(error);
    if (error)
        throw boost::system::system_error(error, "close");
}

void oc_log_use_socket(const std::string& name, const std::string& path)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use " + name + " socket " + oc_quoted(path));
}

oc_local_socket_t oc_connect_vadodor(boost::asio::io_context& io, const std::string& kind, const std::string& path)
{
    oc_log_use_socket("VadodoR " + kind, path);
    return oc_connect_local(io, path);
}

void oc_throw_unexpected(const std::string& peer, const std::string& tag, ox::ErrorCode code)
{
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, peer + ": unexpected " + tag + " received");
    throw code;
}

oc_local_socket_t oc_connect_explicit(boost::asio::io_context& io, const std::string& name, const std::string& path,
                                      const std::string& failure_text)
{
    try {
        oc_log_use_socket(name, path);
        oc_local_socket_t socket(io);
        boost::system::error_code error;
        socket.connect(boost::asio::local::stream_protocol::endpoint(path), error);
        if (error)
            throw boost::system::system_error(error, "connect");
        return socket;
    } catch (const std::exception& failure) {
        oc_fail_connect(failure, path, failure_text);
    }
}

void oc_fail_connect(const std::exception& failure, const std::string& path, const std::string& failure_text)
{
    if (cf_log_t::level_ <= cf_log_t::Error) {
        cf_log(cf_log_t::Error, std::string(cf_what(failure)) + ": " + oc_quoted(path));
        cf_log(cf_log_t::Error, failure_text);
    }
    // cf_proto_code_of maps the exception to its ox::ErrorCode, which is thrown bare.
    throw cf_proto_code_of(&failure);
}
