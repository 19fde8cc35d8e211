/*
 * Records what one configuration change did to each option, under a key made of the dotted section
 * stack and the CamelCase option name, in a map whose comparison folds ASCII case and "_".
 * Sections are entered and left in strict nesting through push_section and pop_section, and each
 * adder keys its entry by the stack as it stands at that call. Error adders replace what a key
 * held, while ok and unknown_option entries only fill an empty key, so a later refusal wins over
 * an earlier success. The finished journal is read back through the log, a SetOptionResult
 * message, or a narrower journal cut by select or section_journal.
 */
#include "vadodor/config/journal.h"

#include "common/error.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "setopt_result.pb.h"

namespace {

// True for the key of the section itself and for those below it (byte for
// byte: case and "_" count here).
bool in_section(std::string_view key, std::string_view section)
{
    // Example: section "Root" matches "Root" and "Root.LogLevel" but not "RootX.A"; the "." test
    // keeps a section from matching a longer sibling name.
    return key.starts_with(section) && (key.size() == section.size() || key[section.size()] == '.');
}

} // namespace

cf_journal_t::cf_journal_t(std::string ok_section) : ok_section_(std::move(ok_section)) {}

bool cf_journal_t::key_less_t::operator()(std::string_view a, std::string_view b) const
{
    return cf_lex_key_less(a, b);
}

void cf_journal_t::push_section(const std::string& name)
{
    // The length before the push is saved so that pop_section can cut path_ back exactly. Example:
    // path "Root" (4), push "Sub" saves 4 and gives "Root.Sub"; the pop resizes to 4.
    path_lengths_.push_back(path_.size());
    // Only a nested section needs the "." separator, since the first push starts from an empty
    // path.
    if (path_lengths_.size() > 1)
        path_ += '.';
    path_ += name;
    // Only first-level names are remembered, and add_unknown_section treats them as known.
    if (path_lengths_.size() == 1)
        known_sections_.insert(name);
}

void cf_journal_t::pop_section()
{
    // Precondition: a matching push_section; cf_journal_section_t pairs the two calls.
    path_.resize(path_lengths_.back());
    path_lengths_.pop_back();
}

std::string cf_journal_t::full_name(const std::string& name) const
{
    std::string full = path_;
    // An empty name gives the section path alone, so a section can key an entry of its own; with
    // an empty stack the name is returned unchanged.
    if (!name.empty()) {
        if (!full.empty())
            full += '.';
        full += name;
    }
    return full;
}

std::string cf_journal_t::option_key(const std::string& option) const
{
    return full_name(cf_lex_camel_case(option));
}

cf_journal_entry_t& cf_journal_t::put(const std::string& key, cf_journal_kind_t kind,
                                      std::optional<std::string> value)
{
    // Fields not set here (replacement, limits, error) start empty, so an entry that replaces an
    // older one keeps nothing of it.
    cf_journal_entry_t entry;
    entry.kind = kind;
    entry.name = key;
    entry.value = std::move(value);
    // An equivalent key keeps its first spelling in the map; the entry is new.
    return entries_.insert_or_assign(key, std::move(entry)).first->second;
}

void cf_journal_t::put_new(const std::string& key, cf_journal_kind_t kind)
{
    // try_emplace leaves an existing entry untouched, whatever its kind, so a first result for a
    // key is never overwritten here.
    const auto [place, added] = entries_.try_emplace(key);
    if (added) {
        place->second.kind = kind;
        place->second.name = key;
    }
}

void cf_journal_t::add_ok(const std::string& option)
{
    // An empty ok_section means no ok entries at all; without this test in_section would still
    // admit an empty key or one that begins with ".".
    if (ok_section_ && ok_section_->empty())
        return;
    std::string key = option_key(option);
    // With no ok_section every ok entry is kept; otherwise only keys inside that section, compared
    // byte for byte.
    if (!ok_section_ || in_section(key, *ok_section_))
        put_new(key, cf_journal_kind_t::ok);
}

void cf_journal_t::add_unknown_option(const std::string& option)
{
    put_new(option_key(option), cf_journal_kind_t::unknown_option);
}

void cf_journal_t::add_auto_value(const std::string& option, const std::string& value)
{
    // The auto value stands in for a value that was refused; the refusal is
    // what the change is answered with.
    const std::string key = option_key(option);
    const auto found = entries_.find(key);
    // A non-zero code converts to true, so only an error entry blocks this; an earlier ok or
    // auto_value entry is replaced.
    if (found != entries_.end() && cf_journal_entry_code(found->second))
        return;
    put(key, cf_journal_kind_t::auto_value, value);
}

void cf_journal_t::add_invalid(const std::string& option, const std::string& value)
{
    put(option_key(option), cf_journal_kind_t::invalid, value);
}

void cf_journal_t::add_last_value(const std::string& option, const std::string& value)
{
    put(option_key(option), cf_journal_kind_t::last_value, value);
}

void cf_journal_t::add_replaced(const std::string& option, const std::string& value,
                                const std::string& replacement)
{
    // put returns the entry stored in the map, so the replacement is set on the stored entry.
    put(option_key(option), cf_journal_kind_t::replaced, value).replacement = replacement;
}

void cf_journal_t::add_clamped(const std::string& option, const std::string& value,
                               const std::string& replacement, const std::string& lower_limit,
                               const std::string& upper_limit)
{
    auto& entry = put(option_key(option), cf_journal_kind_t::clamped, value);
    entry.replacement = replacement;
    // An empty limit leaves the optional unset, so the result item carries no limit on that side.
    if (!lower_limit.empty())
        entry.lower_limit = lower_limit;
    if (!upper_limit.empty())
        entry.upper_limit = upper_limit;
}

void cf_journal_t::add_invalid_tag(const std::string& tag)
{
    // The tag serves both as the last part of the key and as the value shown in the entry's text.
    put(full_name(tag), cf_journal_kind_t::invalid_tag, tag);
}

void cf_journal_t::add_file_error(const std::string& option, const std::string& file,
                                  const boost::system::error_code& error)
{
    const std::string key = option_key(option);
    // The key stays the plain option name so that a later result for the option still replaces
    // this entry; only the shown name carries the file.
    auto& entry = put(key, cf_journal_kind_t::file_error, file);
    entry.name = key + " (" + file + ")";
    entry.error = error;
}

void cf_journal_t::add_unknown_section(const std::string& name)
{
    // The lookup uses the folded comparison, so "root" matches a known "Root"; the key gets no
    // section prefix.
    if (!known_sections_.contains(name))
        put(name, cf_journal_kind_t::unknown_section, std::nullopt);
}

bool cf_journal_t::has_errors() const
{
    for (const auto& [key, entry] : entries_)
        if (cf_journal_entry_code(entry).value() != 0)
            return true;
    return false;
}

void cf_journal_t::log() const
{
    for (const auto& [key, entry] : entries_) {
        if (cf_journal_entry_code(entry).value() != 0) {
            // The level is tested first so that the text is built only when it will be logged.
            if (cf_log_t::level_ <= cf_log_t::Warning)
                cf_log(cf_log_t::Warning, cf_peer_text(entry.name) + ": " + cf_journal_entry_text(entry));
        } else if (entry.kind != cf_journal_kind_t::ok && cf_log_t::level_ <= cf_log_t::Info) {
            cf_log(cf_log_t::Info, cf_peer_text(entry.name) + ": " + cf_journal_entry_text(entry));
        }
    }
}

void cf_journal_t::dump(const std::string& prefix) const
{
    // Returns before the loop when Debug is filtered out, so a large journal is not walked for
    // nothing.
    if (cf_log_t::level_ > cf_log_t::Debug)
        return;
    for (const auto& [key, entry] : entries_) {
        const auto code = cf_journal_entry_code(entry);
        if (code.value() != 0)
            cf_log(cf_log_t::Debug, prefix + cf_peer_text(entry.name) + ": " + code.message());
    }
}

void cf_journal_t::to_set_option_result(ox::SetOptionResult& result) const
{
    for (const auto& [key, entry] : entries_) {
        // Items come out in the map's folded key order; an ok entry gives an item with the zero
        // code.
        auto* item = result.add_item();
        item->set_option(entry.name);
        item->set_result(cf_proto_code(cf_journal_entry_code(entry)));
        if (entry.lower_limit)
            item->set_lower_limit(*entry.lower_limit);
        if (entry.upper_limit)
            item->set_upper_limit(*entry.upper_limit);
    }
}

std::shared_ptr<cf_journal_t> cf_journal_t::select(const cf_lex_map_t& tree) const
{
    auto selected = std::make_shared<cf_journal_t>();
    // The walk starts with an empty prefix, so the tree's top-level keys are matched as they
    // stand.
    select(tree, {}, *selected);
    return selected;
}

void cf_journal_t::select(const cf_lex_map_t& tree, const std::string& prefix,
                          cf_journal_t& into) const
{
    for (const auto& [key, value] : tree) {
        const std::string name = prefix + key;
        // Only a non-empty sub-map is walked; a leaf or an empty section is looked up as an option
        // under its own name.
        const bool descend = value.map() && !value.map()->empty();
        // A section refused whole (unknown, or a key that is no tag) keeps its
        // error also when options follow it: they were never looked at.
        const auto found = entries_.find(name);
        // Example: for the tree {Root: {LogLevel}}, "Root" is copied only when its entry is an
        // error such as unknown_section, and "Root.LogLevel" is copied because it is a leaf.
        if (found != entries_.end() && (!descend || cf_journal_entry_code(found->second)))
            into.entries_.insert_or_assign(found->first, found->second);
        if (descend)
            select(*value.map(), name + ".", into);
    }
}

std::shared_ptr<cf_journal_t> cf_journal_t::section_journal(const std::string& section) const
{
    auto selected = std::make_shared<cf_journal_t>();
    // An unknown section is journalled under its bare name.
    for (const auto& [key, entry] : entries_)
        if (in_section(key, section))
            selected->entries_.emplace(key, entry);
    return selected;
}
