#pragma once
// The frames of a storm against one socket of the daemon, drawn from a seeded
// generator: every kind of bad or odd input that a local peer can send on the
// framed link (a 4-byte length in host byte order, then the payload).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

class storm_frames_t {
public:
    enum class kind_t {
        random_payload,   // a whole frame of random bytes that do not parse
        garbage,          // random bytes without framing
        truncated,        // a frame cut short
        length_zero,      // the length 0
        length_one,       // the length 1 and one byte
        length_max,       // a request padded to the link's largest payload
        length_over_max,  // the largest length + 1
        undefined_tag,    // a tag that the message's enumeration lacks
        tag_only,         // a tag of the enumeration without the fields it needs
        missing_required, // no tag, or a nested message without its required fields
    };
    static constexpr int kinds = 10;

    struct frame_t {
        kind_t kind;
        std::string bytes;
        // False only for frames the daemon may answer and keep the link for;
        // after any other it closes the link or waits for bytes that never come.
        bool may_continue;
    };

    // Frames for a socket that reads `prototype`'s message type with payloads
    // of at most `max_length` bytes. About `max_length_share` of the frames
    // have the largest length; the first `kinds` frames are one of each kind.
    // The same `seed` gives the same frames.
    storm_frames_t(const google::protobuf::Message& prototype, std::uint32_t max_length,
                   double max_length_share, std::uint32_t seed);

    // The next frame of the storm.
    frame_t next();
    // A frame of `kind`, outside the storm's count.
    frame_t make(kind_t kind);

    static const char* name(kind_t kind);

private:
    std::string bytes_of(kind_t kind);
    // A number from `low` to `high`, both included.
    std::size_t between(std::size_t low, std::size_t high);
    std::string random_bytes(std::size_t size);
    std::string unparsable_payload();
    std::string tag_only_payload();
    std::string missing_required_payload();
    std::string padded_to_max();
    int random_tag();

    static std::string framed(const std::string& payload);

    const google::protobuf::Message& prototype_;
    const std::uint32_t max_length_;
    std::mt19937 random_;
    std::discrete_distribution<int> kind_;
    std::vector<int> tags_;
    std::string max_frame_;
    int drawn_ = 0;
};
