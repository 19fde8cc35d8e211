/*
 * Implements the "oc" error category: message texts by value, and the mapping of the option errors
 * onto a generic condition. All codes and conditions are bound to one shared category object.
 */
#include "ctl/error.h"

const char* oc_error_impl_t::name() const noexcept
{
    return "oc";
}

std::string oc_error_impl_t::message(int value) const
{
    // Indexed by the oc_errc_t value, so the order of these texts must match the enum.
    static const char* const texts[] = {
        "no error",
        "Incompatible commad line options",
        "Missed option value",
        "Missed option name",
        "Has already been cured",
        "Invalid path",
        "IPC timeout",
        "IPC message too big",
        "IPC connection unexpectedly closed",
        "IPC server returns error",
    };
    // A value outside 0 to 9, such as 10 or -1, gives "oc error 10" or "oc error -1".
    if (value >= 0 && value < static_cast<int>(std::size(texts)))
        return texts[value];
    return "oc error " + std::to_string(value);
}

boost::system::error_condition oc_error_impl_t::default_error_condition(int value) const noexcept
{
    if (value >= oc_incompatible_options && value <= oc_missed_option_name)
        return boost::system::errc::make_error_condition(boost::system::errc::invalid_argument);
    return {value, *this};
}

const boost::system::error_category& oc_error_category()
{
    // A single function-local instance, so every oc code and condition compares equal by category
    // identity.
    static const oc_error_impl_t category;
    return category;
}

boost::system::error_code oc_make_error_code(oc_errc_t value)
{
    return {value, oc_error_category()};
}

boost::system::error_condition oc_make_error_condition(oc_errc_t value)
{
    return {value, oc_error_category()};
}
