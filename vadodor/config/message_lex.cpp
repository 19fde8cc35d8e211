/*
 * Maps protobuf full type names to text converters for the shared value messages, so configuration
 * code can read or write a message it knows only as google::protobuf::Message. Two static tables
 * are built on first use: the list element types, and a superset that adds single-value types and
 * RuleSet. The lookups return pointers into these tables, which stay valid for the process's
 * lifetime because nothing changes the tables after they are built.
 */
#include "vadodor/config/message_lex.h"

#include <map>
#include <string>

#include "common/lex_address.h"
#include "common/lex_connection_match.h"
#include "common/lex_divert.h"
#include "common/lex_local_user.h"
#include "common/lex_log_target.h"
#include "common/lex_password.h"
#include "common/lex_proxy.h"
#include "common/lex_snmp.h"
#include "common/lex_socket.h"
#include "common/lex_string_pair.h"
#include "common/rule_parse.h"
#include "common/rule_print.h"
#include "connection_match.pb.h"
#include "divert.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "pair.pb.h"
#include "password.pb.h"
#include "proxy.pb.h"
#include "rules.pb.h"
#include "snmpd_config.pb.h"
#include "socket.pb.h"

namespace {

template <class Value>
void read_as(const cf_lex_texts_t& texts, google::protobuf::Message& message)
{
    // A dynamic_cast to a reference throws std::bad_cast when the message is not a Value, so a
    // message of another type makes the call throw.
    cf_from_lex(texts, &dynamic_cast<Value&>(message));
}

template <class Value>
cf_lex_texts_t write_as(const google::protobuf::Message& message)
{
    return cf_to_lex(dynamic_cast<const Value&>(message));
}

template <class Value>
cf_message_lex_t converters_of()
{
    return {&read_as<Value>, &write_as<Value>, true};
}

using table_t = std::map<std::string, cf_message_lex_t, std::less<>>;

// The element types that a list message reads value by value.
const table_t& element_table()
{
    static const table_t table{
        {"ox.IPAddress", converters_of<ox::IPAddress>()},
        {"ox.IPSocket", converters_of<ox::IPSocket>()},
        {"ox.AnySocket", converters_of<ox::AnySocket>()},
        {"ox.ConnectionMatch", converters_of<ox::ConnectionMatch>()},
        {"ox.StringPair", converters_of<ox::StringPair>()},
    };
    return table;
}

// Every value message with converters: the element types and the single values.
const table_t& value_table()
{
    static const table_t table = [] {
        // Copying the element table first means every element type can also be found through
        // cf_find_message_lex; insert keeps an existing entry when a key repeats.
        table_t all = element_table();
        all.insert({
            {"ox.Log", converters_of<ox::Log>()},
            {"ox.Proxy", converters_of<ox::Proxy>()},
            {"ox.InputDivert", converters_of<ox::InputDivert>()},
            {"ox.OutputDivert", converters_of<ox::OutputDivert>()},
            {"ox.SNMPV3Auth", converters_of<ox::SNMPV3Auth>()},
            {"ox.SNMPV3Privacy", converters_of<ox::SNMPV3Privacy>()},
            {"ox.LocalUser", converters_of<ox::LocalUser>()},
            {"ox.Password", converters_of<ox::Password>()},
            // A rule set takes every text as one rule.
            {"ox.RuleSet", {&read_as<ox::RuleSet>, &write_as<ox::RuleSet>, false}},
        });
        return all;
    }();
    return table;
}

const cf_message_lex_t* find(const table_t& table, std::string_view full_name)
{
    // The transparent std::less<> comparator lets the string_view be looked up without building a
    // std::string.
    const auto found = table.find(full_name);
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

const cf_message_lex_t* cf_find_message_lex(std::string_view full_name)
{
    return find(value_table(), full_name);
}

const cf_message_lex_t* cf_find_element_lex(std::string_view full_name)
{
    return find(element_table(), full_name);
}
