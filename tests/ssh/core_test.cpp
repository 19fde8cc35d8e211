// The error categories, the exception, the wire reader and writer, the safe
// callbacks, deferred deletion and the trace gate.
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopback.h"
#include "ssh/delete_later.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/safe_callback_factory.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh {
namespace {

using test::bytes;

TEST(SshCategories, MessagesFollowTheTablesAndFallBackToTheValue)
{
    struct row_t {
        const boost::system::error_category& category;
        int value;
        const char* message;
    };
    // A value with no text in its table falls back to its number. Disconnect values 2, 4, 0 and 16
    // only show the number, while 11 and 13 have text. Open-channel value 0 reads "no error", but
    // ssh value 20 and -3 become "SSH error 20" and "SSH error -3".
    const row_t rows[] = {
        {ssh_category(), 0, "No error"},
        {ssh_category(), 1, "Protocol error"},
        {ssh_category(), 2, "MAC error"},
        {ssh_category(), 9, "Host key signature mismatch"},
        {ssh_category(), 19, "Canceled"},
        {ssh_category(), 20, "SSH error 20"},
        {ssh_category(), -3, "SSH error -3"},
        {disconnect_category(), 2, "Disconnected: 2"},
        {disconnect_category(), 4, "Disconnected: 4"},
        {disconnect_category(), 11, "Disconnected: disconnected by application"},
        {disconnect_category(), 13, "Disconnected: canceled by user"},
        {disconnect_category(), 0, "Disconnected: 0"},
        {disconnect_category(), 16, "Disconnected: 16"},
        {open_channel_failure_category(), 0, "Open channel failed: no error"},
        {open_channel_failure_category(), 4, "Open channel failed: resource shortage"},
        {open_channel_failure_category(), 7, "Open channel failed: 7"},
    };
    // Streaming the category name and value with each check tells which row failed.
    for (const row_t& row : rows)
        EXPECT_EQ(row.category.message(row.value), row.message) << row.category.name() << " " << row.value;
    EXPECT_STREQ(ssh_category().name(), "SSH");
    EXPECT_STREQ(disconnect_category().name(), "Disconnect");
    EXPECT_STREQ(open_channel_failure_category().name(), "Open channel");
}

TEST(SshCategories, CanceledIsTheGenericOperationCanceledCondition)
{
    // error_t::canceled compares equal to the generic errc::operation_canceled condition, so a
    // caller that checks only for operation_canceled also catches an SSH cancellation, whereas
    // protocol_error keeps ssh_category as the category of its default condition.
    const boost::system::error_code canceled = error_t::canceled;
    EXPECT_EQ(canceled, boost::system::errc::operation_canceled);
    EXPECT_EQ(canceled.default_error_condition().value(), ECANCELED);
    const boost::system::error_code protocol = error_t::protocol_error;
    EXPECT_NE(protocol, boost::system::errc::operation_canceled);
    EXPECT_EQ(&protocol.default_error_condition().category(), &ssh_category());
}

TEST(SshException, ProtocolErrorsCarryReasonTwoAndTheirContext)
{
    // unexpected_message(20, "Key exchange") is a protocol_error with disconnect reason 2. what()
    // is only the category message, while description() joins the context, "Unexpected message"
    // and the message number.
    const exception_t unexpected = unexpected_message(20, "Key exchange");
    EXPECT_EQ(unexpected.code(), make_error_code(error_t::protocol_error));
    EXPECT_STREQ(unexpected.what(), "Protocol error");
    EXPECT_EQ(unexpected.disconnect_reason(), 2);
    EXPECT_EQ(unexpected.description(), "Key exchange: Unexpected message: 20");
    // Without a number the ": 20" suffix is left off, and protocol_error with an empty context
    // gives the bare description with no leading ": ".
    EXPECT_EQ(unexpected_message("ssh-userauth").description(), "ssh-userauth: Unexpected message");
    EXPECT_EQ(invalid_message_format("Transport layer").description(), "Transport layer: Invalid message format");
    EXPECT_EQ(channel_not_found(7).description(), "ssh-connection: Channel not found: 7");
    EXPECT_EQ(protocol_error("Invalid service: x", "").description(), "Invalid service: x");

    // Key exchange errors carry reason 3, and their description is the same as what(), with no
    // context prefix.
    const exception_t kex = key_exchange_error(error_t::no_common_mac_algorithm);
    EXPECT_EQ(kex.disconnect_reason(), 3);
    EXPECT_EQ(kex.description(), "No common MAC algorithm");
    EXPECT_STREQ(kex.what(), "No common MAC algorithm");
}

// Runs one writer callback on a fresh payload and returns the bytes as a string, so they compare
// directly with bytes({...}).
std::string written(const std::function<void(payload_t&)>& write)
{
    payload_t out;
    write(out);
    return to_string(out);
}

// Builds a bignum from one machine word through set_word.
util::bignum_t number(unsigned long value)
{
    util::bignum_t n;
    n.set_word(value);
    return n;
}

TEST(SshWire, WriterEncodesEachType)
{
    // An mpint is a four-byte big-endian length followed by the value bytes. Zero is an empty
    // field. 0x80 has its top bit set, so a 0 byte goes in front to keep it positive, which makes
    // the length 2. 0x7f01 needs no padding.
    EXPECT_EQ(written([](payload_t& o) { write_mpint(o, number(0)); }), bytes({0, 0, 0, 0}));
    EXPECT_EQ(written([](payload_t& o) { write_mpint(o, number(0x80)); }), bytes({0, 0, 0, 2, 0, 0x80}));
    EXPECT_EQ(written([](payload_t& o) { write_mpint(o, number(0x7f01)); }), bytes({0, 0, 0, 2, 0x7f, 0x01}));
    EXPECT_EQ(written([](payload_t& o) { write_uint32(o, 0x01020304); }), bytes({1, 2, 3, 4}));
    EXPECT_EQ(written([](payload_t& o) { write_string(o, "ab"); }), bytes({0, 0, 0, 2, 'a', 'b'}));
    EXPECT_EQ(written([](payload_t& o) { write_string(o, ""); }), bytes({0, 0, 0, 0}));
    // write_bytes writes no length prefix, unlike write_string, so "ab" comes out as two bytes.
    EXPECT_EQ(written([](payload_t& o) { write_bytes(o, "ab"); }), "ab");
    EXPECT_EQ(written([](payload_t& o) {
                  write_boolean(o, true);
                  write_boolean(o, false);
                  write_byte(o, 0xfe);
              }),
              bytes({1, 0, 0xfe}));
}

TEST(SshWire, ReaderReadsBackWhatTheWriterWrote)
{
    payload_t out;
    write_byte(out, 20);
    write_uint32(out, 0xfffffffe);
    // The explicit length 3 keeps the embedded NUL, which shows that strings are framed by their
    // length and not by a terminator.
    write_string(out, std::string("a\0b", 3));
    write_mpint(out, number(0x80));
    write_boolean(out, true);
    write_byte(out, 2);
    boost::asio::const_buffer in(out.data(), out.size());
    // peek_byte leaves the buffer where it is, so the same byte 20 is then consumed by read_byte.
    // Every read_ call moves `in` past its field.
    EXPECT_EQ(peek_byte(in), 20);
    EXPECT_EQ(read_byte(in), 20);
    EXPECT_EQ(read_uint32(in), 0xfffffffeu);
    EXPECT_EQ(read_string(in), std::string("a\0b", 3));
    // to_mpint encodes the read number again, so it can be compared as wire bytes.
    EXPECT_EQ(read_mpint(in).to_mpint(), bytes({0, 0, 0, 2, 0, 0x80}));
    EXPECT_TRUE(read_boolean(in));
    // The last byte written was 2, and it still reads as true.
    EXPECT_TRUE(read_boolean(in)) << "any byte but 0 is true";
    EXPECT_TRUE(is_empty(in));
}

TEST(SshWire, ReaderLeavesTheSignBitOfAnMpintAlone)
{
    // The single byte 0x80 has its sign bit set, yet the reader takes it as the magnitude 128.
    // Encoding it again therefore gives the padded two-byte positive form.
    const std::string field = bytes({0, 0, 0, 1, 0x80});
    boost::asio::const_buffer in(field.data(), field.size());
    EXPECT_EQ(read_mpint(in).to_mpint(), bytes({0, 0, 0, 2, 0, 0x80}));
}

TEST(SshWire, ShortInputIsUnexpectedEndOfPacket)
{
    // Each input is shorter than its read needs: 3 bytes for a uint32, a string length of 3 with 2
    // bytes, length 0xffffffff with 1 byte, an mpint length of 9 with 1 byte, and a skip of 3 over
    // 2 bytes.
    const std::vector<std::pair<std::string, std::function<void(boost::asio::const_buffer&)>>> cases = {
        {bytes({1, 2, 3}), [](auto& in) { read_uint32(in); }},
        {"", [](auto& in) { read_byte(in); }},
        {"", [](auto& in) { peek_byte(in); }},
        {bytes({0, 0, 0, 3, 'a', 'b'}), [](auto& in) { read_string(in); }},
        {bytes({0xff, 0xff, 0xff, 0xff, 'a'}), [](auto& in) { read_string_buffer(in); }},
        {bytes({0, 0, 0, 9, 1}), [](auto& in) { read_mpint(in); }},
        {bytes({1, 2}), [](auto& in) { skip(in, 3); }},
    };
    for (const auto& [input, read] : cases) {
        boost::asio::const_buffer in(input.data(), input.size());
        // Every case must throw exception_t with protocol_error, reason 2 and "Unexpected end of
        // packet". A read that returns normally is recorded as a failure.
        try {
            read(in);
            ADD_FAILURE() << "no error for " << input.size() << " bytes";
        } catch (const exception_t& e) {
            EXPECT_EQ(e.code(), make_error_code(error_t::protocol_error));
            EXPECT_EQ(e.disconnect_reason(), 2);
            EXPECT_EQ(e.description(), "Unexpected end of packet");
        }
    }
}

TEST(SshWire, StringBufferPointsIntoThePacketAndRemainingIsTheRest)
{
    const std::string packet = bytes({0, 0, 0, 2, 'h', 'i', 'x', 'y'});
    boost::asio::const_buffer in(packet.data(), packet.size());
    // The view points into the packet itself, 4 bytes in, just past the length prefix, so it is
    // only valid while `packet` lives. remaining_string then takes everything that is left.
    const boost::asio::const_buffer view = read_string_buffer(in);
    EXPECT_EQ(view.data(), packet.data() + 4);
    EXPECT_EQ(view.size(), 2u);
    EXPECT_EQ(remaining_string(in), "xy");
    EXPECT_FALSE(is_empty(in));
}

// Makes the protected safe_post and safe_wrap callable from the test, and holds the callback that
// safe_post takes.
class owner_t : public util::safe_callback_factory_t {
public:
    using safe_callback_factory_t::safe_post;
    using safe_callback_factory_t::safe_wrap;
    std::function<void(const exception_t*, std::string)> result;
};

TEST(SshSafeCallbacks, DoNothingOnceTheOwnerIsGone)
{
    boost::asio::io_context loop;
    auto owner = std::make_unique<owner_t>();
    int calls = 0;
    auto wrapped = owner->safe_wrap(std::function<void(bool)>([&](bool) { ++calls; }));
    auto factory = owner->safe_wrap(std::function<std::unique_ptr<int>(unsigned)>(
        [](unsigned v) { return std::make_unique<int>(static_cast<int>(v)); }));
    wrapped(true);
    EXPECT_EQ(*factory(5), 5);
    // After the owner is destroyed, a wrapped void callback does nothing, and a wrapped callback
    // that returns a value gives back an empty result, here a null unique_ptr.
    owner.reset();
    wrapped(true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(factory(5), nullptr);
}

TEST(SshSafeCallbacks, PostDeliversLaterAndOnlyWhileTheOwnerLives)
{
    boost::asio::io_context loop;
    auto owner = std::make_unique<owner_t>();
    std::optional<std::string> got;
    owner->result = [&](const exception_t* error, std::string value) {
        EXPECT_EQ(error, nullptr);
        got = value;
    };
    // The call is queued on the loop instead of being made at once. The callback is moved out of
    // the member, so `result` is left empty.
    owner->safe_post(loop, owner->result, nullptr, std::string("sig"));
    EXPECT_FALSE(got) << "never from inside the asking call";
    loop.run();
    EXPECT_EQ(got, "sig");
    EXPECT_FALSE(owner->result) << "the callback is moved out before it runs";

    got.reset();
    owner->result = [&](const exception_t*, std::string value) { got = value; };
    owner->safe_post(loop, owner->result, nullptr, std::string("late"));
    // The owner dies before the loop runs, so the queued call is dropped.
    owner.reset();
    // run() has already returned for lack of work, and without restart() the second run would
    // return at once without running anything.
    loop.restart();
    loop.run();
    EXPECT_FALSE(got);
}

// Counts destructions into the caller's integer, so the test can see exactly when delete_later
// destroys an object.
struct counted_t {
    explicit counted_t(int& count) : destroyed(count) {}
    ~counted_t() { ++destroyed; }
    int& destroyed;
};

TEST(SshDeleteLater, DestroysOnALaterTurnOrWhenTheLoopGoes)
{
    int destroyed = 0;
    {
        boost::asio::io_context loop;
        auto object = std::make_unique<counted_t>(destroyed);
        // delete_later empties the unique_ptr at once but destroys the object only on a later turn
        // of the loop.
        util::delete_later(loop, object);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(destroyed, 0);
        loop.run();
        EXPECT_EQ(destroyed, 1);

        // The loop is destroyed without running again. Destroying the pending handler also
        // destroys the std::function and the shared object it captured, which raises the count to
        // 2.
        std::function<void()> filter = [held = std::make_shared<counted_t>(destroyed)] {};
        util::delete_later(loop, filter);
        EXPECT_FALSE(filter);
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2) << "a discarded handler still destroys its object";
}

// Counts each time it is formatted, to show whether trace built a line at all.
struct streamed_t {
    int& formatted;
};
std::ostream& operator<<(std::ostream& out, const streamed_t& s)
{
    ++s.formatted;
    return out << "x";
}

TEST(SshTrace, LinesPassTheGateOfTheirLayerOnly)
{
    std::vector<std::string> lines;
    int formatted = 0;
    // With no debug handler set, nothing is formatted at any level.
    set_debug_levels(0);
    trace(trace_packet, 1, streamed_t{formatted});
    set_debug_levels(3);
    trace(trace_packet, 1, streamed_t{formatted});
    EXPECT_EQ(formatted, 0) << "nothing is formatted without a sink";

    // Each layer has its own level, and a line passes only if its level is no higher than its
    // layer's level. trace_io at 2 lets level 2 through and hides 3, while packet and common stay
    // at 0. Each line gets its layer's prefix; trace_with_prefix uses the given prefix instead.
    set_debug_handler([&](const std::string& line) { lines.push_back(line); });
    set_debug_levels(0);
    set_debug_level(trace_io, 2);
    trace(trace_io, 2, "read ", 5, " bytes");
    trace(trace_io, 3, "hidden");
    trace(trace_packet, 1, streamed_t{formatted});
    trace(trace_common, 1, "hidden");
    set_debug_level(trace_channel, 1);
    trace(trace_channel, 1, "3): open");
    set_debug_level(trace_auth, 1);
    trace_with_prefix(trace_auth, 1, "Kbdint auth: ", "prompt");
    // Resets the sink and the levels, so the next test starts with no handler and every level at
    // 0.
    set_debug_handler(nullptr);
    set_debug_levels(0);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"IO: read 5 bytes", "Channel (3): open", "Kbdint auth: prompt"}));
}

} // namespace
} // namespace ox::ssh
