#pragma once
// The token machine of the rule language: a deterministic state machine over
// the scanner's tokens that appends rules to a rule set as it reads them.
// Only the rule-set reader includes this header.

#include <string>

#include "common/rule_scan.h"
#include "rules.pb.h"

class cf_rule_parser_t {
public:
    // Appends to rules, which must outlive the parser.
    explicit cf_rule_parser_t(ox::RuleSet& rules);

    // Takes the scanner's next token. A value token is converted when the token
    // after it arrives. Throws system_error EC_INVALID_OPTION_VALUE with
    // `syntax error: "<token>"` for a token out of place, with no context for a
    // text that ends inside a rule, and the converters' errors for bad values.
    void feed(cf_rule_token_t token, const char* begin, const char* end);

    // One way of writing a condition (defined with the machine's tables).
    struct condition_syntax_t;

private:
    enum class state_t;
    enum class action_t;
    struct transition_t;

    transition_t resolve(state_t at, cf_rule_token_t token) const;
    transition_t rule_start(cf_rule_token_t token) const;
    transition_t condition_start(cf_rule_token_t token) const;
    transition_t action_start(cf_rule_token_t token) const;
    transition_t list_item(cf_rule_token_t token) const;
    transition_t operand(state_t at, cf_rule_token_t token) const;
    transition_t after_action(cf_rule_token_t token) const;
    void perform(action_t action, cf_rule_token_t token);
    void take_value(state_t at);
    void finish();

    std::string value() const;
    ox::RuleCondition& add_condition();
    void close_list();
    void close_file();
    void close_lookup();
    void close_score();
    void close_dnsxl();
    void add_list_item();
    void set_dnsxl_address();
    ox::RuleAction& begin_action();
    void end_action();
    void commit_simple_action(cf_rule_token_t token);

    ox::RuleSet& rules_;
    ox::Rule* rule_ = nullptr;
    ox::Rule* last_rule_ = nullptr;
    bool copy_last_rule_ = false;
    bool negate_ = false;
    cf_rule_token_t keyword_ = RT_END;
    const condition_syntax_t* syntax_ = nullptr;
    state_t state_;
    const char* previous_begin_ = nullptr;
    const char* previous_end_ = nullptr;

    ox::StringList strings_;
    ox::ProtocolList protocols_;
    ox::UrlCategoryList url_categories_;
    ox::VirusTypeList threats_;
    ox::IPNetworkList networks_;
    ox::IPAddressList addresses_;
    ox::DNSxLList dnsxl_entries_;
    bool dnsxl_mask_ = false;
    ox::StringPairList pairs_;
    ox::StringPair pair_;
    ox::RuleActionChangeHeader header_;
    std::string header_value_;
    std::string file_path_;
    cf_rule_token_t templates_dir_ = RT_END;
};
