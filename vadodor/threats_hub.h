#pragma once
// The publish/subscribe point of threats found in files, with the set of the
// applications that have reported any.

#include <set>

#include <boost/signals2/signal.hpp>
#include <google/protobuf/repeated_field.h>

#include "application.pb.h"

namespace ox {
class FileThreat;
}

class cf_threats_hub_t {
public:
    using threats_t = google::protobuf::RepeatedPtrField<ox::FileThreat>;

    // Records the emitter and emits `threats`; an empty list does nothing.
    void publish(ox::Application emitter, const threats_t& threats);
    // Forgets the emitter and emits `emitter_removed` when it had reported threats.
    void remove_emitter(ox::Application emitter);

    const std::set<ox::Application>& emitters() const { return emitters_; }

    boost::signals2::signal<void(const threats_t&)> threats;
    boost::signals2::signal<void(ox::Application)> emitter_removed;

private:
    std::set<ox::Application> emitters_;
};
