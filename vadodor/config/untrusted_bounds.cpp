#include "vadodor/config/untrusted_bounds.h"

#include <cstddef>
#include <string>

#include <boost/system/system_error.hpp>

#include "application.pb.h"
#include "common/error.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/ini_option.h"

namespace {

constexpr std::size_t max_value_size = 4096;
constexpr std::size_t max_list_items = 1024;
constexpr std::size_t max_section_size = 64 * 1024;

[[noreturn]] void refuse(const std::string& name)
{
    throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_ARGUMENT), name);
}

// Writes the tree of `section` into `file` as the INI writer would, refusing
// a value or a list out of bounds, a value with a line break or NUL and a
// sub-section name that would not read back, before it is written.
void write_bounded(const cf_lex_map_t& tree, const std::string& section, cf_ini_file_t& file)
{
    for (const auto& [key, value] : tree) {
        const std::string name = section + "." + key;
        if (const auto* list = value.list()) {
            if (list->size() > max_list_items)
                refuse(name);
            for (const std::string& item : *list)
                if (item.size() > max_value_size || !cf_ini_value_writable(item))
                    refuse(name);
            file.set_option(section, key, *list);
        }
        if (const auto* map = value.map()) {
            if (!cf_lex_is_identifier(key))
                refuse(name);
            write_bounded(*map, name, file);
        }
    }
}

} // namespace

void cf_require_untrusted_bounds(const ox::AppConfig& patch)
{
    const cf_config_set_ptr given = cf_make_config_set(cf_config_set_t(), patch);
    const std::string section = cf_ini_section_for_app(patch.app());
    cf_lex_map_t sections;
    cf_bundle_config_to_lex(*given, sections, patch.app());
    cf_ini_file_t written;
    if (const cf_lex_value_t* tree = sections.find(section); tree && tree->map())
        write_bounded(*tree->map(), section, written);
    if (written.text().size() > max_section_size)
        refuse(section);
}
