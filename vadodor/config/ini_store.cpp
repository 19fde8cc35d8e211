/*
 * Keeps the configuration document in step with its file. read parses the file and records its
 * bytes in disk_text_; write rewrites the file only while it still matches disk_text_, then
 * updates disk_text_. An edit runs begin_change, then set_section or save_changes, then commit,
 * then end_change or rollback. saved_ holds the text that rollback returns to.
 */
#include "vadodor/config/ini_store.h"

#include <stdexcept>

#include "common/error.h"
#include "common/lex_map.h"
#include "common/log.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/ini_file_io.h"

void cf_ini_store_t::load(const boost::filesystem::path& path)
{
    path_ = path;
    try {
        // Runs before read and never throws, so only a read failure can reach the catch.
        cf_ini_remove_temporaries(path_);
        read();
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, std::string("IniStore: Cannot load config: ") + cf_what(error));
        // The bare enum value is thrown, not a std::exception, so callers must catch that type.
        throw ox::EC_BAD_CONFIG;
    }
}

bool cf_ini_store_t::reload()
{
    try {
        read();
        return true;
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, std::string("IniStore: Cannot reload config: ") + cf_what(error));
        return false;
    }
}

cf_lex_map_t cf_ini_store_t::to_lex_map() const
{
    return file_ ? file_->to_lex_map() : cf_lex_map_t();
}

std::string cf_ini_store_t::section_text(const std::string& section) const
{
    return file_ ? file_->section_text(section) : std::string();
}

void cf_ini_store_t::begin_change()
{
    if (!file_)
        throw std::runtime_error("No config file to change");
    // Only the text is kept; rollback reparses it into a new document.
    saved_ = file_->text();
}

void cf_ini_store_t::set_section(const std::string& section, const std::string& text)
{
    file_->replace_section(section, text);
}

void cf_ini_store_t::save_changes(const cf_lex_map_t& patch)
{
    if (patch.empty())
        return;
    if (!file_)
        throw std::runtime_error("No config file to save changes");
    // A rejected change must leave no trace, or a later save would write it.
    const std::string before = file_->text();
    try {
        file_->apply(patch);
        write();
    } catch (...) {
        // Reparsing the text taken before apply rebuilds the document whether apply or the write
        // failed. disk_text_ is untouched, because write sets it only after a successful write.
        file_ = std::make_shared<cf_ini_file_t>(cf_ini_file_t::parse(before.data(), before.size()));
        throw;
    }
}

void cf_ini_store_t::commit()
{
    write();
}

void cf_ini_store_t::end_change()
{
    saved_.reset();
}

void cf_ini_store_t::rollback()
{
    if (!saved_)
        return;
    // The saved text is moved out and saved_ is reset first, so the change counts as closed even
    // if the parse or the write below throws.
    const std::string saved = std::move(*saved_);
    saved_.reset();
    file_ = std::make_shared<cf_ini_file_t>(cf_ini_file_t::parse(saved.data(), saved.size()));
    // Equal texts mean that no commit wrote the change, so the file already holds the saved text.
    if (disk_text_ == saved)
        return;
    // The change was written already: the file goes back as well. A failure
    // is logged by the writer; the next save writes the document over it.
    try {
        write();
    } catch (const std::exception&) {
    }
}

void cf_ini_store_t::read()
{
    auto file = cf_ini_read_file(path_);
    // The document's rendered text equals the file's bytes, because slices read from a file keep
    // their raw bytes.
    disk_text_ = file->text();
    file_ = std::move(file);
}

void cf_ini_store_t::write()
{
    const std::string text = file_->text();
    cf_ini_write_file(path_, text, disk_text_);
    // Updated only after the write succeeds, so a later write still compares against what is
    // really on disk.
    disk_text_ = text;
}
