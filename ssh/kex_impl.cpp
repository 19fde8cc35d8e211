/*
 * Drives the key exchanges of one connection from the client side. Each exchange sends the own
 * KEXINIT built from the algorithm factory's lists and parses the server's. It then negotiates the
 * method, the host-key algorithm and the six per-direction algorithms, and runs the created
 * method, which reports back through kex_algo_done or kex_algo_failed. On success it derives the
 * keys, sends NEWKEYS, waits for the server's NEWKEYS and hands the new algorithms and the
 * exchange hash to the transport delegate. state_ decides where an incoming packet goes, and
 * ignore_next_ drops a packet sent on a wrong guess.
 */
#include "ssh/kex_impl.h"

#include <algorithm>
#include <utility>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include "common/hex_encode.h"
#include "ssh/delete_later.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/randomizer.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::transport {
namespace {

const char* const context = "Key exchange";
constexpr std::uint8_t msg_kexinit = 20;
constexpr std::uint8_t msg_newkeys = 21;
// The random cookie that follows the message byte in KEXINIT; the server's cookie is skipped
// unread.
constexpr std::size_t cookie_size = 16;

using names_t = std::vector<std::string>;

// The labels of the ten name-lists of KEXINIT, in their order.
const std::array<const char*, 10> list_labels{
    "kex_algorithms",
    "server_host_key_algorithms",
    "encryption_algorithms_client_to_server",
    "encryption_algorithms_server_to_client",
    "mac_algorithms_client_to_server",
    "mac_algorithms_server_to_client",
    "compression_algorithms_client_to_server",
    "compression_algorithms_server_to_client",
    "languages_client_to_server",
    "languages_server_to_client",
};

enum item_t { enc_c2s, enc_s2c, mac_c2s, mac_s2c, comp_c2s, comp_s2c };

const std::array<const char*, 6> item_names{
    "client-to-server encryption", "server-to-client encryption", "client-to-server MAC",
    "server-to-client MAC",        "client-to-server compression", "server-to-client compression",
};

std::string joined(const names_t& names)
{
    return boost::algorithm::join(names, ",");
}

// An empty list yields no names rather than one empty name: "" gives {}, and "a,b" gives {"a",
// "b"}.
names_t split(const std::string& list)
{
    names_t names;
    if (!list.empty())
        boost::algorithm::split(names, list, [](char c) { return c == ','; });
    return names;
}

bool contains(const names_t& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The first of the client's names that the server also lists, or nothing.
std::optional<std::string> first_common(const names_t& client, const names_t& server)
{
    for (const std::string& name : client)
        if (contains(server, name))
            return name;
    return std::nullopt;
}

std::string kexinit_trace(const char* what, const std::array<names_t, 10>& lists, bool follows)
{
    std::string text = what;
    text += ":";
    for (std::size_t i = 0; i < lists.size(); ++i)
        text += std::string("\n  ") + list_labels[i] + "=" + joined(lists[i]);
    text += std::string("\n  first_kex_packet_follows=") + (follows ? "true" : "false");
    return text;
}

} // namespace

kex_impl_t::kex_impl_t(boost::asio::io_context& loop, std::unique_ptr<algo_factory_t> factory,
                       std::string client_version, std::string server_version)
    : loop_(loop), factory_(std::move(factory)), randomizer_(util::make_randomizer()),
      client_version_(std::move(client_version)), server_version_(std::move(server_version))
{
}

kex_impl_t::~kex_impl_t() = default;

// The own KEXINIT goes out before state_ is set and the first packet is requested, so the server's
// KEXINIT is read only after ours is sent.
void kex_impl_t::start_active(kex_t::delegate_t& delegate)
{
    delegate_ = &delegate;
    trace(trace_kex, 1, "starting active key exchange");
    send_kexinit();
    state_ = waiting_for_kexinit;
    ignore_next_ = false;
    delegate_->request_kex_packet();
}

// The server's KEXINIT has already arrived; state_ is left for request_kex_packet to set once the
// method asks for its first packet.
void kex_impl_t::start_passive(kex_t::delegate_t& delegate, boost::asio::const_buffer kexinit)
{
    delegate_ = &delegate;
    trace(trace_kex, 1, "starting passive key exchange");
    send_kexinit();
    ignore_next_ = false;
    handle_kexinit(kexinit);
}

void kex_impl_t::send_kexinit()
{
    factory_->before_kexinit();
    // The same client list serves both directions of each kind, and the two language lists stay
    // empty.
    const std::array<names_t, 10> lists{factory_->kex_algorithms(),
                                        factory_->hostkey_algorithms(),
                                        factory_->encryption_algorithms(),
                                        factory_->encryption_algorithms(),
                                        factory_->mac_algorithms(),
                                        factory_->mac_algorithms(),
                                        factory_->compression_algorithms(),
                                        factory_->compression_algorithms(),
                                        {},
                                        {}};
    payload_t payload;
    write_byte(payload, msg_kexinit);
    write_bytes(payload, randomizer_(cookie_size));
    for (const names_t& list : lists)
        write_string(payload, joined(list));
    write_boolean(payload, false);
    write_uint32(payload, 0);
    if (tracing(trace_kex, 2))
        trace(trace_kex, 2, kexinit_trace("sending SSH_MSG_KEXINIT", lists, false));
    client_kexinit_ = to_string(payload);
    delegate_->send_kex_packet(client_kexinit_);
}

void kex_impl_t::handle_packet(boost::asio::const_buffer payload)
{
    // Checked before the state, so the void packet is dropped whatever the exchange's state, and
    // another packet is requested in its place.
    if (ignore_next_) {
        trace(trace_kex, 3, "ignoring KEX packet due to remote side's wrong guess of KEX algorithm");
        ignore_next_ = false;
        return delegate_->request_kex_packet();
    }
    switch (state_) {
    case waiting_for_kexinit: return handle_kexinit(payload);
    case method_running: return method_->handle_packet(payload);
    case waiting_for_newkeys: return handle_newkeys(payload);
    }
}

void kex_impl_t::handle_kexinit(boost::asio::const_buffer payload)
{
    // Copied before reading moves payload forward, so the stored KEXINIT keeps its message byte
    // for the exchange hash.
    server_kexinit_.assign(static_cast<const char*>(payload.data()), payload.size());
    const std::uint8_t message = read_byte(payload);
    if (message != msg_kexinit)
        throw unexpected_message(message, context);
    skip(payload, cookie_size);
    std::array<names_t, 10> lists;
    for (names_t& list : lists)
        list = split(read_string(payload));
    const bool follows = read_boolean(payload);
    read_uint32(payload);
    if (!is_empty(payload))
        throw invalid_message_format(context);
    if (tracing(trace_kex, 2))
        trace(trace_kex, 2, kexinit_trace("received SSH_MSG_KEXINIT", lists, follows));
    const std::string method = negotiate(lists);
    // The server guessed and sent its first method packet already; a guess
    // other than the method chosen makes that packet void.
    if (follows && (lists[0].empty() || lists[0].front() != method)) {
        trace(trace_kex, 3, "remote side made a wrong KEX algorithm guess; will ignore next KEX packet");
        ignore_next_ = true;
    }
    // This object is the method's delegate, so the method's packets and results come back through
    // send_kex_packet, request_kex_packet and kex_algo_done.
    method_->start(*this);
}

// The method is the first client kex name that the server also lists and that has a host-key
// partner. That partner is the first client host-key name in order that the server lists and the
// factory supports with it. Example: client kex {k1, k2}, server {k2, k1}: k1 is taken if any host
// key pairs with it, otherwise k2.
std::string kex_impl_t::negotiate(const std::array<names_t, 10>& lists)
{
    std::optional<std::pair<std::string, std::string>> chosen;
    const names_t hostkeys = factory_->hostkey_algorithms();
    for (const std::string& kex : factory_->kex_algorithms()) {
        if (!contains(lists[0], kex))
            continue;
        for (const std::string& hostkey : hostkeys)
            if (contains(lists[1], hostkey) && factory_->is_supported(kex, hostkey)) {
                chosen.emplace(kex, hostkey);
                break;
            }
        if (chosen)
            break;
    }
    // Whether no method is shared or no shared method pairs with a host key, the failure is
    // no_common_kex_algorithm.
    if (!chosen) {
        trace(trace_kex, 1, "no common KEX algorithm");
        throw key_exchange_error(error_t::no_common_kex_algorithm);
    }
    trace(trace_kex, 2, "selected KEX algorithm ", chosen->first, " with hostkey algorithm ", chosen->second);

    // Server-to-client first, as the items are listed for each kind.
    struct choice_t {
        item_t item;
        std::size_t list;
        names_t client;
        error_t failure;
    };
    const names_t ciphers = factory_->encryption_algorithms();
    const names_t macs = factory_->mac_algorithms();
    const names_t compressions = factory_->compression_algorithms();
    // list is the index of the server's list in KEXINIT, from 2 to 7; key_exchange_error gives
    // each failure disconnect reason 3.
    const std::array<choice_t, 6> choices{{
        {enc_s2c, 3, ciphers, error_t::no_common_encryption_algorithm},
        {enc_c2s, 2, ciphers, error_t::no_common_encryption_algorithm},
        {mac_s2c, 5, macs, error_t::no_common_mac_algorithm},
        {mac_c2s, 4, macs, error_t::no_common_mac_algorithm},
        {comp_s2c, 7, compressions, error_t::no_common_compression_algorithm},
        {comp_c2s, 6, compressions, error_t::no_common_compression_algorithm},
    }};
    std::array<std::string, 6> names;
    for (const choice_t& choice : choices) {
        const std::optional<std::string> name = first_common(choice.client, lists[choice.list]);
        if (!name) {
            trace(trace_kex, 1, "no common ", item_names[choice.item], " algorithm");
            throw key_exchange_error(choice.failure);
        }
        trace(trace_kex, 2, "selected ", item_names[choice.item], " algorithm: ", *name);
        names[choice.item] = *name;
    }

    // Nothing is created until every item has a name. Ciphers and MACs only get creators now,
    // because their keys exist only once the method completes.
    method_ = factory_->create_kex_algo(chosen->first, chosen->second);
    in_cipher_creator_ = factory_->in_cipher_creator(names[enc_s2c]);
    out_cipher_creator_ = factory_->out_cipher_creator(names[enc_c2s]);
    in_mac_creator_ = factory_->mac_creator(names[mac_s2c]);
    out_mac_creator_ = factory_->mac_creator(names[mac_c2s]);
    new_keys_.in_compressor = factory_->create_in_compressor(names[comp_s2c]);
    new_keys_.out_compressor = factory_->create_out_compressor(names[comp_c2s]);
    factory_->after_negotiation();
    return chosen->first;
}

void kex_impl_t::send_kex_packet(std::string payload)
{
    delegate_->send_kex_packet(std::move(payload));
}

void kex_impl_t::request_kex_packet()
{
    state_ = method_running;
    delegate_->request_kex_packet();
}

// Derives key material: the first block is HASH(K || H || letter || session_id). While the key is
// shorter than n, HASH(K || H || key so far) is appended, and the first n bytes are returned. With
// a 20-byte digest and n = 32, one extra block gives 40 bytes, cut to 32.
key_provider_t kex_impl_t::key_provider(const std::string& k, const std::string& h, char letter) const
{
    kex_algo_t* method = method_.get();
    std::string key = method->hash(k + h + letter + *session_id_);
    // The provider copies k, h and the first block but keeps a raw pointer to the method, so it
    // must be called before method_ is released.
    return [method, k, h, key = std::move(key)](unsigned n) mutable {
        while (key.size() < n)
            key += method->hash(k + h + key);
        return key.substr(0, n);
    };
}

void kex_impl_t::kex_algo_done(std::string k, std::string h)
{
    // The shared secret itself is never written anywhere.
    if (tracing(trace_kex, 3))
        trace(trace_kex, 3, "KEX algo complete; shared_secret=(", k.size(), " bytes), exchange_hash=", hex_encode(h));
    // Only the first exchange sets the session id; later exchanges keep using it for derivation,
    // as session_id() promises.
    if (!session_id_)
        session_id_ = h;
    // Letters A to F select the IV, the key and the MAC key for each direction; in means
    // server-to-client and out means client-to-server.
    const key_provider_t iv_c2s = key_provider(k, h, 'A');
    const key_provider_t iv_s2c = key_provider(k, h, 'B');
    const key_provider_t key_c2s = key_provider(k, h, 'C');
    const key_provider_t key_s2c = key_provider(k, h, 'D');
    const key_provider_t mac_c2s = key_provider(k, h, 'E');
    const key_provider_t mac_s2c = key_provider(k, h, 'F');
    new_keys_.in_cipher = in_cipher_creator_(key_s2c, iv_s2c);
    new_keys_.out_cipher = out_cipher_creator_(key_c2s, iv_c2s);
    new_keys_.in_mac = in_mac_creator_(mac_s2c);
    new_keys_.out_mac = out_mac_creator_(mac_c2s);
    last_exchange_hash_ = std::move(h);
    // kex_algo_done is reached from inside the method, so the method is handed to delete_later
    // rather than destroyed while its code may still run; the providers above have already been
    // used.
    util::delete_later(loop_, method_);

    payload_t payload;
    write_byte(payload, msg_newkeys);
    trace(trace_kex, 2, "sending SSH_MSG_NEWKEYS");
    delegate_->send_kex_packet(to_string(payload));
    state_ = waiting_for_newkeys;
    delegate_->request_kex_packet();
}

void kex_impl_t::handle_newkeys(boost::asio::const_buffer payload)
{
    const std::uint8_t message = read_byte(payload);
    if (message != msg_newkeys)
        throw unexpected_message(message, context);
    if (!is_empty(payload))
        throw invalid_message_format(context);
    trace(trace_kex, 2, "received SSH_MSG_NEWKEYS");
    // finish runs before kex_done, so delegate_ is already null and a factory set from within
    // kex_done takes effect at once.
    kex_t::delegate_t* delegate = finish();
    delegate->kex_done(std::move(new_keys_), std::move(last_exchange_hash_));
}

void kex_impl_t::kex_algo_failed(const boost::system::error_code& error)
{
    util::delete_later(loop_, method_);
    finish()->kex_failed(error);
}

kex_t::delegate_t* kex_impl_t::finish()
{
    // A factory that arrived during the exchange replaces the current one only now, so an exchange
    // never switches factory halfway.
    if (pending_factory_)
        factory_ = std::move(pending_factory_);
    return std::exchange(delegate_, nullptr);
}

void kex_impl_t::set_algo_factory(std::unique_ptr<algo_factory_t> factory)
{
    // delegate_ is null only between finish and the next start, when no exchange runs.
    if (delegate_ == nullptr)
        factory_ = std::move(factory);
    else
        pending_factory_ = std::move(factory);
}

} // namespace ox::ssh::transport
