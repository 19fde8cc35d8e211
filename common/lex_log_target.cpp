/*
 * Converts a log target to and from option text. The reader tries the syslog and stderr keyword
 * forms through match_target, then "auto", and takes any other text as a file path. The record is
 * not cleared, so fields the chosen form does not set keep their old values.
 */
#include "common/lex_log_target.h"

#include <optional>

#include "common/ascii.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "common/lex_cursor.h"
#include "common/log.h"
#include "log.pb.h"

namespace {

// keyword[":" word] in any case for the keyword; nothing when text has
// another form, else the word (empty when absent).
std::optional<std::string_view> match_target(std::string_view text, std::string_view keyword)
{
    cf_lex_cursor_t cursor(text);
    if (!cursor.eat_word(keyword))
        return std::nullopt;
    if (cursor.done())
        return std::string_view();
    // Worked: "syslog" gives the empty word and "Syslog:Local0" gives "Local0". Both "syslog:" and
    // "syslogd" give nothing and fall through to the file-path branch.
    const std::string_view word
        = cursor.eat(':') ? cursor.take_while(cf_ascii_is_word) : std::string_view();
    if (word.empty() || !cursor.done())
        return std::nullopt;
    return word;
}

void set_facility(std::string_view word, ox::Log* log)
{
    if (word.empty())
        return;
    if (const auto* found = cf_enum_find_lex(*ox::Log::LogFacility_descriptor(), word))
        log->set_facility(static_cast<ox::Log::LogFacility>(found->number()));
    else if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, "Bad syslog facility value: '" + std::string(word) + "'");
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::Log& log)
{
    switch (log.type()) {
    case ox::Log::SYSLOG:
        return {"Syslog:" + cf_enum_lex(log.facility())};
    case ox::Log::FILE:
        return {log.path()};
    case ox::Log::STDERR:
        return {log.show_timestamp() ? "Stderr:ShowTimestamp" : "Stderr"};
    case ox::Log::AUTO:
        return {"Auto"};
    }
    return {};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::Log* log)
{
    const std::string& text = cf_lex_value_text(texts);
    if (const auto facility = match_target(text, "syslog")) {
        log->set_type(ox::Log::SYSLOG);
        set_facility(*facility, log);
        // An unknown or empty facility sets none, so Daemon is used only when the record held no
        // facility before.
        if (!log->has_facility())
            log->set_facility(ox::Log::DAEMON);
    } else if (const auto flag = match_target(text, "stderr")) {
        log->set_type(ox::Log::STDERR);
        // Any other word after "Stderr:" turns the timestamp off.
        log->set_show_timestamp(cf_ascii_iequals(*flag, "showtimestamp"));
    } else if (cf_ascii_iequals(text, "auto")) {
        log->set_type(ox::Log::AUTO);
    } else {
        // The type is set before the path check, so a relative path throws with the type already
        // FILE.
        log->set_type(ox::Log::FILE);
        if (text.empty() || text.front() != '/')
            throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH), "Log");
        log->set_path(text);
    }
}
