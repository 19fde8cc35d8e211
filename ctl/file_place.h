#pragma once
// The place of a scanned file: the directory that the walk found it in, held
// open, and its name there. Changes to a scanned file go through the place,
// so that a directory or a link swapped in after the walk redirects nothing.

#include <sys/stat.h>
#include <sys/types.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/exception.hpp>

#include "common/descriptor.h"
#include "ctl/file_identity.h"

class oc_content_digest_t;
class oc_own_link_changes_t;

class oc_file_place_t {
public:
    // The name `name` in the open directory `directory`, where the walk found
    // the file that was then read with the status `as_read` (the fstat of the
    // descriptor that was read) and the bytes digested in `content`, shown as
    // `path`. `own_changes` is shared by the places of one command.
    oc_file_place_t(std::shared_ptr<const cf_descriptor_t> directory, std::string name, std::string path,
                    const struct stat& as_read, std::shared_ptr<const oc_content_digest_t> content,
                    std::shared_ptr<oc_own_link_changes_t> own_changes);

    int dir() const { return directory_->get(); }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    // The path shown for `name` beside the file.
    std::string path_beside(const std::string& name) const;

    // Puts the file named `replacement` in the place's directory, open as
    // `replacement_file`, under the place's name, when the name holds the
    // file as it was read: the regular file of the same identity, size,
    // modification and change times (a link there is not followed; the
    // change time as the command's own changes of the file's other names left
    // it). `prepare` runs first with the file's status, and the file is
    // looked at again right after it. The two names are exchanged and the
    // file, now under `replacement`, is looked at again, its change time
    // against the replacement's (the exchange sets both), its bytes against
    // those that were read (no more of them than were read and one byte),
    // and its status once more after them: whatever reached it before then
    // shows, and undoes the exchange. Only a file still unchanged loses its
    // name. True then; false, with `replacement` still under its own name,
    // when the file is another version, whose content a change built from
    // the old one would drop. Where the file system cannot exchange names,
    // the replacement is renamed over the name right after the looks.
    // Throws filesystem_error "lstat" or "rename" for a step while the file
    // still has its name, oc_misplaced_file_error_t for one after (the
    // exchange back, the removal of the file under `replacement`), what
    // `prepare` throws, or oc_stopped_t once the exchange is undone when the
    // command's stop (oc_stop_flag_t) cut the comparison short.
    bool replace(const std::string& replacement, int replacement_file,
                 const std::function<void(const struct stat& status)>& prepare) const;

    // Removes the file when the name holds the file as it was read (as
    // `replace` says): the name is first moved to a fresh one beside it and
    // the file looked at again there, its bytes included; a file changed by
    // then goes back to its name and false is returned. Where the file system
    // cannot move a name without replacing another, the name is removed right
    // after the first look. Throws filesystem_error "lstat", "rename" or
    // "unlink" for a step while the file still has its name,
    // oc_misplaced_file_error_t for one after (the move back, also when a new
    // file has taken the name, or the removal under the fresh name), or
    // oc_stopped_t once the file is back when the command's stop cut the
    // comparison short.
    bool remove() const;

private:
    // The file that the name holds, open without following a link, with its status.
    struct held_file_t {
        cf_descriptor_t file;
        struct stat status;
    };

    // The file under the name when it is the file as read; none otherwise.
    std::optional<held_file_t> hold_as_read() const;
    bool is_as_read(const struct stat& status) const;
    // Whether the held file holds the bytes that were read; false when it
    // cannot be read or the command's stop came while it was read.
    bool holds_content_as_read(const held_file_t& held) const;
    // Throws oc_stopped_t when the command's stop came: for a change that
    // was undone, whose file may not have changed at all.
    void end_at_stop() const;
    // The status under `taken`, a name in the place's directory, when it
    // holds the held file unchanged since it was held, its change time not
    // after that of the open file `witness`, which the step that took the
    // name gave a change time with the held file's, and the bytes that were
    // read, with its change time and size still as before they were compared;
    // none otherwise.
    std::optional<struct stat> unchanged_under(const held_file_t& held, const std::string& taken,
                                               std::optional<int> witness = std::nullopt) const;
    // Removes `taken`, which holds the held file with `status` since the held
    // file's name was taken, and records what both steps did to the file's
    // other names.
    void drop(const held_file_t& held, const std::string& taken, const struct stat& status) const;
    // What a change of the held file's names did to its other names, when it
    // has any: its change time moved from `before` to its status now (or
    // `after`).
    void record_own_change(const held_file_t& held, const struct stat& before) const;
    void record_own_change(const held_file_t& held, const struct stat& before, const struct stat& after) const;
    boost::filesystem::filesystem_error rename_error(const std::string& from, const std::string& to,
                                                     int error) const;
    [[noreturn]] void throw_rename_error(const std::string& from, const std::string& to, int error) const;
    // Throws oc_misplaced_file_error_t: `failure`, the step that failed once
    // the held file had left its name for `taken`, and where the file is.
    [[noreturn]] void throw_misplaced(const held_file_t& held, const std::string& taken,
                                      const std::exception& failure) const;
    // Where the held file is, as the end of a message: nothing when it is
    // back under the place's name.
    std::string whereabouts(const held_file_t& held, const std::string& taken) const;

    std::shared_ptr<const cf_descriptor_t> directory_;
    std::string name_;
    std::string path_;
    struct stat as_read_;
    std::shared_ptr<const oc_content_digest_t> content_;
    std::shared_ptr<oc_own_link_changes_t> own_changes_;
};

// Throws boost::filesystem::filesystem_error `call` for `path` with the errno `error`.
[[noreturn]] void oc_throw_file_error(const char* call, const std::string& path, int error);

// Runs `change`, the steps of one change of a scanned file (a replacement's
// creation, its writing and its commit, or the file's removal), and returns
// what it returns. A step that failed (a filesystem_error, or an
// oc_misplaced_file_error_t) fails that file alone: false, with the step, its
// error and where the file is, escaped, in `failure`. oc_stopped_t goes on to
// the caller.
bool oc_try_file_change(const std::function<bool()>& change, std::string& failure);
