#pragma once
// A cursor over the fields of one serialized protobuf message, read as the
// protobuf library itself reads them: the same varint and tag limits, unknown
// fields and groups skipped by its rules, and its limit of 100 nested
// messages. It never reads past the bytes it is given.

#include <cstdint>
#include <string_view>

class oc_wire_fields_t {
public:
    // Protobuf's default limit of nested messages and groups.
    static constexpr int max_depth = 100;

    enum wire_t : std::uint8_t { varint = 0, fixed64 = 1, delimited = 2, start_group = 3, end_group = 4, fixed32 = 5 };

    struct field_t {
        std::uint32_t number = 0;
        wire_t wire = varint;
        // A length-delimited field's content, empty for any other.
        std::string_view content;
        // The field whole, its tag included.
        std::string_view bytes;
    };

    // The fields of a message nested `depth` messages deep (0 for the message
    // of a frame itself).
    oc_wire_fields_t(std::string_view message, int depth) noexcept : rest_(message), depth_(depth) {}

    // Reads the next field into `field`; false at the end of the message and
    // where protobuf would refuse the message (then failed() is true).
    bool next(field_t& field) noexcept;
    bool failed() const noexcept { return failed_; }

private:
    bool fail() noexcept;
    bool read_tag(std::uint32_t& tag) noexcept;
    bool read_varint() noexcept;
    bool read_size(std::uint32_t& size) noexcept;
    bool skip(std::size_t count) noexcept;
    // Skips the rest of a group opened by `tag` at `depth`, its end tag included.
    bool skip_group(std::uint32_t tag, int depth) noexcept;
    bool skip_value(std::uint32_t tag, int depth) noexcept;

    std::string_view rest_;
    int depth_;
    bool failed_ = false;
};
