// The editing operations of cf_ini_file_t: they change only the slices that an
// edit touches, so every other byte of the administrator's file stays.
#include "vadodor/config/ini_file.h"

#include <optional>
#include <stdexcept>

#include <boost/algorithm/string/join.hpp>

#include "common/ascii.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/log.h"
#include "vadodor/config/ini_blocks.h"
#include "vadodor/config/ini_option.h"
#include "vadodor/config/ini_scan.h"
#include "vadodor/config/ini_section.h"

namespace {

const cf_ini_section_t* as_header(const cf_ini_slice_t& slice)
{
    return dynamic_cast<const cf_ini_section_t*>(&slice);
}

// True when the header written for `section` reads back as one header of that
// very name; a name with a line break or a bracket would put other lines, even
// other sections, into the file.
bool reads_back_as_header(const std::string& section)
{
    const std::string line = "[" + section + "]\n";
    cf_ini_slices_t scanned;
    if (!cf_ini_scan(line.data(), line.data() + line.size(), scanned) || scanned.size() != 1)
        return false;
    const auto* header = as_header(*scanned.front());
    return header && header->name() == section;
}

// Removes every slice inside a block of `section` (its headers included) for
// which `drop` is true. Returns the index at which the last removed slice
// stood, now that of the slice that followed it, or nothing when none was.
template <class Drop>
std::optional<std::size_t> remove_in_section(cf_ini_slices_t& slices,
                                             const std::string& section, Drop drop)
{
    cf_ini_slices_t kept;
    kept.reserve(slices.size());
    std::optional<std::size_t> last_removed;
    bool inside = false;
    for (auto& slice : slices) {
        if (const auto* header = as_header(*slice))
            inside = cf_lex_key_eq(header->name(), section);
        if (inside && drop(*slice))
            last_removed = kept.size();
        else
            kept.push_back(std::move(slice));
    }
    slices.swap(kept);
    return last_removed;
}

std::string join_path(const std::vector<std::string>& path)
{
    return boost::algorithm::join(path, ".");
}

void log_debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

bool is_option_name(const std::string& key)
{
    return cf_lex_is_identifier(key) && cf_ascii_is_letter(key.front());
}

// Refuses, before any change, a patch that would write what does not read back
// as written: a value with a line break or NUL, a name that is no option name,
// or a (sub-)section key that is empty or holds other bytes than letters,
// digits and "_" (a "." would split the section, a "]" or a line break would
// start another one). An entry may hold a list and a tree at once, and apply
// writes it as the tree: every branch it holds is checked.
void check_writable(const cf_lex_map_t& patch)
{
    for (const auto& entry : patch) {
        const auto* list = entry.value.list();
        const auto* map = entry.value.map();
        if (list) {
            if (!is_option_name(entry.key))
                throw std::invalid_argument("ini-file option name that does not read back");
            for (const auto& value : *list)
                if (!cf_ini_value_writable(value))
                    throw std::invalid_argument("ini-file value with CR, LF or NUL");
        }
        if ((map || !list) && !cf_lex_is_identifier(entry.key))
            throw std::invalid_argument("ini-file section name that does not read back");
        if (map)
            check_writable(*map);
    }
}

} // namespace

void cf_ini_file_t::insert(std::size_t at, std::unique_ptr<cf_ini_slice_t> slice)
{
    if (at != 0)
        slices_[at - 1]->ensure_newline();
    slices_.insert(slices_.begin() + static_cast<std::ptrdiff_t>(at), std::move(slice));
}

// Each single edit cuts the document into blocks once, as a patch does.
template <class Edit>
auto cf_ini_file_t::edit(Edit edit)
{
    cf_ini_blocks_t blocks(std::move(slices_));
    // The slices come back also when an edit throws (bad_alloc alone: the
    // edits check what they write before they change anything).
    struct give_back_t {
        cf_ini_blocks_t& blocks;
        cf_ini_slices_t& slices;
        ~give_back_t() { slices = blocks.release(); }
    } give_back {blocks, slices_};
    return edit(blocks);
}

bool cf_ini_file_t::erase_section(const std::string& section)
{
    return edit([&](cf_ini_blocks_t& blocks) { return blocks.erase_section(section); });
}

bool cf_ini_file_t::erase_option(const std::string& section, const std::string& option)
{
    return edit([&](cf_ini_blocks_t& blocks) { return blocks.erase_option(section, option); });
}

void cf_ini_file_t::ensure_section(const std::string& section)
{
    edit([&](cf_ini_blocks_t& blocks) { blocks.ensure_section(section); });
}

void cf_ini_file_t::set_option(const std::string& section, const std::string& option,
                               const std::vector<std::string>& values)
{
    edit([&](cf_ini_blocks_t& blocks) { blocks.set_option(section, option, values); });
}

void cf_ini_file_t::apply(const cf_lex_map_t& patch)
{
    // Below the top, an empty tree empties its section; at the top it names
    // none, and would otherwise write the header "[]".
    if (patch.empty())
        return;
    check_writable(patch);
    std::vector<std::string> path;
    edit([&](cf_ini_blocks_t& blocks) { apply(blocks, patch, path); });
}

void cf_ini_file_t::apply(cf_ini_blocks_t& blocks, const cf_lex_map_t& patch, std::vector<std::string>& path)
{
    const std::string section = join_path(path);
    if (patch.empty()) {
        blocks.ensure_section(section);
        log_debug("IniFile: Clear [" + section + "] OK");
        return;
    }
    for (const auto& entry : patch) {
        if (const auto* map = entry.value.map()) {
            path.push_back(entry.key);
            apply(blocks, *map, path);
            path.pop_back();
        } else if (const auto* list = entry.value.list()) {
            blocks.set_option(section, entry.key, *list);
            log_debug("IniFile: Change: [" + section + "] " + entry.key + " OK");
        } else {
            apply_nil(blocks, section, entry.key);
        }
    }
}

void cf_ini_file_t::apply_nil(cf_ini_blocks_t& blocks, const std::string& section, const std::string& key)
{
    const std::string sub_section = section + "." + key;
    const bool option_erased = blocks.erase_option(section, key);
    if (option_erased)
        log_debug("IniFile: Erase: [" + section + "] " + key + " OK");
    const bool section_erased = blocks.erase_section(sub_section);
    if (section_erased)
        log_debug("IniFile: Erase: [" + sub_section + "] OK");
    if (!option_erased && !section_erased)
        log_debug("IniFile: Erase: " + sub_section + " Not found");
}

void cf_ini_file_t::replace_section(const std::string& section, const std::string& body)
{
    if (!reads_back_as_header(section))
        throw std::runtime_error("ini-section syntax error");
    cf_ini_slices_t body_slices;
    if (!cf_ini_scan(body.data(), body.data() + body.size(), body_slices))
        throw std::runtime_error("ini-section syntax error");
    for (const auto& slice : body_slices)
        if (as_header(*slice))
            throw std::runtime_error("ini-section with section title");
    // A body whose last line lacks its LF would run into the next header.
    if (!body_slices.empty())
        body_slices.back()->ensure_newline();

    auto place = remove_in_section(slices_, section, [](const cf_ini_slice_t&) { return true; });
    std::size_t at = place.value_or(slices_.size());
    insert(at, std::make_unique<cf_ini_section_t>(section));
    for (auto& slice : body_slices)
        slices_.insert(slices_.begin() + static_cast<std::ptrdiff_t>(++at), std::move(slice));
}
