#include "common/lex_key.h"

#include <algorithm>

#include "common/ascii.h"

namespace {

// Walks a name with every '_' skipped and every letter folded.
class folded_cursor_t {
public:
    explicit folded_cursor_t(std::string_view text)
        : text_(text)
    {
        skip_underscores();
    }

    bool done() const { return pos_ == text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(cf_ascii_lower(text_[pos_])); }
    void next()
    {
        ++pos_;
        skip_underscores();
    }

private:
    void skip_underscores()
    {
        while (pos_ < text_.size() && text_[pos_] == '_')
            ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Negative, zero or positive as a orders before, with or after b.
int compare_folded(std::string_view a, std::string_view b)
{
    folded_cursor_t x(a), y(b);
    for (; !x.done() && !y.done(); x.next(), y.next()) {
        if (x.peek() != y.peek())
            return x.peek() < y.peek() ? -1 : 1;
    }
    return static_cast<int>(y.done()) - static_cast<int>(x.done());
}

} // namespace

bool cf_lex_key_eq(std::string_view a, std::string_view b)
{
    return compare_folded(a, b) == 0;
}

bool cf_lex_key_less(std::string_view a, std::string_view b)
{
    return compare_folded(a, b) < 0;
}

std::string cf_lex_key_normalize(std::string_view key)
{
    std::string result;
    result.reserve(key.size());
    for (char c : key) {
        if (c != '_')
            result += cf_ascii_lower(c);
    }
    return result;
}

std::string cf_lex_camel_case(std::string_view field_name)
{
    std::string result;
    result.reserve(field_name.size());
    bool raise_next = true;
    for (char c : field_name) {
        if (raise_next) {
            result += cf_ascii_upper(c);
            raise_next = false;
        } else if (c == '_') {
            raise_next = true;
        } else {
            result += c;
        }
    }
    return result;
}

bool cf_lex_is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), cf_ascii_is_word);
}
