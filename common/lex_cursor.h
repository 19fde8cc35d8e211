#pragma once
// A read cursor over one option text for the hand-written value grammars: every
// step checks the end first, so no grammar can read past the text.

#include <cstddef>
#include <string_view>

class cf_lex_cursor_t {
public:
    explicit cf_lex_cursor_t(std::string_view text)
        : text_(text)
    {
    }

    bool done() const { return pos_ == text_.size(); }
    std::size_t position() const { return pos_; }
    // The text not yet consumed.
    std::string_view rest() const { return text_.substr(pos_); }
    // True when the next character is c (false at the end).
    bool at(char c) const { return !done() && text_[pos_] == c; }

    // Consumes c when it is next; returns whether it did.
    bool eat(char c);
    // Consumes word when the text continues with it, ASCII case ignored.
    bool eat_word(std::string_view word);
    // Consumes and returns the longest run of characters that satisfy is_member
    // (empty when the next character does not).
    template <typename Predicate> std::string_view take_while(Predicate is_member)
    {
        const std::size_t start = pos_;
        while (!done() && is_member(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // The run of ASCII digits at the cursor, possibly empty.
    std::string_view take_digits();
    // Skips white space: space, tab, LF, VT, FF and CR.
    void skip_blanks();
    // Consumes blanks, c and blanks; returns whether c was there.
    bool eat_token(char c);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};
