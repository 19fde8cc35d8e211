/*
 * Converts the SNMPv3 authentication and privacy records to and from option text through one pair
 * of templates. Each template is driven by a keyword table that pairs a record type with its text.
 * Writing looks up the record's type. Reading tries each keyword in table order and takes the
 * first one whose shape fits.
 */
#include "common/lex_snmp.h"

#include "common/ascii.h"
#include "common/lex_cursor.h"
#include "common/lex_quote.h"
#include "snmpd_config.pb.h"

namespace {

// The option text of each type of a credential record, NONE first.
template <typename Record> struct keyword_t {
    typename Record::Type type;
    const char* text;
};

constexpr keyword_t<ox::SNMPV3Auth> auth_keywords[] = {
    {ox::SNMPV3Auth::NONE, "None"},
    {ox::SNMPV3Auth::MD5, "MD5"},
    {ox::SNMPV3Auth::SHA, "SHA"},
};
constexpr keyword_t<ox::SNMPV3Privacy> privacy_keywords[] = {
    {ox::SNMPV3Privacy::NONE, "None"},
    {ox::SNMPV3Privacy::DES, "DES"},
    {ox::SNMPV3Privacy::AES128, "AES128"},
};

template <typename Record, std::size_t N>
cf_lex_texts_t credential_to_lex(const Record& record, const keyword_t<Record> (&keywords)[N])
{
    for (const auto& keyword : keywords) {
        if (keyword.type == record.type())
            return {keyword.type == Record::NONE ? keyword.text
                                                 : keyword.text + ("(" + record.phrase() + ")")};
    }
    // A type with no row in the table is written as the NONE keyword.
    return {keywords[0].text};
}

// Blanks, a keyword, and for every type but NONE blanks and "(phrase)"; blanks at the end.
template <typename Record, std::size_t N>
void credential_from_lex(
    const cf_lex_texts_t& texts, Record* record, const keyword_t<Record> (&keywords)[N])
{
    cf_lex_cursor_t cursor(cf_lex_value_text(texts));
    cursor.skip_blanks();
    std::string_view rest = cursor.rest();
    // Trailing whitespace is trimmed by hand. On all-blank text, find_last_not_of gives npos, and
    // npos + 1 wraps to 0, so the whole rest is removed.
    rest.remove_suffix(rest.size() - (rest.find_last_not_of(" \t\n\v\f\r") + 1));
    for (const auto& keyword : keywords) {
        cf_lex_cursor_t body(rest);
        if (!body.eat_word(keyword.text))
            continue;
        body.skip_blanks();
        const auto phrase = cf_lex_parenthesised(body.rest());
        // NONE accepts nothing after its blanks, while the other keywords need the parenthesised
        // phrase. A keyword that does not fit lets the loop try the next one.
        if (keyword.type == Record::NONE ? !body.done() : !phrase)
            continue;
        record->set_type(keyword.type);
        // The phrase is cleared for NONE, so a phrase from an earlier value is not kept.
        record->set_phrase(phrase ? std::string(*phrase) : std::string());
        return;
    }
    cf_throw_invalid_option_value();
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::SNMPV3Auth& auth)
{
    return credential_to_lex(auth, auth_keywords);
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::SNMPV3Auth* auth)
{
    credential_from_lex(texts, auth, auth_keywords);
}

cf_lex_texts_t cf_to_lex(const ox::SNMPV3Privacy& privacy)
{
    return credential_to_lex(privacy, privacy_keywords);
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::SNMPV3Privacy* privacy)
{
    credential_from_lex(texts, privacy, privacy_keywords);
}
