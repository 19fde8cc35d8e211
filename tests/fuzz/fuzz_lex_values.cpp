// Every option value reader on arbitrary text: the first byte picks the type,
// the rest is the option's texts (0xFF separates them). A reader either refuses
// the text with a system error or boost::bad_lexical_cast, or accepts it; the
// writer never fails on an accepted value, and what it writes reads back
// without error and writes again to the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/system/system_error.hpp>

#include "common/lex_address.h"
#include "common/lex_connection_match.h"
#include "common/lex_divert.h"
#include "common/lex_local_user.h"
#include "common/lex_log_target.h"
#include "common/lex_password.h"
#include "common/lex_proxy.h"
#include "common/lex_scalar.h"
#include "common/lex_snmp.h"
#include "common/lex_socket.h"
#include "common/lex_string_pair.h"
#include "common/log.h"
#include "connection_match.pb.h"
#include "divert.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "network.pb.h"
#include "pair.pb.h"
#include "password.pb.h"
#include "proxy.pb.h"
#include "snmpd_config.pb.h"
#include "socket.pb.h"

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Runs the reader; false when it refused the text the way readers refuse.
template <class Read>
bool accepted(Read read)
{
    try {
        read();
        return true;
    } catch (const boost::system::system_error&) {
    } catch (const boost::bad_lexical_cast&) {
    }
    return false;
}

template <class Record>
void record_fixed_point(const cf_lex_texts_t& texts)
{
    Record read;
    if (!accepted([&] { cf_from_lex(texts, &read); }))
        return;
    const cf_lex_texts_t written = cf_to_lex(read);
    if (written.empty())
        return;
    Record again;
    cf_from_lex(written, &again);
    require(cf_to_lex(again) == written);
}

template <class Value, Value (*from_lex)(std::string_view), std::string (*to_lex)(Value)>
void scalar_round_trip(const cf_lex_texts_t& texts)
{
    Value read{};
    if (accepted([&] { read = from_lex(cf_lex_value_text(texts)); }))
        require(from_lex(to_lex(read)) == read);
}

bool bool_from_lex(std::string_view text)
{
    return cf_bool_from_lex(text);
}

std::string bool_to_lex(bool value)
{
    return cf_bool_to_lex(value, false);
}

using reader_t = void (*)(const cf_lex_texts_t&);

constexpr reader_t readers[] = {
    scalar_round_trip<bool, bool_from_lex, bool_to_lex>,
    scalar_round_trip<std::uint64_t, cf_time_from_lex, cf_time_to_lex>,
    scalar_round_trip<std::uint64_t, cf_size_from_lex, cf_size_to_lex>,
    record_fixed_point<ox::IPAddress>,
    record_fixed_point<ox::IPNetwork>,
    record_fixed_point<ox::IPSocket>,
    record_fixed_point<ox::AnySocket>,
    record_fixed_point<ox::ConnectionMatch>,
    record_fixed_point<ox::StringPair>,
    record_fixed_point<ox::OutputDivert>,
    record_fixed_point<ox::InputDivert>,
    record_fixed_point<ox::LocalUser>,
    record_fixed_point<ox::Log>,
    record_fixed_point<ox::Password>,
    record_fixed_point<ox::Proxy>,
    record_fixed_point<ox::SNMPV3Auth>,
    record_fixed_point<ox::SNMPV3Privacy>,
};

cf_lex_texts_t texts_of(const std::uint8_t* data, std::size_t size)
{
    cf_lex_texts_t texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            texts.emplace_back();
        else
            texts.back().push_back(static_cast<char>(data[i]));
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The log target's reader warns of unknown facilities; kept lines would pile up.
    cf_log_t::level_ = cf_log_t::Error;
    if (size == 0)
        return 0;
    const reader_t reader = readers[data[0] % std::size(readers)];
    reader(texts_of(data + 1, size - 1));
    return 0;
}
