#pragma once
// What the files in a service's hands hold of the tool's memory (their paths
// above all), counted by tokens that the jobs of those files carry: a token's
// bytes count until its last copy goes. A scan opens no further file while
// the tally is full, so that a tree of long paths that the service answers
// slowly costs the tool no more than the bound. Used on one thread.

#include <cstddef>
#include <memory>

class oc_held_tally_t {
public:
    // Bytes above which the tally is full.
    static constexpr std::size_t bound = 4 << 20;

    // A token that counts `bytes` while a copy of it lives.
    std::shared_ptr<const void> hold(std::size_t bytes);
    // The tokens alive count the bound or more.
    bool full() const { return *bytes_ >= bound; }

private:
    // Shared with the tokens, which may outlive the tally.
    std::shared_ptr<std::size_t> bytes_ = std::make_shared<std::size_t>(0);
};
