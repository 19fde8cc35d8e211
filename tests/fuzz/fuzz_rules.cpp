// Rule text: the parser either accepts it or throws a system error, and every
// rule set it accepts prints and reads back to the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <boost/system/system_error.hpp>
#include <google/protobuf/util/message_differencer.h>

#include "common/rule_parse.h"
#include "common/rule_print.h"
#include "rules.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    ox::RuleSet rules;
    try {
        cf_rule_parse(text, text + size, rules);
    } catch (const boost::system::system_error&) {
        return 0;
    }
    ox::RuleSet read;
    cf_from_lex(cf_to_lex(rules), &read);
    if (!google::protobuf::util::MessageDifferencer::Equals(read, rules))
        std::abort();
    return 0;
}
