#pragma once
// What the command's own changes did to files with more than one name.
// Replacing or removing one name of such a file moves the file's change time,
// so that its other names, which still hold what was read, would look changed
// since they were read and keep the content that the change was to end.

#include <sys/types.h>
#include <time.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ctl/file_identity.h"

class oc_own_link_changes_t {
public:
    // Records that taking a name from the file `file` moved its change time
    // from `before` to `after`. Any thread.
    void record(const oc_file_identity_t& file, const timespec& before, const timespec& after);

    // Whether the changes recorded for `file` lead its change time from
    // `read` to `now`. Any thread.
    bool explain(const oc_file_identity_t& file, const timespec& read, const timespec& now) const;

private:
    mutable std::mutex mutex_;
    // In the order they were made.
    std::map<std::pair<dev_t, ino_t>, std::vector<std::pair<timespec, timespec>>> moves_;
};
