#pragma once
// Configuration equality: deep message equality in which a keyed list (hint
// MAPS) is a map by tag, element order aside, tags (hint MAP_TAG) compare
// ignoring ASCII case and "_", and two NaNs are one value. Presence counts;
// run-time fields compare too.

#include <vector>

#include "common/proto_eq.h"

namespace ox {
enum Application : int;
}
class cf_config_set_t;

class config_eq_t final : public cf_proto_eq_t {
public:
    bool compare_field(const google::protobuf::Message& a, const google::protobuf::Message& b,
                       const google::protobuf::FieldDescriptor* field) override;
};

// The components whose configurations differ between the sets (present in one
// set only counts), ascending.
std::vector<ox::Application> cf_bundle_changed_apps(const cf_config_set_t& old_set,
                                                    const cf_config_set_t& new_set);
