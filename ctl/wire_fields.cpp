/*
 * Reads one protobuf message field by field from a string_view that shrinks as bytes are consumed.
 * next reads a tag, then either slices out a length-delimited field's content or skips any other
 * value through skip_value, which recurses into groups up to max_depth. On any refusal, fail
 * empties the view and sets failed_, so every later call to next returns false at once. Each
 * field's bytes span from its tag to where the view stands after its value.
 */
#include "ctl/wire_fields.h"

#include <climits>

namespace {

// Protobuf refuses a length that could overflow its limits past its 16 bytes of slop.
constexpr std::uint32_t max_size = INT_MAX - 16;

} // namespace

bool oc_wire_fields_t::fail() noexcept
{
    failed_ = true;
    // Emptying the view makes the next call to next stop at its empty check instead of reading on
    // from a broken position.
    rest_ = {};
    return false;
}

bool oc_wire_fields_t::skip(std::size_t count) noexcept
{
    if (count > rest_.size())
        return false;
    rest_.remove_prefix(count);
    return true;
}

// At most five bytes; bits past the 32nd are dropped, as protobuf drops them.
bool oc_wire_fields_t::read_tag(std::uint32_t& tag) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < 5 && i < static_cast<int>(rest_.size()); ++i) {
        const auto byte = static_cast<std::uint8_t>(rest_[i]);
        value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
        if (byte < 0x80) {
            rest_.remove_prefix(i + 1);
            tag = value;
            return true;
        }
    }
    return false;
}

bool oc_wire_fields_t::read_varint() noexcept
{
    for (int i = 0; i < 10 && i < static_cast<int>(rest_.size()); ++i)
        if (static_cast<std::uint8_t>(rest_[i]) < 0x80) {
            rest_.remove_prefix(i + 1);
            return true;
        }
    return false;
}

// At most five bytes, the fifth below 8, and no more than max_size.
bool oc_wire_fields_t::read_size(std::uint32_t& size) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < 5 && i < static_cast<int>(rest_.size()); ++i) {
        const auto byte = static_cast<std::uint8_t>(rest_[i]);
        // The fifth byte supplies bits 28 and up, so a byte of 8 or more there would need bit 32.
        // Such a size is refused rather than truncated.
        if (i == 4 && byte >= 8)
            return false;
        value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
        if (byte < 0x80) {
            rest_.remove_prefix(i + 1);
            size = value;
            return value <= max_size;
        }
    }
    return false;
}

bool oc_wire_fields_t::skip_value(std::uint32_t tag, int depth) noexcept
{
    std::uint32_t size = 0;
    switch (tag & 7) {
    case varint: return read_varint();
    case fixed64: return skip(8);
    case delimited: return read_size(size) && skip(size);
    case start_group: return depth < max_depth && skip_group(tag, depth + 1);
    case fixed32: return skip(4);
    default: return false;
    }
}

bool oc_wire_fields_t::skip_group(std::uint32_t start, int depth) noexcept
{
    for (;;) {
        std::uint32_t tag = 0;
        if (!read_tag(tag) || tag == 0)
            return false;
        // An end tag closes the group only when it carries the same field number. For example,
        // start tag 0x0B (field 1, start_group) must be matched by 0x0C, which is start + 1.
        if ((tag & 7) == end_group)
            return tag == start + 1;
        if ((tag >> 3) == 0 || !skip_value(tag, depth))
            return false;
    }
}

bool oc_wire_fields_t::next(field_t& field) noexcept
{
    if (rest_.empty())
        return false;
    const std::string_view start = rest_;
    std::uint32_t tag = 0;
    // A zero tag or an end of group ends a message early, which protobuf refuses.
    if (!read_tag(tag) || tag == 0 || (tag & 7) == end_group || (tag >> 3) == 0)
        return fail();
    field.number = tag >> 3;
    field.wire = static_cast<wire_t>(tag & 7);
    field.content = {};
    if (field.wire == delimited) {
        std::uint32_t size = 0;
        // The second test refuses a length that runs past the end of the message.
        if (!read_size(size) || size > rest_.size())
            return fail();
        field.content = rest_.substr(0, size);
        rest_.remove_prefix(size);
    } else if (!skip_value(tag, depth_)) {
        return fail();
    }
    field.bytes = start.substr(0, start.size() - rest_.size());
    return true;
}
