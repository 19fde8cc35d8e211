#include "storm_frames.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include "ipc_test_client.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// A field number that no request of the daemon uses: padding travels in it as
// an unknown field, which the parser keeps and the handlers ignore.
constexpr int padding_field = 999;

const FieldDescriptor& tag_field(const Message& prototype)
{
    const FieldDescriptor* tag = prototype.GetDescriptor()->FindFieldByName("tag");
    if (!tag || tag->type() != FieldDescriptor::TYPE_ENUM)
        throw std::logic_error("storm_frames: " + prototype.GetTypeName() + " has no enumerated tag");
    return *tag;
}

// Sets the message field `field` of `message` to an empty message.
void add_empty(Message& message, const FieldDescriptor& field)
{
    if (field.is_repeated())
        message.GetReflection()->AddMessage(&message, &field);
    else
        message.GetReflection()->MutableMessage(&message, &field);
}

bool lacks_required_fields(const FieldDescriptor& field)
{
    const Message* empty = google::protobuf::MessageFactory::generated_factory()->GetPrototype(field.message_type());
    return !empty->IsInitialized();
}

} // namespace

storm_frames_t::storm_frames_t(const Message& prototype, std::uint32_t max_length, double max_length_share,
                               std::uint32_t seed)
    : prototype_(prototype), max_length_(max_length), random_(seed)
{
    // Shares in percent, in the order of kind_t; the largest frames take theirs
    // from the random payloads, the commonest kind.
    const double max_percent = 100 * max_length_share;
    kind_ = std::discrete_distribution<int>({25 - max_percent, 10, 15, 5, 5, max_percent, 5, 10, 15, 10});
    const google::protobuf::EnumDescriptor& tags = *tag_field(prototype).enum_type();
    for (int i = 0; i < tags.value_count(); ++i)
        tags_.push_back(tags.value(i)->number());
}

storm_frames_t::frame_t storm_frames_t::next()
{
    const auto kind = static_cast<kind_t>(drawn_ < kinds ? drawn_ : kind_(random_));
    ++drawn_;
    return make(kind);
}

storm_frames_t::frame_t storm_frames_t::make(kind_t kind)
{
    return {kind, bytes_of(kind), kind == kind_t::tag_only || kind == kind_t::length_max};
}

const char* storm_frames_t::name(kind_t kind)
{
    static const char* const names[kinds] = {"random payload", "garbage",         "truncated",    "length 0",
                                             "length 1",       "largest length",  "largest + 1",  "undefined tag",
                                             "tag only",       "missing required"};
    return names[static_cast<int>(kind)];
}

std::string storm_frames_t::bytes_of(kind_t kind)
{
    switch (kind) {
    case kind_t::random_payload:
        return framed(unparsable_payload());
    case kind_t::garbage:
        return random_bytes(between(1, 64));
    case kind_t::truncated: {
        const std::string whole = framed(random_bytes(between(1, 4096)));
        return whole.substr(0, between(1, whole.size() - 1));
    }
    case kind_t::length_zero:
        return ipc_test_client_t::length_prefix(0);
    case kind_t::length_one:
        return framed(random_bytes(1));
    case kind_t::length_max:
        if (max_frame_.empty())
            max_frame_ = framed(padded_to_max());
        return max_frame_;
    case kind_t::length_over_max:
        return ipc_test_client_t::length_prefix(max_length_ + 1) + random_bytes(between(0, 64));
    case kind_t::undefined_tag: {
        int tag;
        do
            tag = static_cast<int>(between(1, 1 << 20));
        while (std::find(tags_.begin(), tags_.end(), tag) != tags_.end());
        std::unique_ptr<Message> message(prototype_.New());
        message->GetReflection()->MutableUnknownFields(message.get())->AddVarint(tag_field(prototype_).number(), tag);
        return framed(message->SerializePartialAsString());
    }
    case kind_t::tag_only:
        return framed(tag_only_payload());
    case kind_t::missing_required:
        return framed(missing_required_payload());
    }
    throw std::logic_error("storm_frames: unknown kind");
}

std::size_t storm_frames_t::between(std::size_t low, std::size_t high)
{
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
}

std::string storm_frames_t::random_bytes(std::size_t size)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random_));
    return bytes;
}

// Random bytes that happen to form a request are drawn again, so that the
// storm never asks the daemon to do something (change the configuration,
// start a component) and its state afterwards can be compared with before.
std::string storm_frames_t::unparsable_payload()
{
    std::unique_ptr<Message> message(prototype_.New());
    for (;;) {
        std::string payload = random_bytes(between(1, 512));
        // The partial parse and the check apart, since a failed whole parse logs.
        if (!message->ParsePartialFromString(payload) || !message->IsInitialized())
            return payload;
    }
}

int storm_frames_t::random_tag()
{
    return tags_[between(0, tags_.size() - 1)];
}

std::string storm_frames_t::tag_only_payload()
{
    std::unique_ptr<Message> message(prototype_.New());
    message->GetReflection()->SetEnumValue(message.get(), &tag_field(prototype_), random_tag());
    return message->SerializePartialAsString();
}

// Either a nested message without the tag, or a tag with a nested message that
// lacks its own required fields: both fail to parse.
std::string storm_frames_t::missing_required_payload()
{
    std::vector<const FieldDescriptor*> nested, incomplete;
    const google::protobuf::Descriptor& type = *prototype_.GetDescriptor();
    for (int i = 0; i < type.field_count(); ++i) {
        const FieldDescriptor* field = type.field(i);
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        nested.push_back(field);
        if (lacks_required_fields(*field))
            incomplete.push_back(field);
    }
    auto pick = [&](const std::vector<const FieldDescriptor*>& fields) {
        return fields[between(0, fields.size() - 1)];
    };
    std::unique_ptr<Message> message(prototype_.New());
    if (incomplete.empty() || std::bernoulli_distribution(0.5)(random_)) {
        add_empty(*message, *pick(nested));
    } else {
        message->GetReflection()->SetEnumValue(message.get(), &tag_field(prototype_), random_tag());
        add_empty(*message, *pick(incomplete));
    }
    return message->SerializePartialAsString();
}

std::string storm_frames_t::padded_to_max()
{
    using google::protobuf::io::CodedOutputStream;
    std::unique_ptr<Message> message(prototype_.New());
    message->GetReflection()->SetEnumValue(message.get(), &tag_field(prototype_), random_tag());
    const std::size_t fixed = message->ByteSizeLong() + CodedOutputStream::VarintSize32(padding_field << 3);
    // The padding's length prefix grows with the padding: find the size that
    // makes the payload exactly the largest.
    for (std::size_t prefix = 1; prefix <= 5; ++prefix) {
        const std::size_t padding = max_length_ - fixed - prefix;
        if (CodedOutputStream::VarintSize32(padding) != prefix)
            continue;
        message->GetReflection()->MutableUnknownFields(message.get())
            ->AddLengthDelimited(padding_field, std::string(padding, 'x'));
        std::string payload = message->SerializePartialAsString();
        if (payload.size() == max_length_)
            return payload;
        break;
    }
    throw std::logic_error("storm_frames: no padding fills " + std::to_string(max_length_) + " bytes");
}

std::string storm_frames_t::framed(const std::string& payload)
{
    return ipc_test_client_t::length_prefix(static_cast<std::uint32_t>(payload.size())) + payload;
}
