#include "ctl/wire_lexmap.h"

#include "ctl/wire_fields.h"
#include "lexmap.pb.h"

namespace {

using option_t = oc_wire_lexmap_t::option_t;
using field_t = oc_wire_fields_t::field_t;

bool is_piece(const field_t& field, std::uint32_t number)
{
    return field.wire == oc_wire_fields_t::delimited && field.number == number;
}

// Calls `each` with every piece of `pieces`, whose fields are read nested
// `depth` deep; false where they are malformed.
template <typename Each>
bool for_each_piece(const oc_wire_pieces_t& pieces, int depth, Each each)
{
    oc_wire_fields_t fields(pieces.fields, depth);
    field_t field;
    while (fields.next(field))
        if (is_piece(field, pieces.number) && !each(field))
            return false;
    return !fields.failed();
}

// The option serialized in `bytes` as protobuf would hold it, its own fields
// read, its nested pieces not; false where they are malformed.
bool decode_option(std::string_view bytes, int depth, option_t& option, bool& has_key)
{
    const char* run = nullptr;
    oc_wire_fields_t fields(bytes, depth);
    field_t field;
    while (fields.next(field)) {
        if (field.wire != oc_wire_fields_t::delimited)
            continue;
        option_t::data_t data = option_t::data_t::none;
        if (field.number == ox::LexOption::kKeyFieldNumber) {
            option.key = field.content;
            has_key = true;
        } else if (field.number == ox::LexOption::kValueFieldNumber) {
            data = option_t::data_t::value;
        } else if (field.number == ox::LexOption::kMapFieldNumber) {
            data = option_t::data_t::tree;
        }
        // Setting the other member of the choice drops what the first held.
        if (data != option_t::data_t::none && data != option.data) {
            option.data = data;
            option.pieces.number = field.number;
            run = field.bytes.data();
        }
    }
    if (run)
        option.pieces.fields = bytes.substr(run - bytes.data());
    return !fields.failed();
}

bool check_tree(std::string_view bytes, int depth, bool kept);

bool check_value(std::string_view bytes, int depth)
{
    // Number 0 is no field's: every field is only read.
    return depth <= oc_wire_fields_t::max_depth &&
           for_each_piece({bytes, 0}, depth, [](const field_t&) { return true; });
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
    const char* kept_from = option.pieces.fields.data();
    oc_wire_fields_t fields(bytes, depth);
    field_t field;
    while (fields.next(field)) {
        if (is_piece(field, ox::LexOption::kValueFieldNumber) && !check_value(field.content, depth + 1))
            return false;
        if (is_piece(field, ox::LexOption::kMapFieldNumber) &&
            !check_tree(field.content, depth + 1, kept && kept_from && field.bytes.data() >= kept_from))
            return false;
    }
    return true;
}

bool check_tree(std::string_view bytes, int depth, bool kept)
{
    return depth <= oc_wire_fields_t::max_depth &&
           for_each_piece({bytes, ox::LexMap::kOptionFieldNumber}, depth,
                          [&](const field_t& option) { return check_option(option.content, depth + 1, kept); });
}

// Calls `each` with the content of every field numbered `number` of the
// pieces of `run`, which have been checked.
template <typename Each>
void for_each_field(const oc_wire_pieces_t& run, std::uint32_t number, Each each)
{
    for_each_piece(run, 0, [&](const field_t& piece) {
        return for_each_piece({piece.content, number}, 0, [&](const field_t& field) {
            each(field.content);
            return true;
        });
    });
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
    if (!for_each_piece(pieces, depth - 1, [&](const field_t& tree) { return check_tree(tree.content, depth, true); }))
        return std::nullopt;
    return oc_wire_lexmap_t(pieces);
}

void oc_wire_lexmap_t::for_each(const std::function<void(const option_t&)>& option) const
{
    for (const oc_wire_pieces_t& run : runs_)
        for_each_field(run, ox::LexMap::kOptionFieldNumber, [&](std::string_view bytes) {
            option_t decoded;
            bool has_key = false;
            decode_option(bytes, 0, decoded, has_key);
            option(decoded);
        });
}

void oc_wire_lexmap_t::append(const oc_wire_lexmap_t& more)
{
    runs_.insert(runs_.end(), more.runs_.begin(), more.runs_.end());
}

oc_wire_lexmap_t oc_wire_lexmap_t::copied_to(std::deque<std::string>& store) const
{
    oc_wire_lexmap_t copy;
    for (const oc_wire_pieces_t& run : runs_) {
        std::string& fields = store.emplace_back();
        for_each_piece(run, 0, [&](const field_t& piece) {
            fields += piece.bytes;
            return true;
        });
        copy.runs_.push_back({fields, run.number});
    }
    return copy;
}
