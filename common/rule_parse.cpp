/*
 * Couples cf_rule_scan to cf_rule_parser_t, feeding every token in order; each text gets a fresh
 * parser, so no pending condition or last rule for a ", action" copy carries from one text to the
 * next.
 */
#include "common/rule_parse.h"

#include "common/rule_parser.h"
#include "common/rule_scan.h"

void cf_rule_parse(char const* begin, char const* end, ox::RuleSet& rules)
{
    cf_rule_parser_t parser(rules);
    cf_rule_scan(begin, end, [&parser](cf_rule_token_t token, const char* from, const char* to) {
        parser.feed(token, from, to);
    });
}

void cf_rule_parse(const std::string& text, ox::RuleSet& rules)
{
    cf_rule_parse(text.data(), text.data() + text.size(), rules);
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::RuleSet* rules)
{
    rules->Clear();
    for (const std::string& text : texts)
        cf_rule_parse(text, *rules);
}
