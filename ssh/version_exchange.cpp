/*
 * Runs the client side of the identification exchange over a buffered I/O object. start sends the
 * local line and asks for one line of at most 255 bytes. Each received line either restarts that
 * read or settles the outcome, and finish calls the handler at most once and then detaches from
 * the I/O.
 */
#include "ssh/version_exchange.h"

#include <utility>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "ssh/error.h"

namespace ox::ssh::transport {
namespace {

constexpr std::size_t max_line = 255;

} // namespace

const std::string version_exchange_t::client_version = "SSH-2.0-TSSH_11.0";

version_exchange_t::~version_exchange_t()
{
    // A handler that is still set means no outcome was delivered; after finish the I/O is left
    // running for the packet protocol.
    if (handler_ && io_) {
        io_->set_delegate(nullptr);
        io_->stop();
    }
}

void version_exchange_t::start(std::shared_ptr<io::buffered_io_t> io, handler_t handler)
{
    handler_ = std::move(handler);
    io_ = std::move(io);
    io_->set_delegate(this);
    io_->send(client_version + "\r\n");
    io_->receive_until(max_line, "\n");
}

bool version_exchange_t::acceptable(const std::string& line)
{
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, [](char c) { return c == ' '; });
    // Splitting an empty line still yields one empty field, so front() exists; a line that begins
    // with a space is refused here.
    if (fields.front().empty())
        return false;
    std::vector<std::string> parts;
    boost::algorithm::split(parts, fields.front(), [](char c) { return c == '-'; });
    // For example, "SSH-2.0-Server_1" splits into three parts and passes, while "SSH-2.0-a-b"
    // gives four parts and is refused.
    return parts.size() == 3 && parts[0] == "SSH" && (parts[1] == "2.0" || parts[1] == "1.99");
}

void version_exchange_t::on_receive_until(bool found, unsigned char* data, std::size_t n)
{
    // Not found means 255 bytes arrived without a newline.
    if (!found)
        return finish(error_t::protocol_error, "");
    std::string line(reinterpret_cast<const char*>(data), n);
    // The size test keeps the four-byte compare inside the line.
    if (line.size() <= 3 || line.compare(0, 4, "SSH-") != 0) {
        // Banner lines may come before the identification.
        return io_->receive_until(max_line, "\n");
    }
    // Drops the '\n' the read stopped at, then an optional '\r'.
    line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!acceptable(line))
        return finish(error_t::protocol_error, "");
    finish({}, line);
}

void version_exchange_t::on_error(const boost::system::error_code& error)
{
    finish(error, "");
}

void version_exchange_t::finish(const boost::system::error_code& error, const std::string& remote)
{
    // Clearing the handler before the call makes any later finish return early.
    handler_t handler = std::exchange(handler_, nullptr);
    if (!handler)
        return;
    io_->set_delegate(nullptr);
    if (error)
        handler(error, "", "");
    else
        handler(error, client_version, remote);
}

} // namespace ox::ssh::transport
