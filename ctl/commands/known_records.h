#pragma once
// The last copy of each record that a command has kept, so that a service's
// repeated list shows only what is new or has changed since.

#include <map>

template <typename Key, typename Record> class oc_known_records_t {
public:
    // True when a copy is kept under `key` with at least as long a history as
    // `record`'s: the service repeats what the command has already seen.
    bool unchanged(const Key& key, const Record& record) const
    {
        auto known = records_.find(key);
        return known != records_.end() && known->second.history_size() >= record.history_size();
    }

    // Keeps a full copy of `record` under `key`, replacing an older one.
    void remember(const Key& key, const Record& record) { records_[key] = record; }

    // The copy kept under `key`, null when there is none.
    const Record* find(const Key& key) const
    {
        auto known = records_.find(key);
        return known == records_.end() ? nullptr : &known->second;
    }

private:
    std::map<Key, Record> records_;
};
