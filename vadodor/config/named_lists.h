#pragma once
// The lists that a firewall's rules may name (Section.Name), each built from
// the configuration at most once, on first use, for one reduction.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

class cf_named_lists_t
{
public:
    // Adds the list `name`, made by `build` into an empty List when first named.
    template <class List>
    void add(std::string name, std::function<void(List&)> build)
    {
        entries_.push_back({std::move(name), [build = std::move(build)] {
                                auto list = std::make_unique<List>();
                                build(*list);
                                return std::unique_ptr<google::protobuf::Message>(std::move(list));
                            }, nullptr});
    }

    // When `name` matches a list ignoring case and the list is of the target's
    // type, copies the list into the target and returns true; otherwise leaves
    // the target as it is and returns false.
    bool resolve(const std::string& name, google::protobuf::Message& target);

private:
    struct entry_t
    {
        std::string name;
        std::function<std::unique_ptr<google::protobuf::Message>()> build;
        std::unique_ptr<google::protobuf::Message> list;
    };
    std::vector<entry_t> entries_;
};
