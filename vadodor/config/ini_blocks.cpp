/*
 * Splits an INI document's slices into blocks, each a header and the slices up to the next header,
 * and chains the blocks of each section through next. The chains are indexed by normalized name,
 * so an edit visits only its own section's blocks. Edits empty a block's slices but never remove
 * the block, so the indices held in next and in the chains stay valid. release joins the blocks
 * back in vector order, which is document order because new blocks go at the end, and leaves the
 * object empty.
 */
#include "vadodor/config/ini_blocks.h"

#include "common/lex_key.h"
#include "vadodor/config/ini_comment.h"
#include "vadodor/config/ini_option.h"
#include "vadodor/config/ini_section.h"

namespace {

// Only an option slice can match; headers and comment runs never do.
bool is_option_named(const cf_ini_slice_t& slice, const std::string& option)
{
    const auto* found = dynamic_cast<const cf_ini_option_t*>(&slice);
    return found && cf_lex_key_eq(found->name(), option);
}

} // namespace

cf_ini_blocks_t::cf_ini_blocks_t(cf_ini_slices_t&& slices)
{
    // The block of no section, possibly empty, is always the first.
    blocks_.emplace_back();
    for (auto& slice : slices) {
        if (const auto* header = dynamic_cast<const cf_ini_section_t*>(slice.get())) {
            // The key is normalized the same way every later lookup normalizes its section, so
            // they find this chain.
            std::string key = cf_lex_key_normalize(header->name());
            add_block(std::move(slice), std::move(key));
        } else {
            blocks_.back().slices.push_back(std::move(slice));
        }
    }
    // The moved-from pointers are dropped, leaving the caller's vector empty.
    slices.clear();
}

cf_ini_slices_t cf_ini_blocks_t::release()
{
    cf_ini_slices_t slices;
    for (auto& block : blocks_)
        for (auto& slice : block.slices)
            slices.push_back(std::move(slice));
    blocks_.clear();
    sections_.clear();
    return slices;
}

void cf_ini_blocks_t::add_block(std::unique_ptr<cf_ini_slice_t> header, std::string key)
{
    const int added = static_cast<int>(blocks_.size());
    blocks_.emplace_back().slices.push_back(std::move(header));
    // try_emplace starts the chain at the new block for a new section; a repeated header links the
    // section's previous last block to it. With [a] in block 1, [b] in block 2 and [a] in block 3,
    // a's chain becomes {1, 3} and blocks_[1].next becomes 3.
    const auto [chain, first] = sections_.try_emplace(std::move(key), chain_t {added, added});
    if (first)
        return;
    blocks_[chain->second.last].next = added;
    chain->second.last = added;
}

const cf_ini_blocks_t::chain_t* cf_ini_blocks_t::chain(const std::string& section) const
{
    const auto found = sections_.find(cf_lex_key_normalize(section));
    return found == sections_.end() ? nullptr : &found->second;
}

cf_ini_slice_t* cf_ini_blocks_t::last_slice()
{
    // Emptied blocks stay in place; the first non-empty one from the end is
    // met at once after an append.
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block)
        if (!block->slices.empty())
            return block->slices.back().get();
    return nullptr;
}

void cf_ini_blocks_t::insert(place_t place, std::unique_ptr<cf_ini_slice_t> slice)
{
    // A place is never before a block's header: a slice precedes it there.
    auto& slices = blocks_[place.block].slices;
    // place.at is at least 1 because slice 0 of a chained block is its header, so at - 1 names a
    // slice.
    slices[place.at - 1]->ensure_newline();
    slices.insert(slices.begin() + static_cast<std::ptrdiff_t>(place.at), std::move(slice));
}

void cf_ini_blocks_t::append_header(const std::string& section)
{
    if (auto* last = last_slice())
        last->ensure_newline();
    add_block(std::make_unique<cf_ini_section_t>(section), cf_lex_key_normalize(section));
}

bool cf_ini_blocks_t::erase_section(const std::string& section)
{
    const auto found = sections_.find(cf_lex_key_normalize(section));
    if (found == sections_.end())
        return false;
    // Headers and trailing comment runs go along with the options; the emptied blocks stay linked,
    // but the chain is unreachable once the index entry is erased.
    for (int block = found->second.first; block >= 0; block = blocks_[block].next)
        blocks_[block].slices.clear();
    sections_.erase(found);
    return true;
}

bool cf_ini_blocks_t::erase_option(const std::string& section, const std::string& option)
{
    const chain_t* found = chain(section);
    bool erased = false;
    // A missing section starts the walk at -1, so nothing is erased and the result is false.
    for (int block = found ? found->first : -1; block >= 0; block = blocks_[block].next) {
        auto& slices = blocks_[block].slices;
        const auto before = slices.size();
        std::erase_if(slices, [&](const auto& slice) { return is_option_named(*slice, option); });
        erased = erased || slices.size() != before;
    }
    return erased;
}

void cf_ini_blocks_t::ensure_section(const std::string& section)
{
    const auto found = sections_.find(cf_lex_key_normalize(section));
    if (found == sections_.end())
        return append_header(section);
    // The first header stays; everything else of the section goes.
    const int first = found->second.first;
    // Slice 0 of the first block is its header, so resize(1) keeps only that header. Cutting next
    // and resetting last makes later inserts of the section land in this block.
    blocks_[first].slices.resize(1);
    for (int block = blocks_[first].next; block >= 0; block = blocks_[block].next)
        blocks_[block].slices.clear();
    blocks_[first].next = -1;
    found->second.last = first;
}

std::optional<cf_ini_blocks_t::place_t> cf_ini_blocks_t::insertion_place(const std::string& section) const
{
    const chain_t* found = chain(section);
    if (!found)
        return std::nullopt;
    const auto& slices = blocks_[found->last].slices;
    std::size_t at = 1; // after the header
    // The place follows the last option, skipping trailing comment runs. For [header, opt,
    // comment, opt, comment], at becomes 4; a block without options keeps at at 1, just after the
    // header.
    for (std::size_t i = 1; i < slices.size(); ++i)
        if (dynamic_cast<const cf_ini_option_t*>(slices[i].get()))
            at = i + 1;
    return place_t {found->last, at};
}

void cf_ini_blocks_t::set_option(const std::string& section, const std::string& option,
                                 const std::vector<std::string>& values)
{
    // Made first: it refuses values that cannot be written, before any change.
    auto created = std::make_unique<cf_ini_option_t>(option, values);
    // At the place of the option's last line, when it has lines.
    std::optional<place_t> place;
    const chain_t* found = chain(section);
    for (int block = found ? found->first : -1; block >= 0; block = blocks_[block].next) {
        cf_ini_slices_t kept;
        for (auto& slice : blocks_[block].slices) {
            if (is_option_named(*slice, option))
                place = place_t {block, kept.size()};
            else
                kept.push_back(std::move(slice));
        }
        blocks_[block].slices.swap(kept);
    }
    if (!place)
        place = insertion_place(section);
    if (place)
        return insert(*place, std::move(created));
    if (auto* last = last_slice()) {
        last->ensure_newline();
        // An empty line separates the new section from what precedes it; an empty document gets
        // none.
        blocks_.back().slices.push_back(std::make_unique<cf_ini_comment_t>("\n"));
    }
    append_header(section);
    // The header just appended opens the last block, so the option follows it directly.
    blocks_.back().slices.push_back(std::move(created));
}
