/*
 * Converts the output and input divert records to and from option text. Each reader takes the last
 * text and tries the keyword forms in turn through eat_opening, take_field and eat_closing. Only
 * once a form's shape has matched does it set the type and convert the numbers with divert_number,
 * so a number out of range throws after the type is set. Because take_field skips blanks after
 * each name, the readers accept the spaced fields of the outgoing writer and the unspaced fields
 * of the incoming one.
 */
#include "common/lex_divert.h"

#include <charconv>
#include <limits>
#include <optional>

#include "common/ascii.h"
#include "common/lex_cursor.h"
#include "divert.pb.h"

namespace {

constexpr std::uint64_t max_port = 65535;
constexpr std::uint64_t max_mark = std::numeric_limits<std::uint32_t>::max();

// A character of a number in one of the C forms.
bool is_c_number_char(char c)
{
    // Hex letters and 'x' are admitted so that a field's run covers any C form; divert_number then
    // rejects whatever does not fit the base.
    return cf_ascii_is_digit(c) || (cf_ascii_lower(c) >= 'a' && cf_ascii_lower(c) <= 'f') || c == 'x' || c == 'X';
}

// A number read by the C rule ("0x" and hexadecimal digits, "0" and octal
// digits, else decimal digits) from min to max; EC_INVALID_OPTION_VALUE for
// an empty text, a digit foreign to the base, or a value out of range.
std::uint32_t divert_number(std::string_view text, std::uint64_t min, std::uint64_t max)
{
    int base = 10;
    // A lone "0" stays decimal. Worked: "0x1F" becomes base 16 over "1F", giving 31; "010" becomes
    // base 8 over "10", giving 8; "0x" leaves an empty text, which throws.
    if (text.size() > 1 && text[0] == '0') {
        const bool hex = text[1] == 'x' || text[1] == 'X';
        base = hex ? 16 : 8;
        text.remove_prefix(hex ? 2 : 1);
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars sees no prefix, so a digit above the base stops it early. For example, "019"
    // parses "19" in base 8, stops at the 9 and fails the stop != end test.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
        cf_throw_invalid_option_value();
    return static_cast<std::uint32_t>(value);
}

// A form's opening: the keyword, blanks, "(" and blanks.
bool eat_opening(cf_lex_cursor_t& cursor, std::string_view keyword)
{
    if (!cursor.eat_word(keyword))
        return false;
    cursor.skip_blanks();
    if (!cursor.eat('('))
        return false;
    cursor.skip_blanks();
    return true;
}

// "name:", blanks, a non-empty run of is_member characters and blanks; the
// run, or nothing when the field is not there.
template <typename Predicate>
std::optional<std::string_view> take_field(
    cf_lex_cursor_t& cursor, std::string_view name, Predicate is_member)
{
    if (!cursor.eat_word(name))
        return std::nullopt;
    cursor.skip_blanks();
    const std::string_view value = cursor.take_while(is_member);
    if (value.empty())
        return std::nullopt;
    cursor.skip_blanks();
    return value;
}

bool eat_closing(cf_lex_cursor_t& cursor)
{
    // The ')' must be the last character; trailing blanks are not skipped.
    return cursor.eat(')') && cursor.done();
}

bool is_port_list_char(char c)
{
    return is_c_number_char(c) || c == ',';
}

// "keyword (interface: word protected: ports)"; false when the text has another form.
bool read_auto_form(std::string_view text, std::string_view keyword, ox::InputDivert* divert)
{
    cf_lex_cursor_t cursor(text);
    if (!eat_opening(cursor, keyword))
        return false;
    const auto interface = take_field(cursor, "interface:", cf_ascii_is_word);
    const auto ports
        = interface ? take_field(cursor, "protected:", is_port_list_char) : std::nullopt;
    if (!ports || !eat_closing(cursor))
        return false;
    // The interface is set and ports are appended before each port is checked, so a bad port
    // throws with the record partly changed. Ports are added to any the record already holds.
    divert->set_interface(std::string(*interface));
    // Worked: "80,443" adds 80, then 443. "80,,443" or a trailing comma yields an empty item,
    // which divert_number rejects.
    for (std::string_view rest = *ports;;) {
        const std::size_t comma = rest.find(',');
        divert->add_protected_ports(divert_number(rest.substr(0, comma), 1, max_port));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return true;
}

std::string port_list(const ox::InputDivert& divert)
{
    std::string list;
    for (std::uint32_t port : divert.protected_ports())
        list += (list.empty() ? "" : ",") + std::to_string(port);
    return list;
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::OutputDivert& divert)
{
    switch (divert.type()) {
    case ox::OutputDivert::MANUAL:
        return {"Manual (port: " + std::to_string(divert.port()) + ")"};
    case ox::OutputDivert::AUTO:
        return {"Auto"};
    case ox::OutputDivert::OFF:
        // OFF, and any value outside the switch, falls through to "Off".
        break;
    }
    return {"Off"};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::OutputDivert* divert)
{
    const std::string& text = cf_lex_value_text(texts);
    cf_lex_cursor_t cursor(text);
    if (eat_opening(cursor, "manual")) {
        const auto port = take_field(cursor, "port:", is_c_number_char);
        if (!port || !eat_closing(cursor))
            cf_throw_invalid_option_value();
        divert->set_type(ox::OutputDivert::MANUAL);
        divert->set_port(divert_number(*port, 1, max_port));
    } else if (cf_ascii_iequals(text, "auto")) {
        divert->set_type(ox::OutputDivert::AUTO);
    } else if (cf_ascii_iequals(text, "off")) {
        divert->set_type(ox::OutputDivert::OFF);
    } else {
        cf_throw_invalid_option_value();
    }
}

cf_lex_texts_t cf_to_lex(const ox::InputDivert& divert)
{
    switch (divert.type()) {
    case ox::InputDivert::MANUAL:
        return {"Manual (port:" + std::to_string(divert.port())
            + " mark:" + std::to_string(divert.mark()) + ")"};
    case ox::InputDivert::AUTO:
        return {std::string(divert.transparency() ? "Auto" : "Proxy")
            + " (interface: " + divert.interface() + " protected: " + port_list(divert) + ")"};
    case ox::InputDivert::OFF:
        break;
    }
    return {"Off"};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::InputDivert* divert)
{
    const std::string& text = cf_lex_value_text(texts);
    cf_lex_cursor_t cursor(text);
    if (eat_opening(cursor, "manual")) {
        const auto port = take_field(cursor, "port:", is_c_number_char);
        // mark: is read only after port:, so the order of the two fields is fixed.
        const auto mark = port ? take_field(cursor, "mark:", is_c_number_char) : std::nullopt;
        if (!mark || !eat_closing(cursor))
            cf_throw_invalid_option_value();
        divert->set_type(ox::InputDivert::MANUAL);
        divert->set_port(divert_number(*port, 1, max_port));
        divert->set_mark(divert_number(*mark, 0, max_mark));
    } else if (read_auto_form(text, "auto", divert)) {
        divert->set_type(ox::InputDivert::AUTO);
        divert->set_transparency(true);
    } else if (read_auto_form(text, "proxy", divert)) {
        divert->set_type(ox::InputDivert::AUTO);
        divert->set_transparency(false);
    } else if (cf_ascii_iequals(text, "off")) {
        divert->set_type(ox::InputDivert::OFF);
    } else {
        cf_throw_invalid_option_value();
    }
}
