/*
 * Records, per device and inode, how the command's own name changes moved a file's change time,
 * and replays those moves in order to explain a later change time.
 */
#include "ctl/own_link_changes.h"

void oc_own_link_changes_t::record(const oc_file_identity_t& file, const timespec& before, const timespec& after)
{
    std::lock_guard<std::mutex> lock(mutex_);
    moves_[{file.dev, file.ino}].emplace_back(before, after);
}

bool oc_own_link_changes_t::explain(const oc_file_identity_t& file, const timespec& read, const timespec& now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    timespec time = read;
    if (auto moves = moves_.find({file.dev, file.ino}); moves != moves_.end())
        for (const auto& [before, after] : moves->second)
            if (oc_same_time(before, time))
                time = after;
    return oc_same_time(time, now);
}
