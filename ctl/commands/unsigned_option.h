#pragma once
// An unsigned number option read strictly: decimal digits only, from `least`
// to the type's maximum. The option library's own reading of an unsigned
// type takes "-1" for the type's maximum; this one refuses it.

#include <charconv>
#include <ostream>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

template <typename Number, Number least = 0> struct oc_unsigned_t {
    Number value = 0;
};

template <typename Number, Number least>
std::ostream& operator<<(std::ostream& out, const oc_unsigned_t<Number, least>& number)
{
    return out << +number.value;
}

// Any other word is the option library's invalid_option_value.
template <typename Number, Number least>
void validate(boost::any& result, const std::vector<std::string>& words, oc_unsigned_t<Number, least>*, int)
{
    namespace po = boost::program_options;
    po::validators::check_first_occurrence(result);
    const std::string& word = po::validators::get_single_string(words);
    Number value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    // No sign is taken for an unsigned type, nor white space.
    if (error != std::errc() || stop != end || value < least)
        throw po::invalid_option_value(word);
    result = oc_unsigned_t<Number, least>{value};
}
