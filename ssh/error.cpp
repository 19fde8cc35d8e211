/*
 * Defines the library's three Boost.System error categories, for SSH errors, disconnect reasons
 * and channel open failures. Each category is a single static instance, and the make_error_code
 * overloads pair an enum value with its category. Messages come from switch tables of fixed texts.
 * Unknown values fall back to their decimal form, so every code still prints. Only the SSH
 * category changes the default condition, mapping its canceled value to the generic
 * operation_canceled.
 */
#include "ssh/error.h"

#include <string>

namespace ox::ssh {
namespace {

// Values outside a table still get a message: the value in decimal, signed.
std::string decimal(int value)
{
    return std::to_string(value);
}

std::string ssh_message(int value)
{
    switch (value) {
    case 0: return "No error";
    case 1: return "Protocol error";
    case 2: return "MAC error";
    case 3: return "No common key exchange algorithm";
    case 4: return "No common host key algorithm";
    case 5: return "No common encryption algorithm";
    case 6: return "No common MAC algorithm";
    case 7: return "No common compression algorithm";
    case 8: return "Requested service is not available";
    case 9: return "Host key signature mismatch";
    case 10: return "Non-supported private key type";
    case 11: return "Encrypted private key is not supported";
    case 12: return "Invalid RSA private key";
    case 13: return "Invalid DSA private key";
    case 14: return "Empty certificate chain";
    case 15: return "Invalid X.509 certificate";
    case 16: return "No RSA public key";
    case 17: return "RSA key pair mismatch";
    case 18: return "No public key available";
    case 19: return "Canceled";
    // An unlisted value such as 42 prints as "SSH error 42".
    default: return "SSH error " + decimal(value);
    }
}

std::string disconnect_text(int value)
{
    // Values 2 and 4 have no entry, so with the category prefix they read "Disconnected: 2" and
    // "Disconnected: 4".
    switch (value) {
    case 1: return "host not allowed to connect";
    case 3: return "key exchange failed";
    case 5: return "MAC error";
    case 6: return "compression error";
    case 7: return "service not available";
    case 8: return "protocol version not supported";
    case 9: return "host key not verifiable";
    case 10: return "connection lost";
    case 11: return "disconnected by application";
    case 12: return "too many connections";
    case 13: return "canceled by user";
    case 14: return "no more auth methods available";
    case 15: return "illegal user name";
    default: return decimal(value);
    }
}

std::string open_channel_text(int value)
{
    // With the category prefix, value 2 reads "Open channel failed: connect failed".
    switch (value) {
    case 0: return "no error";
    case 1: return "administratively prohibited";
    case 2: return "connect failed";
    case 3: return "unknown channel type";
    case 4: return "resource shortage";
    default: return decimal(value);
    }
}

class error_category_t : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "SSH"; }
    std::string message(int value) const override { return ssh_message(value); }

    // A cancelled SSH operation compares equal to a cancelled Asio operation.
    boost::system::error_condition default_error_condition(int value) const noexcept override
    {
        if (value == static_cast<int>(error_t::canceled))
            return boost::system::errc::make_error_condition(boost::system::errc::operation_canceled);
        // Every other value keeps a condition in this category, so it matches only the same value
        // from this category.
        return {value, *this};
    }
};

class disconnect_category_t : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "Disconnect"; }
    // The disconnect and open-failure categories keep the default condition mapping, so they match
    // only their own codes.
    std::string message(int value) const override { return "Disconnected: " + disconnect_text(value); }
};

class open_channel_failure_category_t : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "Open channel"; }
    std::string message(int value) const override { return "Open channel failed: " + open_channel_text(value); }
};

// Categories compare by identity, so each accessor must always return the same instance. That is
// why there are namespace-level singletons rather than temporaries.
const error_category_t ssh_category_instance;
const disconnect_category_t disconnect_category_instance;
const open_channel_failure_category_t open_channel_failure_category_instance;

} // namespace

const boost::system::error_category& ssh_category() noexcept
{
    return ssh_category_instance;
}

const boost::system::error_category& disconnect_category() noexcept
{
    return disconnect_category_instance;
}

const boost::system::error_category& open_channel_failure_category() noexcept
{
    return open_channel_failure_category_instance;
}

boost::system::error_code make_error_code(error_t e) noexcept
{
    // The enum's number is kept unchanged, so message() looks it up in the tables above.
    return {static_cast<int>(e), ssh_category()};
}

boost::system::error_code make_error_code(disconnect_reason_t e) noexcept
{
    return {static_cast<int>(e), disconnect_category()};
}

boost::system::error_code make_error_code(open_channel_failure_t e) noexcept
{
    return {static_cast<int>(e), open_channel_failure_category()};
}

} // namespace ox::ssh
