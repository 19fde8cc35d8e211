#include "vadodor/config/ini_scan.h"

#include <string>
#include <vector>

#include "vadodor/config/ini_comment.h"
#include "vadodor/config/ini_option.h"
#include "vadodor/config/ini_section.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool is_comment_start(char c) { return c == '\n' || c == '#' || c == ';'; }
bool is_option_name_byte(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_section_name_byte(char c) { return is_option_name_byte(c) || c == '.'; }

// The outcome of reading a value part as a list of quoted items.
struct quoted_reading_t
{
    bool complete = false;
    // Whether the reading consumed the line end that ended the plain reading.
    bool passed_plain_end = false;
    // Whether a quote character that could close an item came after that line end.
    bool closed_after_plain_end = false;
    const char* end = nullptr;  // one past the token, when complete
    std::vector<std::string> values;
};

// Scans one text token by token. Every read goes through a check against last_,
// so no token can run past the end of the text.
class scanner_t
{
public:
    scanner_t(const char* first, const char* last, cf_ini_slices_t& slices)
        : pos_(first), last_(last), slices_(slices)
    {
    }

    bool run()
    {
        while (pos_ != last_)
            if (!scan_token())
                return false;
        return true;
    }

private:
    const char* pos_;
    const char* last_;
    cf_ini_slices_t& slices_;

    const char* skip_blanks(const char* p) const
    {
        while (p != last_ && is_blank(*p))
            ++p;
        return p;
    }

    // One past the LF that ends the line holding p, or the end of the text.
    const char* past_line(const char* p) const
    {
        while (p != last_ && *p != '\n')
            ++p;
        return p == last_ ? p : p + 1;
    }

    bool scan_token()
    {
        const char c = *pos_;
        if (is_comment_start(c)) {
            scan_comment();
            return true;
        }
        const char* after_blanks = skip_blanks(pos_);
        if (after_blanks == last_)
            return false;
        if (*after_blanks == '[')
            return scan_header(after_blanks);
        if (is_letter(*after_blanks))
            return scan_option(after_blanks);
        return false;
    }

    void scan_comment()
    {
        const char* p = past_line(pos_);
        while (p != last_ && is_comment_start(*p))
            p = past_line(p);
        slices_.push_back(std::make_unique<cf_ini_comment_t>(pos_, p));
        pos_ = p;
    }

    // `bracket` is the "[" after the header's leading blanks.
    bool scan_header(const char* bracket)
    {
        const char* name_first = skip_blanks(bracket + 1);
        const char* name_last = name_first;
        while (name_last != last_ && is_section_name_byte(*name_last))
            ++name_last;
        if (name_last == name_first)
            return false;
        const char* p = skip_blanks(name_last);
        if (p == last_ || *p != ']')
            return false;
        p = skip_blanks(p + 1);
        if (p != last_ && *p == '\n')
            ++p;
        slices_.push_back(std::make_unique<cf_ini_section_t>(
            pos_, p, std::string(name_first, name_last)));
        pos_ = p;
        return true;
    }

    // `name_first` is the first letter of the option's name.
    bool scan_option(const char* name_first)
    {
        const char* name_last = name_first + 1;
        while (name_last != last_ && is_option_name_byte(*name_last))
            ++name_last;
        const char* p = skip_blanks(name_last);
        if (p == last_ || *p != '=')
            return false;
        const char* value = skip_blanks(p + 1);

        std::string plain;
        const char* plain_end = read_plain(value, plain);
        const char* token_end = plain_end == last_ ? last_ : plain_end + 1;
        std::vector<std::string> values{std::move(plain)};

        if (value != last_ && is_quote(*value)) {
            quoted_reading_t quoted = read_quoted(value, plain_end);
            if (quoted.complete) {
                token_end = quoted.end;
                values = std::move(quoted.values);
            } else if (quoted.passed_plain_end) {
                if (quoted.closed_after_plain_end)
                    return false;
                // Cut back to the plain reading; its line end starts the next token.
                token_end = plain_end;
            }
        }
        slices_.push_back(std::make_unique<cf_ini_option_t>(
            pos_, token_end, std::string(name_first, name_last), std::move(values)));
        pos_ = token_end;
        return true;
    }

    // The plain reading of a value starting at p: fills `value` and returns the
    // position of the LF that ends it (not part of the value), or the end of the
    // text. A backslash, blanks and a LF continue the value on the next line.
    const char* read_plain(const char* p, std::string& value) const
    {
        while (p != last_ && *p != '\n') {
            if (*p == '\\') {
                const char* after = skip_blanks(p + 1);
                if (after != last_ && *after == '\n') {
                    p = after + 1;
                    continue;
                }
            }
            value.push_back(*p++);
        }
        return p;
    }

    // The quoted reading of a value starting with a quote character at p;
    // `plain_end` is where the plain reading of the same value ended.
    quoted_reading_t read_quoted(const char* p, const char* plain_end) const
    {
        quoted_reading_t reading;
        auto consume_line_end = [&](const char* at) {
            if (at == plain_end)
                reading.passed_plain_end = true;
        };
        for (;;) {
            // p is at an opening quote.
            const char quote = *p++;
            std::string item;
            for (;;) {
                if (p == last_)
                    return reading;
                if (*p == quote) {
                    if (reading.passed_plain_end)
                        reading.closed_after_plain_end = true;
                    if (p + 1 != last_ && p[1] == quote) {
                        item.push_back(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                consume_line_end(p);
                item.push_back(*p++);
            }
            reading.values.push_back(std::move(item));

            p = skip_blanks(p);
            if (p == last_ || *p == '\n') {
                reading.complete = true;
                reading.end = p == last_ ? p : p + 1;
                return reading;
            }
            if (*p != ',') {
                // Once past the plain line end, any other byte ends the option
                // before it; before that, the plain reading wins.
                reading.complete = reading.passed_plain_end;
                reading.end = p;
                return reading;
            }
            p = skip_blanks(p + 1);
            if (p != last_ && *p == '\n') {
                consume_line_end(p);
                p = skip_blanks(p + 1);
            }
            if (p == last_ || !is_quote(*p))
                return reading;
        }
    }
};

} // namespace

bool cf_ini_scan(const char* first, const char* last, cf_ini_slices_t& slices)
{
    return scanner_t(first, last, slices).run();
}
