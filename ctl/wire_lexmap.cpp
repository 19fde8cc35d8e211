#include "ctl/wire_lexmap.h"

#include "ctl/wire_fields.h"
#include "lexmap.pb.h"

namespace {

using option_t = oc_wire_lexmap_t::option_t;
using field_t = oc_wire_fields_t::field_t;

// The option serialized in `bytes` as protobuf would hold it, its own fields
// read, its nested pieces not; false where they are malformed.
bool decode_option(std::string_view bytes, int depth, option_t& option, bool& has_key)
{
    oc_wire_fields_t fields(bytes, depth);
    field_t field;
    while (fields.next(field)) {
        if (field.wire != oc_wire_fields_t::delimited)
            continue;
        if (field.number == ox::LexOption::kKeyFieldNumber) {
            option.key = field.content;
            has_key = true;
            continue;
        }
        option_t::data_t data = option_t::data_t::none;
        if (field.number == ox::LexOption::kValueFieldNumber)
            data = option_t::data_t::value;
        else if (field.number == ox::LexOption::kMapFieldNumber)
            data = option_t::data_t::tree;
        else
            continue;
        // Setting the other member of the choice drops what the first held.
        if (option.data != data) {
            option.pieces.clear();
            option.data = data;
        }
        option.pieces.push_back(field.content);
    }
    return !fields.failed();
}

// Checks every field of a message nested `depth` deep; `nested` checks each
// length-delimited field numbered `number` one level deeper.
template <typename Nested>
bool check_fields(std::string_view bytes, int depth, std::uint32_t number, Nested nested)
{
    if (depth > oc_wire_fields_t::max_depth)
        return false;
    oc_wire_fields_t fields(bytes, depth);
    field_t field;
    while (fields.next(field))
        if (field.wire == oc_wire_fields_t::delimited && field.number == number && !nested(field, depth + 1))
            return false;
    return !fields.failed();
}

bool check_tree(std::string_view bytes, int depth, bool kept);

bool no_nested(const field_t&, int)
{
    return true;
}

// Every piece of an option is parsed, also one that a later member of its
// choice drops; only what is kept must have its keys.
bool check_option(std::string_view bytes, int depth, bool kept)
{
    if (depth > oc_wire_fields_t::max_depth)
        return false;
    option_t option;
    bool has_key = false;
    if (!decode_option(bytes, depth, option, has_key) || (kept && !has_key))
        return false;
    // The member kept is the one of the last run of pieces, which starts there.
    const char* kept_from = option.pieces.empty() ? nullptr : option.pieces.front().data();
    oc_wire_fields_t fields(bytes, depth);
    field_t field;
    while (fields.next(field)) {
        if (field.wire != oc_wire_fields_t::delimited)
            continue;
        if (field.number == ox::LexOption::kValueFieldNumber && !check_fields(field.content, depth + 1, 0, no_nested))
            return false;
        if (field.number == ox::LexOption::kMapFieldNumber &&
            !check_tree(field.content, depth + 1, kept && kept_from && field.content.data() >= kept_from))
            return false;
    }
    return true;
}

bool check_tree(std::string_view bytes, int depth, bool kept)
{
    return check_fields(bytes, depth, ox::LexMap::kOptionFieldNumber,
                        [kept](const field_t& field, int nested) { return check_option(field.content, nested, kept); });
}

// Calls `each` with the content of every length-delimited field numbered
// `number` of the pieces, which have been checked.
template <typename Each>
void for_each_field(const oc_wire_pieces_t& pieces, std::uint32_t number, Each each)
{
    for (std::string_view piece : pieces) {
        oc_wire_fields_t fields(piece, 0);
        field_t field;
        while (fields.next(field))
            if (field.wire == oc_wire_fields_t::delimited && field.number == number)
                each(field.content);
    }
}

} // namespace

std::size_t option_t::for_each_item(const std::function<void(std::string_view)>& item) const
{
    std::size_t count = 0;
    if (data == data_t::value)
        for_each_field(pieces, ox::LexValue::kItemFieldNumber, [&](std::string_view text) {
            ++count;
            item(text);
        });
    return count;
}

oc_wire_lexmap_t option_t::tree() const
{
    return data == data_t::tree ? oc_wire_lexmap_t(pieces) : oc_wire_lexmap_t();
}

std::optional<oc_wire_lexmap_t> oc_wire_lexmap_t::read(oc_wire_pieces_t pieces, int depth)
{
    for (std::string_view piece : pieces)
        if (!check_tree(piece, depth, true))
            return std::nullopt;
    return oc_wire_lexmap_t(std::move(pieces));
}

void oc_wire_lexmap_t::for_each(const std::function<void(const option_t&)>& option) const
{
    // One option's pieces are seldom more than one; their array is reused.
    option_t decoded;
    for_each_field(pieces_, ox::LexMap::kOptionFieldNumber, [&](std::string_view bytes) {
        decoded.key = {};
        decoded.data = option_t::data_t::none;
        decoded.pieces.clear();
        bool has_key = false;
        decode_option(bytes, 0, decoded, has_key);
        option(decoded);
    });
}

void oc_wire_lexmap_t::append(const oc_wire_lexmap_t& more)
{
    pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
}

oc_wire_lexmap_t oc_wire_lexmap_t::copied_to(std::deque<std::string>& store) const
{
    oc_wire_pieces_t copies;
    for (std::string_view piece : pieces_)
        copies.push_back(store.emplace_back(piece));
    return oc_wire_lexmap_t(std::move(copies));
}
