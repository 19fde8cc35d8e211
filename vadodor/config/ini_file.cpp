#include "vadodor/config/ini_file.h"

#include <sstream>
#include <stdexcept>

#include "common/lex_key.h"
#include "common/lex_map.h"
#include "vadodor/config/ini_option.h"
#include "vadodor/config/ini_scan.h"
#include "vadodor/config/ini_section.h"

cf_ini_file_t cf_ini_file_t::parse(const char* data, std::size_t size)
{
    cf_ini_file_t file;
    // When cf_ini_scan returns false, the throw discards the partly filled file.
    if (!cf_ini_scan(data, data + size, file.slices_))
        throw std::runtime_error("ini-file syntax error");
    return file;
}

std::string cf_ini_file_t::text() const
{
    std::ostringstream out;
    for (const auto& slice : slices_)
        slice->write(out);
    return std::move(out).str();
}

std::string cf_ini_file_t::section_text(const std::string& section) const
{
    std::ostringstream out;
    bool inside = false;
    for (const auto& slice : slices_) {
        // inside is set anew at every header, so every block of the section contributes its body
        // without the header line, and slices before the first header are never written.
        if (const auto* header = dynamic_cast<const cf_ini_section_t*>(slice.get()))
            inside = cf_lex_key_eq(header->name(), section);
        else if (inside)
            slice->write(out);
    }
    return std::move(out).str();
}

cf_lex_map_t cf_ini_file_t::to_lex_map() const
{
    cf_lex_map_t root;
    cf_lex_map_t* current = nullptr;
    for (const auto& slice : slices_) {
        if (const auto* header = dynamic_cast<const cf_ini_section_t*>(slice.get())) {
            // Each header restarts at the root and descends through its dotted parts with get and
            // make_map, so a repeated section reaches the same map.
            current = &root;
            for (const auto& part : header->path())
                current = &current->get(part).make_map();
        } else if (const auto* option = dynamic_cast<const cf_ini_option_t*>(slice.get())) {
            // Options before the first header belong to no section and are skipped.
            if (!current)
                continue;
            // Values are appended to the existing list, so a repeated option accumulates them in
            // file order.
            auto& list = current->get(option->name()).make_list();
            list.insert(list.end(), option->values().begin(), option->values().end());
        }
    }
    return root;
}
