#pragma once
// The files root's tool takes from a user's world: with `sudo -E` or `su`,
// HOME, TMPDIR or a variable naming an executable or socket may lead into a
// user's directory, where the user could lead root's tool to any file through
// a link, or put a file of their own; or into a directory that others may
// write, where a user could do the same after the check.

#include <deque>
#include <optional>
#include <string>

// As many symbolic links as the kernel follows in one path.
constexpr int oc_max_links = 40;

// Puts the elements of `path` ("" and "." left out), in order, before `rest`:
// what remains of a path to resolve, once a link's text is put in front.
void oc_prepend_elements(const std::string& path, std::deque<std::string>& rest);

// An element on the way to a path that another user has in hand.
struct oc_foreign_element_t {
    std::string element;
    // "belongs to another user"; "could be changed by another user" for one
    // that group or others may write; "could be made by another user" for an
    // element that does not exist yet in a directory that others can write.
    std::string reason;
};

// What makes an element another user's.
enum class oc_path_check_t {
    // Its owner alone.
    owners,
    // Its owner, or that group or others may write it: a directory on the way
    // unless it is sticky, the named file or directory unless it is a socket.
    owners_and_writers,
};

// The first element of `path` (a directory on the way, a symbolic link
// followed there, or the file itself) that belongs to a user other than root
// and the process's own (cf_trusted_owner), that group or others may write
// when `check` asks so, or that does not exist in a directory writable by
// group or others, where another user could make it between the check and the
// use; nothing when there is none. The elements are checked from "/" as an
// open resolves them; an element that cannot be read for another reason ends
// the check: an open then fails on its own. Throws
// boost::system::system_error ELOOP with the quoted path when more links are
// followed than the kernel would.
std::optional<oc_foreign_element_t> oc_foreign_element(const std::string& path,
                                                       oc_path_check_t check = oc_path_check_t::owners);

// When the tool runs as root: throws boost::system::system_error EPERM
// "<element> on the way to <path> <reason>" (or "<path> <reason>") when
// oc_foreign_element finds an element; the text starts with "<source>: "
// when `source` (the variable that named the path) is given. For any other
// user it does nothing.
void oc_check_path_owners(const std::string& path, const std::string& source = {});

// As oc_check_path_owners, also refusing an element that group or others may
// write (oc_path_check_t::owners_and_writers): for what root runs, loads or
// connects to, so that nobody but root can change it after the check.
void oc_check_path_closed(const std::string& path, const std::string& source);
