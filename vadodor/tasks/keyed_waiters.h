#pragma once
// Callers waiting for a socket that the component makes per key (the file
// checker per user id, the mesh daemon per channel): one request to the
// component serves every caller of its key, in arrival order.

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "error.pb.h"
#include "vadodor/tasks/socket_waiters.h"

template <typename Key>
class cf_keyed_waiters_t {
public:
    using callback_t = std::function<void(const std::exception_ptr&, const std::string&, Key)>;

    // Queues the caller; true when it is the only one of its key, so that the
    // component must be asked.
    bool add(Key key, const callback_t& callback)
    {
        waiters_.emplace(key, callback);
        return waiters_.count(key) == 1;
    }

    // Calls every caller of `key`, oldest first, with the component's answer.
    void answer(Key key, const std::exception_ptr& error, const std::string& path)
    {
        // A callback may ask again for the same key; such a caller waits for a
        // new answer, so the callers of this answer are taken out first.
        auto [first, last] = waiters_.equal_range(key);
        std::vector<callback_t> callers;
        for (auto entry = first; entry != last; ++entry)
            callers.push_back(std::move(entry->second));
        waiters_.erase(first, last);
        for (const auto& callback : callers)
            callback(error, path, key);
    }

    // Calls every caller, in key order, with cf_service_ended(exit_code).
    void fail(ox::ErrorCode exit_code)
    {
        std::exception_ptr failure = cf_service_ended(exit_code);
        for (const auto& [key, callback] : std::exchange(waiters_, {}))
            callback(failure, {}, key);
    }

private:
    std::multimap<Key, callback_t> waiters_;
};
