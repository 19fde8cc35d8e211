#include "bench/ini_sample.h"

#include <stdexcept>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "cf_config_bundle.pb.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "vadodor/config/bundle_lex.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/journal_entry.h"

namespace {

// The keyed sub-section families; the first element of each is built with the
// sections, later ones are copies of it under new tags.
struct family_t {
    const char* section;
    const char* key;
    const char* option;
    const char* value;
};
const family_t families[] = {
    {"ClamD", "Endpoint", "ReadTimeout", "20s"},
    {"SMBWarden", "Share", "ScanTimeout", "1m"},
    {"LookupD", "Ldap", "Url", "ldap://dc1.example.org"},
    {"LookupD", "Ad", "Host", "dc2.example.org"},
};
const char* const first_tag = "site1";

// Root's directories and sockets under `top`, the first element of every family, and
// nothing else: the rest is what the builder completes.
cf_lex_map_t master_tree(const std::string& top)
{
    cf_lex_map_t tree;
    auto& root = tree.get("Root").make_map();
    for (const char* dir : {"RunDir", "VarLibDir", "CacheDir", "TempDir"}) {
        const std::string path = top + "/" + dir;
        boost::filesystem::create_directories(path);
        root.get(dir).make_list() = {path};
    }
    root.get("PublicSocketPath").make_list() = {top + "/RunDir/.orvex.public"};
    root.get("AdminSocketPath").make_list() = {top + "/RunDir/.orvex.admin"};
    for (const family_t& family : families) {
        auto& elements = tree.get(family.section).make_map().get(family.key).make_map();
        elements.get(first_tag).make_map().get(family.option).make_list() = {family.value};
    }
    return tree;
}

// Throws std::runtime_error naming the journal's first error, if any.
void check_journal(const cf_journal_t& journal)
{
    for (const auto& [key, entry] : journal.entries())
        if (cf_journal_entry_code(entry))
            throw std::runtime_error("INI sample: " + key + ": " + cf_journal_entry_text(entry));
}

// The tree as an administrator writes it: no empty option, each option once
// (the first of several rules), and no component started.
cf_lex_map_t as_written(const cf_lex_map_t& tree)
{
    cf_lex_map_t written;
    for (const auto& [key, value] : tree) {
        if (value.map()) {
            written.append(key, as_written(*value.map()));
        } else if (value.list() && !value.list()->empty() && !value.list()->front().empty()) {
            const std::string text = cf_lex_key_eq(key, "Start") ? "no" : value.list()->front();
            written.append(key, cf_lex_value_t(cf_lex_value_t::list_t{text}));
        }
    }
    return written;
}

// The completed active set written out as a document.
std::string document_text(const std::string& top)
{
    cf_config_store_t store;
    store.stage(master_tree(top), false);
    check_journal(*store.journal());
    cf_ini_file_t document;
    document.apply(as_written(cf_bundle_to_lex_map(store.staging_active()->bundle())));
    return document.text();
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

bool is_header(const std::string& line)
{
    return !line.empty() && line.front() == '[';
}

// Appends the lines with the comments an administrator leaves: a blank line
// and a note above every section, a note above every third option.
void append_commented(const std::vector<std::string>& lines, std::vector<std::string>& out)
{
    static const char* const notes[] = {"; kept at the vendor's default", "; raised after the 2023 load test",
                                        "; see the operations wiki, page 12", "; do not change without a ticket"};
    std::size_t option = 0;
    for (const std::string& line : lines) {
        if (is_header(line)) {
            out.push_back("");
            out.push_back("; " + line.substr(1, line.size() - 2) + ": reviewed by the security team");
        } else if (++option % 3 == 0) {
            out.push_back(notes[option / 3 % 4]);
        }
        out.push_back(line);
    }
}

// The block of the first element of `family`: its header and option lines.
std::vector<std::string> first_element(const std::vector<std::string>& lines, const family_t& family)
{
    const std::string header = std::string("[") + family.section + "." + family.key + "." + first_tag + "]";
    std::vector<std::string> block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != header)
            continue;
        block.push_back(lines[i]);
        for (++i; i < lines.size() && !is_header(lines[i]); ++i)
            block.push_back(lines[i]);
        return block;
    }
    throw std::runtime_error("INI sample: no sub-section " + header);
}

} // namespace

std::string make_ini_sample(const std::string& top, std::size_t lines)
{
    const std::vector<std::string> document = split_lines(document_text(top));
    std::vector<std::string> out;
    append_commented(document, out);
    std::vector<std::vector<std::string>> elements;
    for (const family_t& family : families)
        elements.push_back(first_element(document, family));
    for (std::size_t copy = 0; out.size() < lines; ++copy) {
        std::vector<std::string> block = elements[copy % elements.size()];
        const std::string tag = "site" + std::to_string(copy / elements.size() + 2);
        block.front().replace(block.front().rfind('.') + 1, std::string::npos, tag + "]");
        append_commented(block, out);
    }
    std::string text;
    for (const std::string& line : out)
        text += line + "\n";
    cf_config_store_t store;
    store.stage(cf_ini_file_t::parse(text.data(), text.size()).to_lex_map(), false);
    check_journal(*store.journal());
    return text;
}
