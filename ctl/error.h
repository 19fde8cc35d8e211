#pragma once
// The tool's own error category "oc": option errors and a quarantine state.

#include <string>

#include <boost/system/error_code.hpp>

enum oc_errc_t : int {
    oc_no_error = 0,
    oc_incompatible_options = 1,
    oc_missed_option_value = 2,
    oc_missed_option_name = 3,
    oc_already_cured = 4,
    oc_invalid_path = 5,
    oc_ipc_timeout = 6,
    oc_ipc_message_too_big = 7,
    oc_ipc_connection_closed = 8,
    oc_ipc_server_error = 9,
};

class oc_error_impl_t : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    // The value's text; "oc error <n>" for a number that is no value.
    std::string message(int value) const override;
    // The option errors (1 to 3) are generic EINVAL, so they end the tool with 60.
    boost::system::error_condition default_error_condition(int value) const noexcept override;
};

// The process-wide "oc" category.
const boost::system::error_category& oc_error_category();

boost::system::error_code oc_make_error_code(oc_errc_t value);
boost::system::error_condition oc_make_error_condition(oc_errc_t value);
