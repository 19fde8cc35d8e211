#include "vadodor/tasks/lex_tree_sizes.h"

#include <google/protobuf/wire_format_lite.h>

#include "common/lex_key.h"
#include "lexmap.pb.h"

using google::protobuf::internal::WireFormatLite;

cf_lex_tree_sizes_t::cf_lex_tree_sizes_t(const ox::LexMap& tree)
    : size_(tree.ByteSizeLong())
{
    entries_.reserve(tree.option_size());
    for (const ox::LexOption& option : tree.option())
        entries_.push_back({option.key(), option.ByteSizeLong(),
                            option.has_map() ? std::make_unique<cf_lex_tree_sizes_t>(option.map()) : nullptr});
}

std::size_t cf_lex_tree_sizes_t::size(const std::optional<std::string>& section) const
{
    return section ? narrowed_size(*section) : size_;
}

// Narrowed as the reply is: of each level only the first entry named by the
// path's next name, and of that entry's map only what the rest names; an entry
// sent without a map goes whole. The path is walked name by name.
std::size_t cf_lex_tree_sizes_t::narrowed_size(std::string_view path) const
{
    const cf_lex_path_step_t step = cf_lex_path_step(path);
    for (const entry_t& entry : entries_)
        if (cf_lex_key_eq(entry.key, step.name)) {
            const std::size_t size = step.rest && entry.map
                                         ? cf_delimited_field_size(ox::LexOption::kKeyFieldNumber, entry.key.size())
                                               + cf_delimited_field_size(ox::LexOption::kMapFieldNumber,
                                                                         entry.map->narrowed_size(*step.rest))
                                         : entry.size;
            return cf_delimited_field_size(ox::LexMap::kOptionFieldNumber, size);
        }
    return 0;
}

std::size_t cf_delimited_field_size(int number, std::size_t size)
{
    return WireFormatLite::TagSize(number, WireFormatLite::TYPE_BYTES) + WireFormatLite::LengthDelimitedSize(size);
}
