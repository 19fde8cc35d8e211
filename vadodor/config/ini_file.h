#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vadodor/config/ini_slice.h"

class cf_ini_blocks_t;
class cf_lex_map_t;

// The configuration file as an ordered list of slices that keep the bytes they
// were read from: writing it back reproduces the file, and an edit changes only
// the slices it touches. Section and option names match under cf_lex_key_eq.
// Owners share it through std::shared_ptr; it has no lock of its own.
class cf_ini_file_t
{
public:
    cf_ini_file_t() = default;
    cf_ini_file_t(cf_ini_file_t&&) noexcept = default;
    cf_ini_file_t& operator=(cf_ini_file_t&&) noexcept = default;

    // The document of `size` bytes at `data` (NUL and CR are ordinary bytes).
    // Throws std::runtime_error "ini-file syntax error" on a text it rejects.
    static cf_ini_file_t parse(const char* data, std::size_t size);

    // The whole document, every slice written in order.
    std::string text() const;
    // The bodies of every block of the section, headers left out, in file
    // order, with the comment runs that end them; empty when there is none.
    std::string section_text(const std::string& section) const;
    // The document as an option tree: sections nest by the dots of their names,
    // repeated sections merge, repeated options append their values.
    cf_lex_map_t to_lex_map() const;

    const cf_ini_slices_t& slices() const { return slices_; }

    // Removes every block of the section with its header and its trailing
    // comment runs; true when anything was removed.
    bool erase_section(const std::string& section);
    // Removes every line of the option in every block of the section; true when
    // anything was removed.
    bool erase_option(const std::string& section, const std::string& option);
    // Makes the section exist exactly once and empty (its first header stays).
    void ensure_section(const std::string& section);
    // Gives the option exactly these values: at the place of its last line, or
    // after the last option of the section's last block, or in a new section at
    // the end. Throws std::invalid_argument, changing nothing, when a value
    // holds CR, LF or NUL.
    void set_option(const std::string& section, const std::string& option,
                    const std::vector<std::string>& values);
    // Applies a patch: a nested tree is a (sub-)section, a list sets an option,
    // nil removes an option and the sub-section of that name, an empty tree
    // empties a section; an empty patch changes nothing. Throws
    // std::invalid_argument, changing nothing, when a value holds CR, LF or NUL
    // or a key would not read back as its own option or section name. Logs each
    // step at Debug ("IniFile: ...").
    void apply(const cf_lex_map_t& patch);
    // Replaces every block of the section by one header and `body` at the place
    // of the last block (at the end when there is none). Throws
    // std::runtime_error "ini-section syntax error" or "ini-section with section
    // title", changing nothing, for a body that is not a section body.
    void replace_section(const std::string& section, const std::string& body);

private:
    cf_ini_slices_t slices_;

    // Runs the edit on the document cut into blocks, and returns its result.
    template <class Edit>
    auto edit(Edit edit);
    void apply(cf_ini_blocks_t& blocks, const cf_lex_map_t& patch, std::vector<std::string>& path);
    void apply_nil(cf_ini_blocks_t& blocks, const std::string& section, const std::string& key);
    // Inserts the slice before position `at`, first ending the line of the
    // slice before it.
    void insert(std::size_t at, std::unique_ptr<cf_ini_slice_t> slice);
};
