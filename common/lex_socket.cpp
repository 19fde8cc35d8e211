#include "common/lex_socket.h"

#include <optional>

#include <boost/lexical_cast.hpp>
#include <boost/system/system_error.hpp>

#include "common/ascii.h"
#include "common/ip_address.h"
#include "common/lex_cursor.h"
#include "socket.pb.h"

namespace {

struct socket_text_t {
    std::string_view address;
    std::string_view port;
};

bool is_v4_socket_char(char c)
{
    return cf_ascii_is_digit(c) || c == '.';
}

bool is_v6_socket_char(char c)
{
    // Hex digits in either case are accepted along with ':' and '.', so an IPv6 address with a
    // dotted IPv4 tail fits.
    return cf_ascii_is_digit(c) || (cf_ascii_lower(c) >= 'a' && cf_ascii_lower(c) <= 'f')
        || c == ':' || c == '.';
}

// The address and port parts of "digits-and-dots:port" or "[hex:.]:port".
std::optional<socket_text_t> split_socket(std::string_view text)
{
    cf_lex_cursor_t cursor(text);
    const bool bracketed = cursor.eat('[');
    socket_text_t parts;
    // Without brackets only digits and dots count, so an unbracketed IPv6 text such as "::1:80" is
    // refused.
    parts.address = cursor.take_while(bracketed ? is_v6_socket_char : is_v4_socket_char);
    if (parts.address.empty() || (bracketed && !cursor.eat(']')) || !cursor.eat(':'))
        return std::nullopt;
    parts.port = cursor.take_digits();
    if (parts.port.empty() || !cursor.done())
        return std::nullopt;
    return parts;
}

// The address that a socket text names; EC_INVALID_OPTION_VALUE when invalid.
cf_ip_address_t socket_address(std::string_view text)
{
    const auto address = cf_ip_address_t::parse(text);
    if (!address)
        cf_throw_invalid_option_value();
    return *address;
}

// The held address and port as socket text; EINVAL for an invalid address.
std::string socket_text(const ox::IPSocket& socket)
{
    const auto address = cf_ip_address_t::parse(socket.address());
    if (!address)
        throw boost::system::system_error(
            boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    const std::string port = ":" + std::to_string(socket.port());
    // IPv6 addresses get brackets to keep the port's ':' apart; the stored address text is written
    // as it is.
    return address->is_v6() ? "[" + socket.address() + "]" + port : socket.address() + port;
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::IPSocket& socket)
{
    // An unset socket is written as the empty text, the same text that reading maps back to an
    // unset socket.
    if (socket.address().empty() || socket.port() == 0)
        return {""};
    return {socket_text(socket)};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::IPSocket* socket)
{
    const std::string& text = cf_lex_value_text(texts);
    if (text.empty()) {
        socket->set_address("");
        socket->set_port(0);
        return;
    }
    const auto parts = split_socket(text);
    if (!parts)
        cf_throw_invalid_option_value();
    const cf_ip_address_t address = socket_address(parts->address);
    const std::uint16_t port = cf_lex_to_port(parts->port);
    if (port == 0)
        cf_throw_invalid_option_value();
    // The canonical text of the parsed address is stored, not the text as written.
    socket->set_address(address.canonical_text());
    socket->set_port(port);
}

cf_lex_texts_t cf_to_lex(const ox::AnySocket& socket)
{
    switch (socket.type_case()) {
    case ox::AnySocket::kLocal:
        return {socket.local()};
    case ox::AnySocket::kIp:
        return {socket_text(socket.ip())};
    case ox::AnySocket::TYPE_NOT_SET:
        break;
    }
    return {""};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::AnySocket* socket)
{
    const std::string& text = cf_lex_value_text(texts);
    // "/" alone is not a path: it falls through to the IP parse and is refused.
    if (text.size() > 1 && text.front() == '/') {
        socket->set_local(text);
        return;
    }
    const auto parts = split_socket(text);
    if (!parts)
        cf_throw_invalid_option_value();
    // This call only validates; the address is then stored as written, not in canonical form.
    socket_address(parts->address);
    std::uint16_t port;
    // Here a port beyond 65535 becomes EC_INVALID_OPTION_VALUE instead of escaping as
    // bad_lexical_cast.
    try {
        port = cf_lex_to_port(parts->port);
    } catch (const boost::bad_lexical_cast&) {
        cf_throw_invalid_option_value();
    }
    auto* ip = socket->mutable_ip();
    ip->set_address(std::string(parts->address));
    ip->set_port(port);
}
