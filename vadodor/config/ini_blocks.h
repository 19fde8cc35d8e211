#pragma once
// An INI document cut into its blocks (a header and the slices up to the next
// one; the slices before the first header form a block of no section) with an
// index of the blocks by section name, for the edits of cf_ini_file_t: each
// edit touches only the blocks of its section, so a patch of k sections costs
// O(document + k), not O(document × k).

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vadodor/config/ini_slice.h"

class cf_ini_blocks_t {
public:
    // Takes the slices over; release gives them back, edited.
    explicit cf_ini_blocks_t(cf_ini_slices_t&& slices);
    cf_ini_slices_t release();

    // The edits of the same names of cf_ini_file_t, with their contracts.
    bool erase_section(const std::string& section);
    bool erase_option(const std::string& section, const std::string& option);
    void ensure_section(const std::string& section);
    void set_option(const std::string& section, const std::string& option, const std::vector<std::string>& values);

private:
    struct block_t {
        cf_ini_slices_t slices;
        // The next block of the same section, or -1.
        int next = -1;
    };
    // The first and last blocks of each section, by its folded name.
    struct chain_t {
        int first;
        int last;
    };
    // A place in the document: a block and a slice index inside it.
    struct place_t {
        int block;
        std::size_t at;
    };

    std::vector<block_t> blocks_;
    std::unordered_map<std::string, chain_t> sections_;

    // Appends a block that starts with `header`, indexed under its section.
    void add_block(std::unique_ptr<cf_ini_slice_t> header, std::string key);
    // Appends a created header, first ending the document's last line.
    void append_header(const std::string& section);
    // Inserts the slice at the place (after a block's header), first ending
    // the line of the slice before it.
    void insert(place_t place, std::unique_ptr<cf_ini_slice_t> slice);
    // The document's last slice, or null when the document is empty.
    cf_ini_slice_t* last_slice();
    const chain_t* chain(const std::string& section) const;
    // Where a new option of the section goes: after the last option (or, in
    // a block without options, the header) of its last block.
    std::optional<place_t> insertion_place(const std::string& section) const;
};
