// The tool's in-place reading of a reply's option trees against protobuf's own
// parse of the same bytes: every payload must read the same, or be refused by
// both, whatever protobuf's rules for merged, repeated, unknown and malformed
// fields make of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/ctl/tree_reading.h"

namespace {

// Encodes base-128, low seven bits first, with the high bit set on every byte but the last. For
// example, 300 is 0x12C: the first byte is 0xAC, then 300 >> 7 = 2 gives the last byte 0x02. Zero
// gives the single byte 0.
std::string varint(std::uint64_t value)
{
    std::string bytes;
    for (; value >= 0x80; value >>= 7)
        bytes += static_cast<char>(value | 0x80);
    return bytes + static_cast<char>(value);
}

// The tag is the field number shifted past the three wire-type bits. Number 40 with wire 2 is 322,
// encoded as 0xC2 0x02. `rest` is appended raw, so the caller must supply bytes that suit the wire
// type, or deliberately not.
std::string field(std::uint32_t number, int wire, const std::string& rest)
{
    return varint(number << 3 | wire) + rest;
}

// The length is the byte count of `content`, so an empty content still yields a present field of
// length zero.
std::string delimited(std::uint32_t number, const std::string& content)
{
    return field(number, 2, varint(content.size()) + content);
}

// A group of `content` under `number`, its end tag included.
std::string group(std::uint32_t number, const std::string& content)
{
    // Start and end tags share the number and use wire types 3 and 4. group(6, "") is the two
    // bytes 0x33 0x34.
    return field(number, 3, content) + field(number, 4, "");
}

// The parts of a LexOption, and an option of a LexMap.
std::string key(const std::string& text)
{
    // Field 1 holds the key text. A repeated key is not rejected here, so the cases can test which
    // one the readers keep.
    return delimited(1, text);
}

// Each item becomes a field 1 inside one field 2. An empty list still writes an empty field 2,
// which counts as a value that is present.
std::string value(std::initializer_list<std::string> items)
{
    std::string list;
    for (const std::string& item : items)
        list += delimited(1, item);
    return delimited(2, list);
}

// Field 3 nests further options, so options and trees can be wrapped around each other to any
// depth.
std::string tree(const std::string& options)
{
    return delimited(3, options);
}

// Field 1 of a tree or map wraps one option's parts. The parts may lack a key, which the cases use
// for keyless options.
std::string option(const std::string& parts)
{
    return delimited(1, parts);
}

// A GET_LEXMAP reply with the given fields after its tag.
std::string reply(const std::string& fields)
{
    // The reply opens with a varint field 1 carrying the GET_LEXMAP response type. The "no reply
    // tag" case leaves this out, and both readers must refuse it.
    return field(1, 0, varint(ox::Vadodor2PublicMessage::GET_LEXMAP_RESPONSE)) + fields;
}

std::string active(const std::string& options)
{
    // Field 40 holds the active map. The cases also send fields 41 and 42 as further trees.
    return delimited(40, options);
}

void expect_read_as_protobuf_reads(const std::string& payload, bool accepted, const std::string& name)
{
    // An empty optional means protobuf refused the payload.
    const std::optional<std::string> protobuf = tree_reading::by_protobuf(payload);
    // This checks the case's stated verdict against protobuf, so a wrongly marked case fails even
    // when both readers agree.
    EXPECT_EQ(protobuf.has_value(), accepted) << name;
    // The texts must be equal, or both readings must be empty. A refusal on one side alone fails.
    EXPECT_EQ(tree_reading::in_place(payload), protobuf) << name;
}

TEST(wire_reply, reads_every_tree_as_protobuf_does)
{
    // This option, with key A and value x, is reused as a small tree in many cases.
    const std::string a = option(key("A") + value({"x"}));
    const struct {
        const char* name;
        std::string payload;
        bool accepted;
    } cases[] = {
        {"nested tree", reply(active(option(key("Root") + tree(option(key("LogLevel") + value({"Notice"})))))), true},
        {"three trees, fields between", reply(active(a) + field(99, 0, varint(5)) + delimited(41, a) + delimited(42, "")),
         true},
        {"a tree sent twice is one tree", reply(active(a) + delimited(41, a) + active(option(key("B") + value({})))),
         true},
        {"no tree", reply(""), true},
        {"no reply tag", active(a), false},
        {"the last key holds", reply(active(option(key("A") + value({"x"}) + key("B")))), true},
        {"value pieces merge", reply(active(option(key("A") + value({"x"}) + value({"y", "z"})))), true},
        {"tree pieces merge", reply(active(option(key("A") + tree(a) + tree(option(key("B")))))), true},
        {"a tree drops the value before it", reply(active(option(key("A") + value({"x"}) + tree(a)))), true},
        {"a value drops the tree before it, keyless options too",
         reply(active(option(key("A") + tree(option(value({"x"}))) + value({"y"})))), true},
        {"an option kept without key", reply(active(option(value({"x"})))), false},
        {"a keyless option in a kept tree piece",
         reply(active(option(key("A") + tree(a) + tree(option(value({"x"})))))), false},
        {"a keyless option in a tree dropped, then kept again",
         reply(active(option(key("A") + tree(option(value({}))) + value({}) + tree(a)))), true},
        {"a malformed value that a tree drops", reply(active(option(key("A") + delimited(2, "\x0a\x05" "ab") + tree(a)))),
         false},
        {"unknown fields at every level",
         reply(active(field(1, 0, varint(7)) + field(9, 5, "abcd") +
                      option(field(9, 0, varint(1)) + key("A") + field(1, 0, varint(2)) + field(8, 1, "12345678") +
                             delimited(2, delimited(1, "x") + field(2, 0, varint(3)) + group(5, "")) +
                             group(6, field(1, 0, varint(1)) + group(7, key("in")))))),
         true},
        {"a tree's number with another wire type", reply(field(40, 0, varint(1)) + field(41, 5, "abcd")), true},
        {"a group ended by another number", reply(active(field(6, 3, "") + field(7, 4, ""))), false},
        {"a group without its end", reply(active(field(6, 3, key("x")))), false},
        {"a zero tag", reply(active(a + std::string(1, '\0'))), false},
        {"a field number zero", reply(active(field(0, 0, varint(1)))), false},
        {"an end of group in a message", reply(active(a + field(3, 4, ""))), false},
        {"wire type 6", reply(active(varint(1 << 3 | 6))), false},
        {"wire type 7", reply(active(varint(1 << 3 | 7) + "1234")), false},
        {"a length past the end", reply(active(delimited(1, key("A")).substr(0, 4))), false},
        {"a tree past the end", reply(delimited(40, a).substr(0, 3)), false},
        {"a five-byte tag", reply(active(std::string("\x8a\x80\x80\x80\x00", 5) + varint(a.size()) + a)), true},
        {"a five-byte tag past 32 bits", reply(active(std::string("\x8a\x80\x80\x80\x10", 5) + varint(a.size()) + a)), true},
        {"a six-byte tag", reply(active(std::string("\x8a\x80\x80\x80\x80\x00", 6) + varint(a.size()) + a)), false},
        {"a five-byte length", reply(active(std::string("\x0a\x81\x80\x80\x80\x00", 6) + "A")), false},
        {"a five-byte length that fits", reply(active(option(std::string("\x0a\x81\x80\x80\x80\x00", 6) + "A"))),
         true},
        {"a length's fifth byte of 8", reply(active(std::string("\x0a\x80\x80\x80\x80\x08", 6))), false},
        {"a ten-byte varint", reply(active(field(9, 0, std::string(9, '\xff') + '\x01'))), true},
        {"an eleven-byte varint", reply(active(field(9, 0, std::string(10, '\xff') + '\x01'))), false},
        {"a fixed64 past the end", reply(active(field(9, 1, "1234567"))), false},
    };
    // Each failure is reported with its case name.
    for (const auto& c : cases)
        expect_read_as_protobuf_reads(c.payload, c.accepted, c.name);
}

// Protobuf refuses messages and groups nested more than 100 deep; so must the
// tool, on both sides of the limit.
TEST(wire_reply, refuses_what_is_nested_too_deep_where_protobuf_does)
{
    // These flags record whether the depths tried fall on both sides of protobuf's limit.
    bool accepted = false, refused = false;
    for (int levels = 45; levels <= 52; ++levels) {
        // The innermost option is a leaf with one value.
        std::string options = option(key("leaf") + value({"x"}));
        // Each level wraps the options in two more length-delimited fields, a tree and an option
        // around it.
        for (int i = 0; i < levels; ++i)
            options = option(key("k") + tree(options));
        const std::string payload = reply(active(options));
        (tree_reading::by_protobuf(payload) ? accepted : refused) = true;
        // The expected verdict comes from protobuf itself, so this checks that the readers agree,
        // not where the limit lies.
        expect_read_as_protobuf_reads(payload, tree_reading::by_protobuf(payload).has_value(),
                                      std::to_string(levels) + " trees deep");
    }
    for (int depth = 95; depth <= 100; ++depth) {
        std::string groups;
        // Each pass wraps the earlier groups in one more group 6, and the innermost group is
        // empty. An unknown group still counts toward the nesting depth.
        for (int i = 0; i < depth; ++i)
            groups = group(6, groups);
        // The groups sit as unknown fields in a keyed option, under the active map and the reply.
        const std::string payload = reply(active(option(key("A") + groups)));
        (tree_reading::by_protobuf(payload) ? accepted : refused) = true;
        expect_read_as_protobuf_reads(payload, tree_reading::by_protobuf(payload).has_value(),
                                      std::to_string(depth) + " groups deep");
    }
    // If every depth is accepted, or every depth refused, the limit was never crossed, and the
    // agreement above proves nothing about it.
    EXPECT_TRUE(accepted && refused) << "the limit lies outside the levels tried";
}

} // namespace
