#pragma once

#include <string>
#include <vector>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

namespace ox::ssh::transport {

// Entries found by their unique name and kept in registration order.
// Registering a name again replaces its entry and moves it to the end.
template <typename Entry> class named_table_t {
public:
    void add(Entry entry)
    {
        entries_.template get<by_name>().erase(entry.name);
        entries_.push_back(std::move(entry));
    }

    // The entry of `name`, or null.
    const Entry* find(const std::string& name) const
    {
        const auto& index = entries_.template get<by_name>();
        const auto found = index.find(name);
        return found == index.end() ? nullptr : &*found;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const Entry& entry : entries_)
            names.push_back(entry.name);
        return names;
    }

private:
    struct by_name {};
    boost::multi_index_container<
        Entry, boost::multi_index::indexed_by<
                   boost::multi_index::sequenced<>,
                   boost::multi_index::hashed_unique<boost::multi_index::tag<by_name>,
                                                     boost::multi_index::member<Entry, std::string, &Entry::name>>>>
        entries_;
};

} // namespace ox::ssh::transport
