/*
 * Converts between the protobuf enumeration `ox::ErrorCode`, Boost error codes, C++ exceptions and
 * `ox::Error` records. A custom Boost category carries enumeration values inside `error_code`.
 * `cf_proto_code` maps any error code back onto the enumeration. Exceptions are classified by
 * their dynamic type to recover a code and a readable text. The `cf_set_error` overloads combine
 * the two to fill a record. `cf_what` also shortens Boost's function-name prefixes in exception
 * texts.
 */
#include "common/error.h"

#include <cctype>
#include <new>
#include <string_view>

#include "common/enum_lex.h"

namespace ox {

const char* cf_proto_error_impl_t::name() const noexcept
{
    return "ox.Error";
}

std::string cf_proto_error_impl_t::message(int value) const
{
    // A number that names an enumerator gives its lexed text; any other number, for example 9999,
    // gives "ox.Error 9999".
    if (const auto* found = ox::ErrorCode_descriptor()->FindValueByNumber(value))
        return cf_enum_lex(*found);
    return "ox.Error " + std::to_string(value);
}

} // namespace ox

// The message comes from `cf_error_text`, which uses the record's `what` when set. The code falls
// back to EC_OK when the record has none.
cf_proto_exception_t::cf_proto_exception_t(const ox::Error& error)
    : std::runtime_error(cf_error_text(error))
    , code_(error.has_code() ? error.code() : ox::EC_OK)
{
}

const boost::system::error_category& cf_proto_error_category()
{
    // A function-local static gives one instance for the process, so every code made here carries
    // the same category object that the comparison in `cf_proto_code` checks against.
    static const ox::cf_proto_error_impl_t category;
    return category;
}

boost::system::error_code cf_make_error_code(ox::ErrorCode code)
{
    return {static_cast<int>(code), cf_proto_error_category()};
}

boost::system::error_condition cf_make_error_condition(ox::ErrorCode code)
{
    return {static_cast<int>(code), cf_proto_error_category()};
}

ox::ErrorCode cf_proto_code(const boost::system::error_code& code)
{
    using boost::system::errc::errc_t;
    namespace errc = boost::system::errc;
    // A number of this category that names no enumerator matches none of the generic conditions
    // below, so it ends as EC_UNEXPECTED_ERROR.
    if (code.category() == cf_proto_error_category() && ox::ErrorCode_IsValid(code.value()))
        return static_cast<ox::ErrorCode>(code.value());
    // These are compared as conditions, so a system-category errno such as EACCES matches the
    // generic `permission_denied`. Two different conditions both give EC_PERMISSION_DENIED.
    static constexpr std::pair<errc_t, ox::ErrorCode> mapping[] = {
        {errc::success, ox::EC_OK},
        {errc::permission_denied, ox::EC_PERMISSION_DENIED},
        {errc::operation_not_permitted, ox::EC_PERMISSION_DENIED},
        {errc::no_such_file_or_directory, ox::EC_NO_SUCH_ENTRY},
        {errc::not_a_directory, ox::EC_NOT_A_DIRECTORY},
        {errc::read_only_file_system, ox::EC_READ_ONLY_FS},
        {errc::invalid_argument, ox::EC_INVALID_ARGUMENT},
        {errc::file_exists, ox::EC_FILE_EXISTS},
        {errc::address_in_use, ox::EC_NAME_ALREADY_IN_USE},
        {errc::cross_device_link, ox::EC_CROSS_DEVICE_LINK},
    };
    // The first match wins. A zero system or generic code matches `success` and gives EC_OK.
    for (const auto& [condition, result] : mapping)
        if (code == errc::make_error_condition(condition))
            return result;
    return ox::EC_UNEXPECTED_ERROR;
}

boost::system::error_code cf_error_code_of(const std::exception* error)
{
    // A null pointer counts as a failure here, unlike an empty `exception_ptr` below, which counts
    // as success.
    if (error == nullptr)
        return cf_make_error_code(ox::EC_UNEXPECTED_ERROR);
    // Both own exception types derive from `std::runtime_error`, not `system_error`, so each type
    // reaches exactly one of these branches.
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(error))
        return system->code();
    if (const auto* proto = dynamic_cast<const cf_proto_exception_t*>(error))
        return cf_make_error_code(proto->code());
    if (const auto* own = dynamic_cast<const cf_exception_t*>(error))
        return own->code();
    // The test is a `dynamic_cast`, so types derived from `std::bad_alloc` also give EC_NO_MEMORY.
    if (dynamic_cast<const std::bad_alloc*>(error))
        return cf_make_error_code(ox::EC_NO_MEMORY);
    return cf_make_error_code(ox::EC_UNEXPECTED_ERROR);
}

boost::system::error_code cf_error_code_of(const std::exception_ptr& error)
{
    if (!error)
        return cf_make_error_code(ox::EC_OK);
    try {
        // The exception is rethrown so that the catch clauses can classify it by type. Anything
        // that is not one of these types, including a thrown bare `ox::ErrorCode`, ends as
        // EC_UNEXPECTED_ERROR.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return cf_make_error_code(ox::EC_NO_MEMORY);
    } catch (const boost::system::system_error& e) {
        return e.code();
    } catch (const cf_exception_t& e) {
        return e.code();
    } catch (const cf_proto_exception_t& e) {
        return cf_make_error_code(e.code());
    } catch (...) {
        return cf_make_error_code(ox::EC_UNEXPECTED_ERROR);
    }
}

ox::ErrorCode cf_proto_code_of(const std::exception* error)
{
    // The code is found first and then mapped. For example, a `cf_exception_t` holding
    // system-category ENOENT matches `no_such_file_or_directory` and gives EC_NO_SUCH_ENTRY.
    return cf_proto_code(cf_error_code_of(error));
}

ox::ErrorCode cf_proto_code_of(const std::exception_ptr& error)
{
    return cf_proto_code(cf_error_code_of(error));
}

std::exception_ptr cf_make_exception_ptr(const boost::system::error_code& code)
{
    // A success code gives an empty pointer, so callers can test the pointer alone.
    if (!code)
        return {};
    return std::make_exception_ptr(boost::system::system_error(code));
}

std::exception_ptr cf_make_exception_ptr(const ox::Error& error)
{
    // An unset code or EC_OK gives no exception, even when the record has a text.
    if (!error.has_code() || error.code() == ox::EC_OK)
        return {};
    return std::make_exception_ptr(cf_proto_exception_t(error));
}

std::string cf_error_text(ox::ErrorCode code)
{
    return cf_enum_lex(code);
}

std::string cf_error_text(const ox::Error& error)
{
    // The test is `has_what`, not emptiness, so a `what` that is set but empty yields empty text.
    return error.has_what() ? error.what() : cf_error_text(error.code());
}

namespace {

bool is_word(char c)
{
    // The cast to `unsigned char` keeps `isalnum` defined for bytes above 0x7F.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Length of the leading "boost::" followed by every "<word>::" group, 0 if the
// text does not start with "boost::".
std::size_t boost_prefix_length(std::string_view text)
{
    constexpr std::string_view boost = "boost::";
    if (!text.starts_with(boost))
        return 0;
    // Trace for "boost::filesystem::status: x": `end` starts at 7, "filesystem" is followed by
    // "::" so `end` becomes 19, and "status" is followed by ": " so 19 is returned, leaving
    // "status: x".
    std::size_t end = boost.size();
    for (;;) {
        std::size_t word = end;
        while (word < text.size() && is_word(text[word]))
            ++word;
        // An empty word, as in "boost::::", or a word without "::" after it ends the prefix before
        // that word.
        if (word == end || text.substr(word, 2) != "::")
            return end;
        end = word + 2;
    }
}

} // namespace

const char* cf_what(const std::exception& error)
{
    const char* text = error.what();
    const std::string_view view(text);
    if (const auto prefix = boost_prefix_length(view)) {
        constexpr std::string_view iterator = "boost::filesystem::directory_iterator::";
        constexpr std::string_view construct = "construct:";
        const auto rest = view.substr(prefix);
        // Example: "boost::filesystem::directory_iterator::construct: No such file" becomes
        // "opendir: No such file".
        if (view.substr(0, prefix) == iterator && rest.starts_with(construct)) {
            // The text must outlive this call, so it is held per thread. The next rewrite on the
            // same thread overwrites it.
            thread_local std::string rewritten;
            rewritten = "opendir:";
            rewritten += rest.substr(construct.size());
            return rewritten.c_str();
        }
        // The result points into the exception's own text, so it stays valid as long as the
        // exception does.
        return text + prefix;
    }
    // The test is an exact `typeid`, so types derived from `std::bad_alloc` keep their own
    // `what()`.
    if (typeid(error) == typeid(std::bad_alloc))
        return "Not enough memory";
    return text;
}

std::string cf_exception_text(const std::exception_ptr& error)
{
    if (!error)
        return cf_error_text(ox::EC_OK);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return cf_what(e);
    } catch (ox::ErrorCode code) {
        return "ErrorCode: " + cf_error_text(code);
    } catch (...) {
        return "Unexpected exception";
    }
}

void cf_set_error(ox::Error& record, const boost::system::error_code& code)
{
    // The code is mapped to the enumeration, but the text keeps the original category's message,
    // such as an errno description.
    record.set_code(cf_proto_code(code));
    record.set_what(code.message());
}

void cf_set_error(ox::Error& record, const std::exception& error)
{
    // The pointer overload of `cf_proto_code_of` is used, so a null pointer cannot reach it here.
    // `cf_what` strips any Boost prefix.
    record.set_code(cf_proto_code_of(&error));
    record.set_what(cf_what(error));
}

void cf_set_error(ox::Error& record, const std::exception_ptr& error)
{
    record.set_code(cf_proto_code_of(error));
    record.set_what(cf_exception_text(error));
}
