/*
 * Builds the SSH signature blob (the key's name, then the subclass's signature field) and posts it
 * to the callback through the event loop.
 */
#include "ssh/signing_key.h"

#include <utility>

#include "ssh/wire_writer.h"

namespace ox::ssh::signature_capable_hostkey {

signing_key_t::signing_key_t(boost::asio::io_context& loop, const std::string& name, std::string blob)
    : loop_(loop), name_(name), blob_(std::move(blob))
{
}

void signing_key_t::sign(const std::string& data, callback_t callback)
{
    callback_ = std::move(callback);
    payload_t blob;
    write_string(blob, name_);
    write_string(blob, signature(data));
    // The cast gives the argument the callback's pointer type instead of nullptr_t.
    safe_post(loop_, callback_, static_cast<const exception_t*>(nullptr), to_string(blob));
}

} // namespace ox::ssh::signature_capable_hostkey
