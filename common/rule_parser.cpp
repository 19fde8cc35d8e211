/*
 * Turns the scanner's token stream into RuleSet rules with a state machine: feed asks resolve
 * where the token leads, converts the value token left pending from the step before, runs the
 * transition's action and moves on. Condition items gather in pending buffers (strings_,
 * protocols_, dnsxl_entries_, pairs_ and the like) that are swapped into a new RuleCondition when
 * a list, file, lookup, score or DNS list closes; add_condition creates the rule on demand and
 * applies a pending negation. Actions go through begin_action and end_action, which make the
 * current rule, or a copy of last_rule_ after a comma, the last rule and clear every buffer. The
 * syntaxes table ties keywords and operators to RuleCondition field numbers reached by protobuf
 * reflection. A value is converted only once the next token is known to fit, so finish must close
 * a value left at the end.
 */
#include "common/rule_parser.h"

#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/rule_ip_item.h"
#include "common/lex_convert.h"
#include "common/rule_items.h"

// Where the machine stands. A state named after a value token (a string, a
// word, a number or an IP) is left by the token after it, which converts the
// value first; the states named *_DONE, *_W and so on hold no value.
enum class cf_rule_parser_t::state_t {
    // START takes one space into LEAD, which must then begin a group; LEAD itself accepts no
    // second space.
    START, LEAD,
    KEYWORD, KEYWORD_W, NOT, ALL, ALL_W,
    PAIR_OPEN, PAIR_PROC, PAIR_COMMA, PAIR_SECOND, PAIR_CLOSE, PAIR_NOT,
    OPERATOR, OPERATOR_W, NAME,
    FILE, FILE_OPEN, FILE_PATH, FILE_PATH_DONE,
    LIST_OPEN, LIST_VALUE, ITEM_DONE, LIST_COMMA,
    PAIR_ITEM_OPEN, PAIR_FIRST, PAIR_FIRST_DONE, PAIR_ITEM_COMMA, PAIR_SECOND_VALUE, PAIR_SECOND_DONE,
    DNSXL, DNSXL_OPEN, DNSXL_ZONE, DNSXL_ZONE_DONE, DNSXL_COLON, DNSXL_MASK, DNSXL_MASK_W,
    DNSXL_ADDRESS, DNSXL_ENTRY_DONE, DNSXL_COMMA,
    SCORE_OPERATOR, SCORE_OPERATOR_W, SCORE,
    CONDITION_DONE, CONDITION_COMMA, RULE_COLON,
    ACTION_DONE, SEPARATOR, GROUP_COMMA, DESCRIPTION_ALLOWED, DESCRIPTION_ALLOWED_W, DESCRIPTION,
    BLOCK, BLOCK_W, BLOCK_AS, BLOCK_AS_W, REPACK_AS, REPACK_AS_W,
    SET, SET_W, SET_UNWRAP, SET_UNWRAP_EQUAL, SET_DIR, SET_DIR_EQUAL, SET_DIR_VALUE,
    ADD_HEADER, ADD_HEADER_OPEN, ADD_HEADER_NAME, ADD_HEADER_NAME_DONE, ADD_HEADER_COMMA,
    ADD_HEADER_VALUE, ADD_HEADER_VALUE_DONE,
    CHANGE_HEADER, CHANGE_HEADER_OPEN, CHANGE_HEADER_NAME, CHANGE_HEADER_NAME_DONE,
    CHANGE_HEADER_PART, CHANGE_HEADER_LITERAL, CHANGE_HEADER_PART_DONE,
    FAILED,
};

// What a transition does with its token, after the value before it is taken.
enum class cf_rule_parser_t::action_t {
    NONE, BEGIN_CONDITION, PAIR_KIND, NEGATE, OPERATOR, ENUM_CONDITION, KEYWORD_ITEM,
    CLOSE_LIST, CLOSE_FILE, ADD_PAIR, DNSXL_MASK, CLOSE_DNSXL,
    GROUP_COPY, SIMPLE_ACTION, BLOCK_ACTION, REPACK_AS_MATCH, SET_UNWRAP, TEMPLATES_DIR,
    ADD_HEADER, ORIGINAL_VALUE, CHANGE_HEADER,
};

// A FAILED target means the token does not fit here; most transitions only move, keeping the NONE
// action.
struct cf_rule_parser_t::transition_t {
    state_t to;
    action_t action = action_t::NONE;
};

namespace {

// The item kind decides which tokens list_item accepts and which pending buffer close_list swaps
// in; NONE rows (scores, directions, diverts) never open a list.
enum class items_t { NONE, PROTOCOLS, URL_CATEGORIES, THREATS, STRINGS, ADDRESSES, PAIRS };

} // namespace

// One way to write a condition: its keyword (the second member for the pair
// conditions), the token after it, and the condition members it fills.
struct cf_rule_parser_t::condition_syntax_t {
    cf_rule_token_t keyword;
    // Pair rows are reached only through the parenthesised form and are looked up with pair set,
    // so RT_SNI_HOST and RT_URL each have a plain and a pair syntax.
    bool pair;
    cf_rule_token_t operator_token;
    items_t items;
    // RuleCondition field numbers used through reflection; 0 means the condition has no such form,
    // and operand tests these fields as booleans. For the score rows list_field is the float field
    // close_score sets.
    int list_field;
    int lookup_field;
    int dnsxl_field;
    // Whether operand accepts the file form after a space.
    bool file;
};

namespace {

// Named so table rows read as PAIR / !PAIR and LIST_FILE / !LIST_FILE rather than bare booleans.
constexpr bool PAIR = true;
constexpr bool LIST_FILE = true;

// clang-format off
const auto syntaxes = std::to_array<cf_rule_parser_t::condition_syntax_t>({
    {RT_PROTOCOL,         !PAIR, RT_IN,       items_t::PROTOCOLS,      2,  0,  0,  LIST_FILE},
    {RT_SNI_HOST,         !PAIR, RT_IN,       items_t::STRINGS,        3,  4,  0,  LIST_FILE},
    {RT_SNI_CATEGORY,     !PAIR, RT_IN,       items_t::URL_CATEGORIES, 5,  6,  0,  LIST_FILE},
    {RT_URL_HOST,         !PAIR, RT_IN,       items_t::STRINGS,        7,  8,  41, LIST_FILE},
    {RT_URL_CATEGORY,     !PAIR, RT_IN,       items_t::URL_CATEGORIES, 9,  10, 0,  LIST_FILE},
    {RT_THREAT_CATEGORY,  !PAIR, RT_IN,       items_t::THREATS,        11, 12, 0,  LIST_FILE},
    {RT_USER,             !PAIR, RT_IN,       items_t::STRINGS,        13, 14, 0,  LIST_FILE},
    {RT_SRC_IP,           !PAIR, RT_IN,       items_t::ADDRESSES,      15, 16, 40, LIST_FILE},
    {RT_TOTAL_SPAM_SCORE, !PAIR, RT_GT,       items_t::NONE,           17, 0,  0,  !LIST_FILE},
    {RT_TOTAL_SPAM_SCORE, !PAIR, RT_LT,       items_t::NONE,           18, 0,  0,  !LIST_FILE},
    {RT_PROC,             !PAIR, RT_IN,       items_t::STRINGS,        19, 20, 0,  LIST_FILE},
    {RT_DIRECTION,        !PAIR, RT_REQUEST,  items_t::NONE,           21, 0,  0,  !LIST_FILE},
    {RT_DIRECTION,        !PAIR, RT_RESPONSE, items_t::NONE,           21, 0,  0,  !LIST_FILE},
    {RT_DIVERT,           !PAIR, RT_INPUT,    items_t::NONE,           22, 0,  0,  !LIST_FILE},
    {RT_DIVERT,           !PAIR, RT_OUTPUT,   items_t::NONE,           22, 0,  0,  !LIST_FILE},
    {RT_CONTENT_TYPE,     !PAIR, RT_IN,       items_t::STRINGS,        23, 24, 0,  LIST_FILE},
    {RT_SMTP_MAIL_FROM,   !PAIR, RT_MATCH,    items_t::STRINGS,        25, 0,  0,  LIST_FILE},
    {RT_SMTP_RCPT_TO,     !PAIR, RT_MATCH,    items_t::STRINGS,        26, 0,  0,  LIST_FILE},
    {RT_SMTP_RCPT_TO,     !PAIR, RT_ALL,      items_t::STRINGS,        27, 0,  0,  LIST_FILE},
    {RT_URL,              !PAIR, RT_MATCH,    items_t::STRINGS,        28, 29, 0,  LIST_FILE},
    {RT_HEADER,           !PAIR, RT_MATCH,    items_t::STRINGS,        30, 0,  0,  LIST_FILE},
    {RT_BODY,             !PAIR, RT_MATCH,    items_t::STRINGS,        31, 0,  0,  LIST_FILE},
    {RT_BODY_PART_HEADER, !PAIR, RT_MATCH,    items_t::STRINGS,        32, 0,  0,  LIST_FILE},
    {RT_ATTACHMENT_NAME,  !PAIR, RT_MATCH,    items_t::STRINGS,        33, 0,  0,  LIST_FILE},
    {RT_DST_ADDRESS,      PAIR,  RT_MATCH,    items_t::PAIRS,          34, 35, 0,  !LIST_FILE},
    {RT_SNI_HOST,         PAIR,  RT_MATCH,    items_t::PAIRS,          36, 37, 0,  !LIST_FILE},
    {RT_URL,              PAIR,  RT_MATCH,    items_t::PAIRS,          38, 39, 0,  !LIST_FILE},
});
// clang-format on

// The syntax of keyword followed by operator_token (RT_END: any operator).
const cf_rule_parser_t::condition_syntax_t* find_syntax(
    cf_rule_token_t keyword, bool pair, cf_rule_token_t operator_token = RT_END)
{
    // The first row in table order wins; with RT_END any operator matches, so the keyword's first
    // row answers. RT_END never reaches resolve because feed handles it first, so it cannot clash
    // with a real operator. Example: RT_SMTP_RCPT_TO with RT_ALL gives the row with list_field 27,
    // with RT_MATCH the row with 26.
    for (const auto& syntax : syntaxes)
        if (syntax.keyword == keyword && syntax.pair == pair
            && (operator_token == RT_END || syntax.operator_token == operator_token))
            return &syntax;
    // condition_start and PAIR_COMMA treat a null result as "this token is not such a keyword".
    return nullptr;
}

const google::protobuf::FieldDescriptor& condition_field(int number)
{
    // The result is dereferenced, so every nonzero number in the table must be a field of
    // RuleCondition.
    return *ox::RuleCondition::descriptor()->FindFieldByNumber(number);
}

google::protobuf::Message& select_member(ox::RuleCondition& condition, int number)
{
    // MutableMessage creates the sub-message and marks it present, so an empty list or a file
    // condition still has its member set.
    return *condition.GetReflection()->MutableMessage(&condition, &condition_field(number));
}

// A DNS list address: dotted IPv4 only, first octet most significant.
std::uint32_t dnsxl_address(const std::string& text)
{
    in_addr address {};
    // For AF_INET inet_pton accepts only the four-part dotted decimal form; anything else is
    // EINVAL.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        throw boost::system::system_error(EINVAL, boost::system::system_category());
    return ntohl(address.s_addr);
}

} // namespace

// Rules are appended to the referenced set, which the parser does not clear; every other member
// starts empty.
cf_rule_parser_t::cf_rule_parser_t(ox::RuleSet& rules)
    : rules_(rules)
    , state_(state_t::START)
{
}

void cf_rule_parser_t::feed(cf_rule_token_t token, const char* begin, const char* end)
{
    // The end token is never resolved; finish decides whether the text may stop here.
    if (token == RT_END)
        return finish();
    const state_t at = state_;
    // Resolving first means a token that does not fit throws with the state and every buffer
    // untouched.
    const transition_t next = resolve(at, token);
    if (next.to == state_t::FAILED)
        cf_rule_throw_syntax_error(begin, end);
    // A conversion or action that throws leaves the machine in FAILED, where resolve refuses every
    // later token and finish refuses the end.
    state_ = state_t::FAILED;
    // Converts the value token the machine stood on, using previous_begin_/previous_end_, which
    // still point at that token.
    take_value(at);
    perform(next.action, token);
    state_ = next.to;
    // Kept for the next take_value, which converts this token if the target is a value state.
    previous_begin_ = begin;
    previous_end_ = end;
}

void cf_rule_parser_t::finish()
{
    // Only states between rules, or right after a finished action, may end the text.
    switch (state_) {
    // These two value states still hold an unconverted string; the description or templates
    // directory is applied before ending.
    case state_t::DESCRIPTION:
    case state_t::SET_DIR_VALUE:
        take_value(state_);
        [[fallthrough]];
    case state_t::START:
    case state_t::ACTION_DONE:
    case state_t::SEPARATOR:
    case state_t::DESCRIPTION_ALLOWED:
    case state_t::DESCRIPTION_ALLOWED_W:
        // Back to START, so a further feed would begin a new group.
        state_ = state_t::START;
        return;
    default:
        // Any other state is inside a rule: invalid option value, without the syntax-error
        // context.
        cf_throw_invalid_option_value();
    }
}

// The transitions. A value state moves as the state after its value does.
cf_rule_parser_t::transition_t cf_rule_parser_t::resolve(state_t at, cf_rule_token_t token) const
{
    using enum state_t;
    const transition_t none {FAILED};
    // A space keeps the state given as self (often the current one); any other token takes the
    // other transition.
    auto space_or = [token](state_t self, transition_t other) {
        return token == RT_SPACE ? transition_t {self} : other;
    };
    // Only the expected token leads on; any other fails.
    auto on = [token, none](cf_rule_token_t expected, transition_t then) {
        return token == expected ? then : none;
    };
    switch (at) {
    case START:
        return space_or(LEAD, rule_start(token));
    case LEAD:
        return rule_start(token);
    case KEYWORD:
        return on(RT_SPACE, {KEYWORD_W});
    case KEYWORD_W:
        // Each "not" toggles negate_ and needs a space after it, so "not not" cancels out.
        if (token == RT_NOT)
            return {NOT, action_t::NEGATE};
        // The operator picks the row: in and match open an operand, all needs a following match,
        // gt and lt a number, and the direction and divert words complete an enum condition at
        // once.
        if (const condition_syntax_t* syntax = find_syntax(keyword_, false, token)) {
            switch (syntax->operator_token) {
            case RT_IN:
            case RT_MATCH: return {OPERATOR, action_t::OPERATOR};
            // syntax_ is chosen here at "all", so the row with list_field 27 stays when match
            // follows.
            case RT_ALL: return {ALL, action_t::OPERATOR};
            case RT_GT:
            case RT_LT: return {SCORE_OPERATOR, action_t::OPERATOR};
            default: return {CONDITION_DONE, action_t::ENUM_CONDITION};
            }
        }
        return none;
    case NOT:
        return on(RT_SPACE, {KEYWORD_W});
    case ALL:
        return on(RT_SPACE, {ALL_W});
    case ALL_W:
        // No action, so the row picked at "all" is not replaced by the match row.
        return on(RT_MATCH, {OPERATOR});
    case PAIR_OPEN:
        // The pair form is "( RT_PROC , second keyword )", optionally "not", then match, with
        // spaces allowed between its parts.
        return space_or(PAIR_OPEN, on(RT_PROC, {PAIR_PROC}));
    case PAIR_PROC:
        return space_or(PAIR_PROC, on(RT_COMMA, {PAIR_COMMA}));
    case PAIR_COMMA:
        // Only a keyword with a pair row fits; PAIR_KIND sets syntax_ from it.
        if (find_syntax(token, true))
            return {PAIR_SECOND, action_t::PAIR_KIND};
        return space_or(PAIR_COMMA, none);
    case PAIR_SECOND:
        return space_or(PAIR_SECOND, on(RT_RPAREN, {PAIR_CLOSE}));
    case PAIR_CLOSE:
        // "not" may follow ")" directly, but needs a space after it before match.
        if (token == RT_NOT)
            return {PAIR_NOT, action_t::NEGATE};
        return space_or(PAIR_CLOSE, on(RT_MATCH, {OPERATOR}));
    case PAIR_NOT:
        return on(RT_SPACE, {PAIR_CLOSE});
    case OPERATOR:
    case OPERATOR_W:
        return operand(at, token);
    case NAME:
    case SCORE:
        // NAME and SCORE are complete once the next token fits what follows a condition.
        return resolve(CONDITION_DONE, token);
    case FILE:
        return space_or(FILE, on(RT_LPAREN, {FILE_OPEN}));
    case FILE_OPEN:
        return space_or(FILE_OPEN, on(RT_STRING, {FILE_PATH}));
    case FILE_PATH:
        return resolve(FILE_PATH_DONE, token);
    case FILE_PATH_DONE:
        // The path was stored by take_value(FILE_PATH) when this token arrived.
        return space_or(FILE_PATH_DONE, on(RT_RPAREN, {CONDITION_DONE, action_t::CLOSE_FILE}));
    case LIST_OPEN:
        // "()" closes an empty list, which still sets the condition's member.
        if (token == RT_RPAREN)
            return {CONDITION_DONE, action_t::CLOSE_LIST};
        return space_or(LIST_OPEN, list_item(token));
    case LIST_VALUE:
        return resolve(ITEM_DONE, token);
    case ITEM_DONE:
        if (token == RT_RPAREN)
            return {CONDITION_DONE, action_t::CLOSE_LIST};
        return space_or(ITEM_DONE, on(RT_COMMA, {LIST_COMMA}));
    case LIST_COMMA:
        return space_or(LIST_COMMA, list_item(token));
    case PAIR_ITEM_OPEN:
        return space_or(PAIR_ITEM_OPEN, on(RT_STRING, {PAIR_FIRST}));
    case PAIR_FIRST:
        return resolve(PAIR_FIRST_DONE, token);
    case PAIR_FIRST_DONE:
        return space_or(PAIR_FIRST_DONE, on(RT_COMMA, {PAIR_ITEM_COMMA}));
    case PAIR_ITEM_COMMA:
        return space_or(PAIR_ITEM_COMMA, on(RT_STRING, {PAIR_SECOND_VALUE}));
    case PAIR_SECOND_VALUE:
        return resolve(PAIR_SECOND_DONE, token);
    case PAIR_SECOND_DONE:
        // ADD_PAIR swaps the finished pair into a new item of pairs_, after which the pair list
        // goes on like any other.
        return space_or(PAIR_SECOND_DONE, on(RT_RBRACE, {ITEM_DONE, action_t::ADD_PAIR}));
    case DNSXL:
        // The parenthesis must follow the DNS list keyword directly, with no space.
        return on(RT_LPAREN, {DNSXL_OPEN});
    case DNSXL_OPEN:
        // An empty DNS list closes into a present but empty member.
        if (token == RT_RPAREN)
            return {CONDITION_DONE, action_t::CLOSE_DNSXL};
        return space_or(DNSXL_OPEN, on(RT_STRING, {DNSXL_ZONE}));
    case DNSXL_ZONE:
        return resolve(DNSXL_ZONE_DONE, token);
    // A zone without a colon keeps the mask 0 and value 0 set when it was taken.
    case DNSXL_ZONE_DONE:
        if (token == RT_COLON)
            return {DNSXL_COLON};
        if (token == RT_SPACE)
            return {DNSXL_ZONE_DONE};
        return resolve(DNSXL_ENTRY_DONE, token);
    case DNSXL_COLON:
        // The mask word sets dnsxl_mask_ and needs exactly one space before the address.
        if (token == RT_MASK)
            return {DNSXL_MASK, action_t::DNSXL_MASK};
        return space_or(DNSXL_COLON, on(RT_IP, {DNSXL_ADDRESS}));
    case DNSXL_MASK:
        return on(RT_SPACE, {DNSXL_MASK_W});
    case DNSXL_MASK_W:
        return on(RT_IP, {DNSXL_ADDRESS});
    case DNSXL_ADDRESS:
        return resolve(DNSXL_ENTRY_DONE, token);
    case DNSXL_ENTRY_DONE:
        if (token == RT_RPAREN)
            return {CONDITION_DONE, action_t::CLOSE_DNSXL};
        return space_or(DNSXL_ENTRY_DONE, on(RT_COMMA, {DNSXL_COMMA}));
    case DNSXL_COMMA:
        return space_or(DNSXL_COMMA, on(RT_STRING, {DNSXL_ZONE}));
    case SCORE_OPERATOR:
        return on(RT_SPACE, {SCORE_OPERATOR_W});
    case SCORE_OPERATOR_W:
        // One space, then a number; no other spacing fits.
        return on(RT_NUMBER, {SCORE});
    case CONDITION_DONE:
        // A colon ends the conditions; a comma starts another condition of the same rule.
        if (token == RT_COLON)
            return {RULE_COLON};
        return space_or(CONDITION_DONE, on(RT_COMMA, {CONDITION_COMMA}));
    case CONDITION_COMMA:
        return space_or(CONDITION_COMMA, condition_start(token));
    case RULE_COLON:
        return space_or(RULE_COLON, action_start(token));
    case ACTION_DONE:
    case DESCRIPTION:
    case SET_DIR_VALUE:
        // DESCRIPTION and SET_DIR_VALUE have finished their action when the next token is taken,
        // so they move like ACTION_DONE.
        return space_or(ACTION_DONE, after_action(token));
    case SEPARATOR:
        // Repeated semicolons and spaces between groups are accepted.
        if (token == RT_SEMICOLON)
            return {SEPARATOR};
        return space_or(SEPARATOR, rule_start(token));
    case GROUP_COMMA:
        // The target is the one action_start gives, but GROUP_COPY marks the action for a copy of
        // the last rule.
        if (transition_t next = action_start(token); next.to != FAILED)
            return {next.to, action_t::GROUP_COPY};
        return space_or(GROUP_COMMA, none);
    case DESCRIPTION_ALLOWED:
        // After reject, tempfail or repack a space may lead to a description; otherwise the text
        // goes on as after any action.
        return space_or(DESCRIPTION_ALLOWED_W, after_action(token));
    case DESCRIPTION_ALLOWED_W:
        if (token == RT_STRING)
            return {DESCRIPTION};
        // last_rule_ was set when the repack action was performed, so it is non-null here; "as" is
        // offered only when that rule's action holds repack.
        if (token == RT_AS && last_rule_->action().has_repack())
            return {REPACK_AS};
        return after_action(token);
    case BLOCK:
        return on(RT_SPACE, {BLOCK_W});
    case BLOCK_W:
        return on(RT_AS, {BLOCK_AS});
    case BLOCK_AS:
        return on(RT_SPACE, {BLOCK_AS_W});
    case BLOCK_AS_W:
        if (token == RT_MATCH_VAR || token == RT_BLACKLIST)
            return {ACTION_DONE, action_t::BLOCK_ACTION};
        return none;
    case REPACK_AS:
        return on(RT_SPACE, {REPACK_AS_W});
    case REPACK_AS_W:
        return on(RT_MATCH_VAR, {ACTION_DONE, action_t::REPACK_AS_MATCH});
    case SET:
        return on(RT_SPACE, {SET_W});
    case SET_W:
        // The directory word is saved in templates_dir_ so that take_value(SET_DIR_VALUE) knows
        // which field to set.
        if (token == RT_HTTP_TEMPLATES_DIR || token == RT_MAIL_TEMPLATES_DIR)
            return {SET_DIR, action_t::TEMPLATES_DIR};
        return on(RT_UNWRAP_SSL, {SET_UNWRAP});
    case SET_UNWRAP:
        return space_or(SET_UNWRAP, on(RT_EQUAL, {SET_UNWRAP_EQUAL}));
    case SET_UNWRAP_EQUAL:
        // Both words finish the action; SET_UNWRAP stores whether the token was RT_TRUE.
        if (token == RT_TRUE || token == RT_FALSE)
            return {ACTION_DONE, action_t::SET_UNWRAP};
        return space_or(SET_UNWRAP_EQUAL, none);
    case SET_DIR:
        return space_or(SET_DIR, on(RT_EQUAL, {SET_DIR_EQUAL}));
    case SET_DIR_EQUAL:
        return space_or(SET_DIR_EQUAL, on(RT_STRING, {SET_DIR_VALUE}));
    case ADD_HEADER:
        return space_or(ADD_HEADER, on(RT_LPAREN, {ADD_HEADER_OPEN}));
    case ADD_HEADER_OPEN:
        return space_or(ADD_HEADER_OPEN, on(RT_STRING, {ADD_HEADER_NAME}));
    case ADD_HEADER_NAME:
        return resolve(ADD_HEADER_NAME_DONE, token);
    case ADD_HEADER_NAME_DONE:
        return space_or(ADD_HEADER_NAME_DONE, on(RT_COMMA, {ADD_HEADER_COMMA}));
    case ADD_HEADER_COMMA:
        return space_or(ADD_HEADER_COMMA, on(RT_STRING, {ADD_HEADER_VALUE}));
    case ADD_HEADER_VALUE:
        return resolve(ADD_HEADER_VALUE_DONE, token);
    case ADD_HEADER_VALUE_DONE:
        // The name and value were taken into header_ and header_value_ as the comma and ")"
        // arrived.
        return space_or(ADD_HEADER_VALUE_DONE, on(RT_RPAREN, {ACTION_DONE, action_t::ADD_HEADER}));
    case CHANGE_HEADER:
        return space_or(CHANGE_HEADER, on(RT_LPAREN, {CHANGE_HEADER_OPEN}));
    case CHANGE_HEADER_OPEN:
        return space_or(CHANGE_HEADER_OPEN, on(RT_STRING, {CHANGE_HEADER_NAME}));
    case CHANGE_HEADER_NAME:
        return resolve(CHANGE_HEADER_NAME_DONE, token);
    case CHANGE_HEADER_NAME_DONE:
        return space_or(CHANGE_HEADER_NAME_DONE, on(RT_COMMA, {CHANGE_HEADER_PART}));
    case CHANGE_HEADER_PART:
        // The original-value marker is a part of its own, with no string to convert.
        if (token == RT_VALUE_VAR)
            return {CHANGE_HEADER_PART_DONE, action_t::ORIGINAL_VALUE};
        return space_or(CHANGE_HEADER_PART, on(RT_STRING, {CHANGE_HEADER_LITERAL}));
    case CHANGE_HEADER_LITERAL:
        return resolve(CHANGE_HEADER_PART_DONE, token);
    case CHANGE_HEADER_PART_DONE:
        // "+" joins another part, so "a" + original + "b" gives three value components in order.
        if (token == RT_PLUS)
            return {CHANGE_HEADER_PART};
        return space_or(
            CHANGE_HEADER_PART_DONE, on(RT_RPAREN, {ACTION_DONE, action_t::CHANGE_HEADER}));
    case FAILED:
        return none;
    }
    return none;
}

// A group begins with a condition, a colon or an action.
cf_rule_parser_t::transition_t cf_rule_parser_t::rule_start(cf_rule_token_t token) const
{
    // A colon with no condition in front gives a rule with an empty condition list.
    if (token == RT_COLON)
        return {state_t::RULE_COLON};
    if (transition_t next = condition_start(token); next.to != state_t::FAILED)
        return next;
    return action_start(token);
}

cf_rule_parser_t::transition_t cf_rule_parser_t::condition_start(cf_rule_token_t token) const
{
    if (token == RT_LPAREN)
        return {state_t::PAIR_OPEN};
    // Any keyword with a plain row starts a condition; BEGIN_CONDITION remembers it for the
    // operator lookup.
    if (find_syntax(token, false))
        return {state_t::KEYWORD, action_t::BEGIN_CONDITION};
    return {state_t::FAILED};
}

cf_rule_parser_t::transition_t cf_rule_parser_t::action_start(cf_rule_token_t token) const
{
    switch (token) {
    case RT_REJECT:
    case RT_TEMPFAIL:
    // These three may carry a description or "as", so they pass through DESCRIPTION_ALLOWED.
    case RT_REPACK: return {state_t::DESCRIPTION_ALLOWED, action_t::SIMPLE_ACTION};
    case RT_DISCARD:
    case RT_PASS:
    case RT_ASK: return {state_t::ACTION_DONE, action_t::SIMPLE_ACTION};
    case RT_BLOCK: return {state_t::BLOCK};
    case RT_SET: return {state_t::SET};
    case RT_ADD_HEADER: return {state_t::ADD_HEADER};
    case RT_CHANGE_HEADER: return {state_t::CHANGE_HEADER};
    default: return {state_t::FAILED};
    }
}

// After an action: separators, a further action on a copy, or the next group.
cf_rule_parser_t::transition_t cf_rule_parser_t::after_action(cf_rule_token_t token) const
{
    if (token == RT_SEMICOLON)
        return {state_t::SEPARATOR};
    if (token == RT_COMMA)
        return {state_t::GROUP_COMMA};
    return rule_start(token);
}

cf_rule_parser_t::transition_t cf_rule_parser_t::list_item(cf_rule_token_t token) const
{
    // A keyword token is accepted only in a list of its own family; the item needs no conversion,
    // so it goes straight to ITEM_DONE.
    const bool keyword_item = (syntax_->items == items_t::PROTOCOLS && cf_rule_protocol(token))
        || (syntax_->items == items_t::URL_CATEGORIES && cf_rule_url_category(token))
        || (syntax_->items == items_t::THREATS && cf_rule_threat_type(token));
    if (keyword_item)
        return {state_t::ITEM_DONE, action_t::KEYWORD_ITEM};
    // Strings and IPs are value tokens, converted by add_list_item when the next token fits.
    if ((syntax_->items == items_t::STRINGS && token == RT_STRING)
        || (syntax_->items == items_t::ADDRESSES && token == RT_IP))
        return {state_t::LIST_VALUE};
    if (syntax_->items == items_t::PAIRS && token == RT_LBRACE)
        return {state_t::PAIR_ITEM_OPEN};
    return {state_t::FAILED};
}

// After "in" or "match": a list, and after white space also a list file, a
// lookup name or a DNS list. The pair conditions take a name without blank.
cf_rule_parser_t::transition_t cf_rule_parser_t::operand(state_t at, cf_rule_token_t token) const
{
    // spaced is true when a space came between the operator and the operand.
    const bool spaced = at == state_t::OPERATOR_W;
    if (token == RT_LPAREN)
        return {state_t::LIST_OPEN};
    if (token == RT_SPACE && !spaced)
        return {state_t::OPERATOR_W};
    // A lookup name needs a row with a lookup field; plain conditions need the space first, pair
    // conditions may omit it.
    if ((token == RT_STRING || token == RT_WORD) && syntax_->lookup_field
        && (spaced || syntax_->pair))
        return {state_t::NAME};
    if (spaced && token == RT_FILE && syntax_->file)
        return {state_t::FILE};
    if (spaced && token == RT_DNSXL && syntax_->dnsxl_field)
        return {state_t::DNSXL};
    return {state_t::FAILED};
}

std::string cf_rule_parser_t::value() const
{
    // Reads the previous token, the pending value, through cf_rule_token_value.
    return cf_rule_token_value(previous_begin_, previous_end_);
}

// Converts the value token that the machine stood on, now that the token
// after it is known to fit.
void cf_rule_parser_t::take_value(state_t at)
{
    switch (at) {
    // The lookup condition is created only now, when the token after the name has fitted.
    case state_t::NAME: return close_lookup();
    case state_t::FILE_PATH: file_path_ = value(); return;
    case state_t::LIST_VALUE: return add_list_item();
    case state_t::PAIR_FIRST: pair_.set_first(value()); return;
    case state_t::PAIR_SECOND_VALUE: pair_.set_second(value()); return;
    case state_t::DNSXL_ZONE: {
        // Each zone creates its entry at once; set_dnsxl_address fills the last entry when an
        // address follows.
        ox::DNSxL& entry = *dnsxl_entries_.add_item();
        entry.set_zone(value());
        entry.set_mask(0);
        entry.set_value(0);
        return;
    }
    case state_t::DNSXL_ADDRESS: return set_dnsxl_address();
    case state_t::SCORE: return close_score();
    case state_t::DESCRIPTION:
        // An empty description leaves the action unchanged; otherwise it goes to whichever of
        // reject and tempfail the last rule holds, else to repack.
        if (std::string description = value(); !description.empty()) {
            ox::RuleAction& action = *last_rule_->mutable_action();
            if (action.has_reject())
                action.mutable_reject()->set_description(description);
            else if (action.has_tempfail())
                action.mutable_tempfail()->set_description(description);
            else
                action.mutable_repack()->set_description(description);
        }
        return;
    case state_t::SET_DIR_VALUE: {
        // The set action is built here, not in perform, because its value is known only once the
        // next token arrives or finish runs.
        ox::RuleAction& action = begin_action();
        if (templates_dir_ == RT_HTTP_TEMPLATES_DIR)
            action.set_set_http_templates_dir(value());
        else
            action.set_set_mail_templates_dir(value());
        return end_action();
    }
    case state_t::ADD_HEADER_NAME:
    case state_t::CHANGE_HEADER_NAME: header_.set_name(value()); return;
    case state_t::ADD_HEADER_VALUE: header_value_ = value(); return;
    case state_t::CHANGE_HEADER_LITERAL: header_.add_value_components()->set_literal(value()); return;
    default: return;
    }
}

void cf_rule_parser_t::perform(action_t action, cf_rule_token_t token)
{
    switch (action) {
    case action_t::NONE: return;
    // Only the keyword is kept; the row is chosen once the operator is known.
    case action_t::BEGIN_CONDITION: keyword_ = token; return;
    case action_t::PAIR_KIND: syntax_ = find_syntax(token, true); return;
    case action_t::NEGATE: negate_ = !negate_; return;
    // Replaces the row from the first lookup with the one matching this operator.
    case action_t::OPERATOR: syntax_ = find_syntax(keyword_, false, token); return;
    case action_t::ENUM_CONDITION: {
        ox::RuleCondition& condition = add_condition();
        // Only direction and divert rows end in an enum, so any keyword other than direction is
        // divert.
        if (keyword_ == RT_DIRECTION)
            condition.set_direction(token == RT_REQUEST ? ox::D_REQUEST : ox::D_RESPONSE);
        else
            condition.set_divert(token == RT_INPUT ? ox::D_INPUT : ox::D_OUTPUT);
        return;
    }
    case action_t::KEYWORD_ITEM:
        // The families are tried in order, a zero result meaning the token is not in that family.
        if (int protocol = cf_rule_protocol(token))
            protocols_.add_item(static_cast<ox::Protocol>(protocol));
        else if (int category = cf_rule_url_category(token))
            url_categories_.add_item(static_cast<ox::UrlCategory>(category));
        else
            threats_.add_item(static_cast<ox::VirusType>(cf_rule_threat_type(token)));
        return;
    case action_t::CLOSE_LIST: return close_list();
    case action_t::CLOSE_FILE: return close_file();
    // Swapping moves the finished pair into the new item and leaves pair_ holding that item's
    // empty contents for the next pair.
    case action_t::ADD_PAIR: pairs_.add_item()->Swap(&pair_); return;
    case action_t::DNSXL_MASK: dnsxl_mask_ = true; return;
    case action_t::CLOSE_DNSXL: return close_dnsxl();
    case action_t::GROUP_COPY:
        copy_last_rule_ = true;
        // The copy flag is read by begin_action; block, set and the header actions have no action
        // of their own here, so the flag waits until their action is built.
        return perform(action_start(token).action, token);
    case action_t::SIMPLE_ACTION: return commit_simple_action(token);
    case action_t::BLOCK_ACTION:
        if (token == RT_MATCH_VAR)
            begin_action().mutable_block_as_match();
        else
            begin_action().mutable_block_as_blacklist();
        return end_action();
    // The rule was already finished by commit_simple_action, so "as match" is added to last_rule_
    // directly.
    case action_t::REPACK_AS_MATCH: last_rule_->mutable_action()->mutable_repack_as_match(); return;
    case action_t::SET_UNWRAP:
        begin_action().set_set_unwrap_ssl(token == RT_TRUE);
        return end_action();
    case action_t::TEMPLATES_DIR: templates_dir_ = token; return;
    case action_t::ADD_HEADER: {
        // The name comes from header_, the same buffer the change-header form fills.
        ox::RuleActionAddHeader& header = *begin_action().mutable_add_header();
        header.set_name(header_.name());
        header.set_value(header_value_);
        return end_action();
    }
    case action_t::ORIGINAL_VALUE: header_.add_value_components()->mutable_original_value(); return;
    case action_t::CHANGE_HEADER:
        // Swapping hands over name and value components; end_action clears what header_ received
        // in return.
        begin_action().mutable_change_header()->Swap(&header_);
        return end_action();
    }
}

ox::RuleCondition& cf_rule_parser_t::add_condition()
{
    // The first condition of a group creates its rule; later conditions join it until an action
    // ends it.
    if (!rule_)
        rule_ = rules_.add_rule();
    ox::RuleCondition& condition = *rule_->add_condition();
    // A pending negation goes to this condition and is reset, so it never reaches the next one.
    if (negate_)
        condition.set_negative(true);
    negate_ = false;
    return condition;
}

// Moves the pending items of the condition's type into its list member.
void cf_rule_parser_t::close_list()
{
    // The member of a new condition is empty, so each swap both fills it and leaves the pending
    // buffer empty for the next list.
    google::protobuf::Message& member = select_member(add_condition(), syntax_->list_field);
    switch (syntax_->items) {
    case items_t::PROTOCOLS: dynamic_cast<ox::ProtocolList&>(member).Swap(&protocols_); return;
    case items_t::URL_CATEGORIES:
        dynamic_cast<ox::UrlCategoryList&>(member).Swap(&url_categories_);
        return;
    case items_t::THREATS: dynamic_cast<ox::VirusTypeList&>(member).Swap(&threats_); return;
    case items_t::STRINGS:
        // When the list member is a PathList the strings move into its path field; otherwise the
        // member is a StringList.
        if (auto* paths = dynamic_cast<ox::PathList*>(&member))
            paths->mutable_path()->Swap(strings_.mutable_item());
        else
            dynamic_cast<ox::StringList&>(member).Swap(&strings_);
        return;
    case items_t::ADDRESSES: {
        auto& list = dynamic_cast<ox::IPList&>(member);
        // Networks and single addresses are kept apart, as add_list_item sorted them.
        list.mutable_net_list()->Swap(&networks_);
        list.mutable_addr_list()->Swap(&addresses_);
        return;
    }
    case items_t::PAIRS: dynamic_cast<ox::StringPairList&>(member).Swap(&pairs_); return;
    case items_t::NONE: return;
    }
}

// The list member is selected empty; the list file fills it later.
void cf_rule_parser_t::close_file()
{
    ox::RuleCondition& condition = add_condition();
    condition.set_list_file(file_path_);
    // Only selected, so the condition carries its list member present but empty.
    select_member(condition, syntax_->list_field);
    file_path_.clear();
}

void cf_rule_parser_t::close_lookup()
{
    ox::RuleCondition& condition = add_condition();
    condition.GetReflection()->SetString(
        &condition, &condition_field(syntax_->lookup_field), value());
}

void cf_rule_parser_t::close_score()
{
    const std::string text(previous_begin_, previous_end_);
    double score = 0;
    // If from_chars reads no number, score stays 0; "3.5" after gt stores 3.5f in the row's float
    // field.
    std::from_chars(text.data(), text.data() + text.size(), score);
    ox::RuleCondition& condition = add_condition();
    condition.GetReflection()->SetFloat(
        &condition, &condition_field(syntax_->list_field), static_cast<float>(score));
}

void cf_rule_parser_t::close_dnsxl()
{
    // The member behind dnsxl_field is a DNSxLList; the swap empties dnsxl_entries_ for the next
    // list.
    auto& list = dynamic_cast<ox::DNSxLList&>(select_member(add_condition(), syntax_->dnsxl_field));
    list.Swap(&dnsxl_entries_);
}

// An IP item with a prefix length is a network, any other an address.
void cf_rule_parser_t::add_list_item()
{
    if (syntax_->items == items_t::STRINGS) {
        // Strings go through value(); IP items are handed over as the raw token text.
        strings_.add_item(value());
        return;
    }
    // cf_rule_add_ip decides between addresses_ and networks_.
    cf_rule_add_ip(std::string(previous_begin_, previous_end_), addresses_, networks_);
}

// "zone: address" lists the address alone; "zone: mask address" masks with it.
void cf_rule_parser_t::set_dnsxl_address()
{
    const std::uint32_t address = dnsxl_address(std::string(previous_begin_, previous_end_));
    // The last entry is the one added when this entry's zone was taken.
    ox::DNSxL& entry = *dnsxl_entries_.mutable_item()->rbegin();
    entry.set_value(address);
    entry.set_mask(dnsxl_mask_ ? address : 0xFFFFFFFFu);
    // Reset so the next entry of the same list is unmasked unless it names the mask again.
    dnsxl_mask_ = false;
}

// The rule that takes an action: a copy of the last one after ", ", else the
// current rule (a new one when the action stands alone).
ox::RuleAction& cf_rule_parser_t::begin_action()
{
    // The copy takes last_rule_'s conditions and action, so "… : reject, pass" yields two rules
    // with the same conditions.
    if (copy_last_rule_) {
        rule_ = rules_.add_rule();
        rule_->CopyFrom(*last_rule_);
        copy_last_rule_ = false;
    } else if (!rule_) {
        rule_ = rules_.add_rule();
    }
    return *rule_->mutable_action();
}

// An action ends its rule; nothing pending survives it.
void cf_rule_parser_t::end_action()
{
    // last_rule_ is what descriptions, "as match" and the next comma copy refer to.
    last_rule_ = rule_;
    rule_ = nullptr;
    // Clearing here keeps leftovers of a finished rule out of the next one.
    strings_.Clear();
    protocols_.Clear();
    url_categories_.Clear();
    threats_.Clear();
    networks_.Clear();
    addresses_.Clear();
    dnsxl_entries_.Clear();
    pairs_.Clear();
    pair_.Clear();
    header_.Clear();
    header_value_.clear();
    file_path_.clear();
}

// An action of the copied kind keeps the copied record (and its description).
void cf_rule_parser_t::commit_simple_action(cf_rule_token_t token)
{
    ox::RuleAction& action = begin_action();
    switch (token) {
    case RT_REJECT: action.mutable_reject(); break;
    case RT_TEMPFAIL: action.mutable_tempfail(); break;
    case RT_REPACK: action.mutable_repack(); break;
    case RT_DISCARD: action.mutable_discard(); break;
    case RT_PASS: action.mutable_pass(); break;
    // Only pass, discard and ask reach the remaining cases, so the default is ask.
    default: action.mutable_ask(); break;
    }
    end_action();
}
