#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

#include "vadodor/config/journal_entry.h"

namespace ox {
class SetOptionResult;
}
class cf_lex_map_t;

// The per-option results of one configuration change, keyed by full option name
// ("Root.LogLevel"). Keys that differ only in ASCII case or "_" are one key.
// Written and read on the daemon's main thread; shared through std::shared_ptr.
class cf_journal_t
{
public:
    struct key_less_t
    {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using entries_t = std::map<std::string, cf_journal_entry_t, key_less_t>;

    // A journal that keeps every "ok" entry.
    cf_journal_t() = default;
    // A journal that keeps the "ok" entries of `ok_section` alone, those that
    // section_journal(ok_section) selects; none for an empty text. A large
    // configuration makes one per option, which a reader of the other
    // entries need not pay for.
    explicit cf_journal_t(std::string ok_section);

    // Enters a (sub-)section; a first-level section becomes a known section.
    void push_section(const std::string& name);
    // Leaves the innermost section.
    void pop_section();
    // The section stack joined with "." and, when not empty, "." and `name`.
    std::string full_name(const std::string& name) const;

    // The adders take a field name ("log_level"), which is made CamelCase and
    // prefixed with the section stack. add_ok and add_unknown_option record only
    // for a key without entry, add_auto_value for a key without an error entry;
    // every other adder replaces the key's entry.
    void add_ok(const std::string& option);
    void add_unknown_option(const std::string& option);
    void add_auto_value(const std::string& option, const std::string& value);
    void add_invalid(const std::string& option, const std::string& value);
    void add_last_value(const std::string& option, const std::string& value);
    void add_replaced(const std::string& option, const std::string& value,
                      const std::string& replacement);
    // Empty limit texts are left out of the entry.
    void add_clamped(const std::string& option, const std::string& value,
                     const std::string& replacement, const std::string& lower_limit,
                     const std::string& upper_limit);
    // The tag is taken as written (no CamelCase).
    void add_invalid_tag(const std::string& tag);
    void add_file_error(const std::string& option, const std::string& file,
                        const boost::system::error_code& error);
    // Records the bare name, unless it matches a known first-level section.
    void add_unknown_section(const std::string& name);

    // True when any entry's code is not zero.
    bool has_errors() const;
    // Logs the errors at Warning and the other entries but "ok" at Info.
    void log() const;
    // Logs the errors at Debug as prefix, name, ": " and the code's message.
    void dump(const std::string& prefix) const;
    // Appends one item per entry, in key order, "ok" entries included.
    void to_set_option_result(ox::SetOptionResult& result) const;
    // A new journal with the entries of the options (or empty sections) the
    // tree names, and the errors of the sections it names (an unknown section
    // or an invalid tag).
    std::shared_ptr<cf_journal_t> select(const cf_lex_map_t& tree) const;
    // A new journal with the entry of the section itself and those whose key
    // begins with section + "." (byte for byte: case and "_" count here).
    std::shared_ptr<cf_journal_t> section_journal(const std::string& section) const;

    const entries_t& entries() const { return entries_; }

private:
    // The section stack joined with ".", and its length before each push.
    std::string path_;
    std::vector<std::size_t> path_lengths_;
    entries_t entries_;
    std::set<std::string, key_less_t> known_sections_;
    // The section whose "ok" entries alone are kept, if not all are.
    std::optional<std::string> ok_section_;

    std::string option_key(const std::string& option) const;
    // Replaces the entry of `key` by one of `kind` named `key` with `value`,
    // and returns it for the caller to add what else it takes.
    cf_journal_entry_t& put(const std::string& key, cf_journal_kind_t kind,
                            std::optional<std::string> value);
    void put_new(const std::string& key, cf_journal_kind_t kind);
    void select(const cf_lex_map_t& tree, const std::string& prefix, cf_journal_t& into) const;
};
