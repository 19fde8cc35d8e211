/*
 * Converts IP addresses and IP networks between their records and option text. An address is
 * checked by cf_ip_address_t::parse but stored as the text written. A network is split at the
 * first '/'. Its prefix is read by prefix_length, checked against the family width and checked by
 * host_bits_are_zero before anything is stored.
 */
#include "common/lex_address.h"

#include "common/ip_address.h"
#include "common/lex_cursor.h"
#include "network.pb.h"
#include "socket.pb.h"

namespace {

// Prefix digits are accumulated in 64 bits and rejected once they reach 2^32, so the uint32 result
// cannot wrap.
constexpr std::uint64_t prefix_modulus = std::uint64_t(1) << 32;

// A decimal prefix length of at most 32 bits after an optional sign; "-"
// negates it modulo 2^32, so only "-0" can pass the range check.
std::uint32_t prefix_length(std::string_view text)
{
    cf_lex_cursor_t cursor(text);
    const bool negative = cursor.eat('-');
    if (!negative)
        cursor.eat('+');
    const std::string_view digits = cursor.take_digits();
    if (digits.empty() || !cursor.done())
        cf_throw_invalid_option_value();
    std::uint64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value >= prefix_modulus)
            cf_throw_invalid_option_value();
    }
    // Worked: "-0" gives (2^32 - 0) % 2^32 = 0, and both "+24" and "24" give 24.
    return static_cast<std::uint32_t>(negative ? (prefix_modulus - value) % prefix_modulus : value);
}

bool host_bits_are_zero(const cf_ip_address_t& address, std::uint32_t prefix)
{
    for (std::size_t i = 0; i < address.size(); ++i) {
        const std::uint32_t network_bits
            = prefix > 8 * i ? std::min<std::uint32_t>(prefix - 8 * i, 8) : 0;
        const std::uint8_t host_mask = static_cast<std::uint8_t>(0xff >> network_bits);
        if (address.bytes()[i] & host_mask)
            return false;
    }
    return true;
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::IPAddress& address)
{
    return {address.address()};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::IPAddress* address)
{
    const std::string& text = cf_lex_value_text(texts);
    // An empty text is stored as no address without being parsed.
    if (!text.empty() && !cf_ip_address_t::parse(text))
        cf_throw_invalid_option_value();
    address->set_address(text);
}

cf_lex_texts_t cf_to_lex(const ox::IPNetwork& network)
{
    return {network.address() + "/" + std::to_string(network.mask())};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::IPNetwork* network)
{
    // The record is cleared first and set only at the end, so a later throw leaves it empty rather
    // than holding a mix of old and new values.
    network->Clear();
    const std::string& text = cf_lex_value_text(texts);
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        cf_throw_invalid_option_value();
    const std::string address_text = text.substr(0, slash);
    const auto address = cf_ip_address_t::parse(address_text);
    if (!address)
        cf_throw_invalid_option_value();
    const std::uint32_t prefix = prefix_length(std::string_view(text).substr(slash + 1));
    // 8 * size is the family width in bits, for example 32 for a four-byte address.
    if (prefix > 8 * address->size() || !host_bits_are_zero(*address, prefix))
        cf_throw_invalid_option_value();
    network->set_address(address_text);
    network->set_mask(prefix);
}
