/*
 * Declares the library's three error enumerations and hooks each one into boost::system. A value
 * of any of them then converts implicitly to a boost::system::error_code in its own category.
 * error_t holds the library's own failures, with 0 meaning no error. The other two enumerations
 * mirror the numeric reason codes of the SSH wire protocol, so a received code casts straight to
 * its enumerator. The category accessors let a caller build a code from a raw integer, as the
 * known-hosts trust policy does with a disconnect reason.
 */
#pragma once

#include <boost/system/error_code.hpp>

namespace ox::ssh {

// The library's own failures, in the "SSH" category.
enum class error_t {
    no_error = 0,
    protocol_error = 1,
    mac_error = 2,
    no_common_kex_algorithm = 3,
    no_common_hostkey_algorithm = 4,
    no_common_encryption_algorithm = 5,
    no_common_mac_algorithm = 6,
    no_common_compression_algorithm = 7,
    service_not_available = 8,
    hostkey_signature_mismatch = 9,
    unsupported_private_key_type = 10,
    encrypted_private_key = 11,
    invalid_rsa_private_key = 12,
    invalid_dsa_private_key = 13,
    empty_certificate_chain = 14,
    invalid_x509_certificate = 15,
    no_rsa_public_key = 16,
    rsa_key_pair_mismatch = 17,
    no_public_key = 18,
    canceled = 19,
};

// The reason codes of SSH_MSG_DISCONNECT (RFC 4253 section 11.1), in the
// "Disconnect" category.
enum class disconnect_reason_t {
    host_not_allowed_to_connect = 1,
    protocol_error = 2,
    key_exchange_failed = 3,
    reserved = 4,
    mac_error = 5,
    compression_error = 6,
    service_not_available = 7,
    protocol_version_not_supported = 8,
    host_key_not_verifiable = 9,
    connection_lost = 10,
    by_application = 11,
    too_many_connections = 12,
    auth_cancelled_by_user = 13,
    no_more_auth_methods_available = 14,
    illegal_user_name = 15,
};

// The reason codes of SSH_MSG_CHANNEL_OPEN_FAILURE (RFC 4254 section 5.1), in
// the "Open channel" category.
enum class open_channel_failure_t {
    administratively_prohibited = 1,
    connect_failed = 2,
    unknown_channel_type = 3,
    resource_shortage = 4,
};

const boost::system::error_category& ssh_category() noexcept;
const boost::system::error_category& disconnect_category() noexcept;
const boost::system::error_category& open_channel_failure_category() noexcept;

boost::system::error_code make_error_code(error_t e) noexcept;
boost::system::error_code make_error_code(disconnect_reason_t e) noexcept;
boost::system::error_code make_error_code(open_channel_failure_t e) noexcept;

} // namespace ox::ssh

namespace boost::system {
// These specialisations make boost::system find the matching make_error_code overload by
// argument-dependent lookup when an enumerator is converted.
template <> struct is_error_code_enum<ox::ssh::error_t> : std::true_type {};
template <> struct is_error_code_enum<ox::ssh::disconnect_reason_t> : std::true_type {};
template <> struct is_error_code_enum<ox::ssh::open_channel_failure_t> : std::true_type {};
} // namespace boost::system
