#pragma once
// The daemon's configuration file: its path, the parsed document and, while an
// INI-section change is open, the document's text saved for rollback. It reads
// and rewrites the file and never interprets the configuration.

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

class cf_ini_file_t;
class cf_lex_map_t;

class cf_ini_store_t {
public:
    // Sets the path, removes the temporary files of saves that a killed daemon
    // left (cf_ini_remove_temporaries), reads and parses the file. On failure
    // logs the Error "IniStore: Cannot load config: ..." and throws the bare
    // EC_BAD_CONFIG.
    void load(const boost::filesystem::path& path);
    // Reads the file at the kept path again; on failure logs the Warning
    // "IniStore: Cannot reload config: ...", keeps the old document and
    // returns false.
    bool reload();

    // The document as an option tree; empty when none is loaded.
    cf_lex_map_t to_lex_map() const;
    // The lines of every block of the section, headers left out; empty when
    // none is loaded or the section does not exist.
    std::string section_text(const std::string& section) const;

    // Opens a change (of a section, or by save_changes): saves the document's
    // text. Throws std::runtime_error "No config file to change" without a
    // document.
    void begin_change();
    // Replaces the section from text (cf_ini_file_t::replace_section throws for
    // a text that is no section body). Needs a document.
    void set_section(const std::string& section, const std::string& text);
    // Applies a patch to the document and rewrites the file; an empty patch does
    // nothing. On any failure the document is as before the call. Throws
    // std::runtime_error "No config file to save changes" without a document.
    void save_changes(const cf_lex_map_t& patch);
    // Writes the changed document. The change stays open, so that a failure of
    // what follows the write can still roll it back.
    void commit();
    // Closes the change for good: its saved text is dropped.
    void end_change();
    // Returns the document, and the file when the change was written, to the
    // text saved by begin_change, and closes the change. A failed write is
    // logged (cf_ini_write_file), never thrown.
    void rollback();

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
    std::shared_ptr<cf_ini_file_t> file_;
    boost::optional<std::string> saved_;
    // The file's bytes as last read or written by the store.
    std::string disk_text_;

    // Reads and parses the file at the path; the store changes only on success.
    void read();
    // Writes the document over the file (see cf_ini_write_file).
    void write();
};
