#include "vadodor/config/message_lex.h"

#include <map>
#include <string>

#include "common/lex_address.h"
#include "common/lex_connection_match.h"
#include "common/lex_socket.h"
#include "connection_match.pb.h"
#include "socket.pb.h"

namespace {

template <class Value>
void read_as(const cf_lex_texts_t& texts, google::protobuf::Message& message)
{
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
    };
    return table;
}

// Every value message with converters: so far exactly the element types.
const table_t& value_table()
{
    return element_table();
}

const cf_message_lex_t* find(const table_t& table, std::string_view full_name)
{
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
