/*
 * Finds the configuration message of a section among the extensions of the application
 * configuration, by its INI section name. It then walks the remaining name pieces through that
 * message's fields, going down through map-like fields, until it meets a field marked secret.
 * oc_mask_secrets applies this test at every level of an option-value tree, adding the map keys to
 * the name path as it goes.
 */
#include "ctl/secret_option.h"

#include <unistd.h>

#include <google/protobuf/descriptor.h>

#include "annotation.pb.h"
#include "application.pb.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/secret_field.h"
#include "ctl/option_key.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The configuration message whose INI section the piece names, or null.
const Descriptor* section_type(const std::string& piece)
{
    std::vector<const FieldDescriptor*> extensions;
    // Every extension of AppConfig in the generated pool is a candidate; extensions that are not
    // messages are skipped.
    google::protobuf::DescriptorPool::generated_pool()->FindAllExtensions(ox::AppConfig::descriptor(), &extensions);
    for (const FieldDescriptor* extension : extensions) {
        const Descriptor* type = extension->message_type();
        if (type && oc_piece_eq(piece, type->options().GetExtension(ox::ini_section)))
            return type;
    }
    return nullptr;
}

const FieldDescriptor* option_field(const Descriptor& type, const std::string& piece)
{
    // Each field name is turned into camel case before it is compared with the piece.
    for (int i = 0; i < type.field_count(); ++i)
        if (oc_piece_eq(piece, cf_lex_camel_case(type.field(i)->name())))
            return type.field(i);
    return nullptr;
}

} // namespace

bool oc_is_secret_option(const std::vector<std::string>& pieces)
{
    // An empty name or an unknown section gives no type, so the loop never runs and the answer is
    // false. A section name alone is therefore never secret.
    const Descriptor* type = pieces.empty() ? nullptr : section_type(pieces.front());
    for (std::size_t i = 1; type && i < pieces.size(); ++i) {
        const FieldDescriptor* field = option_field(*type, pieces[i]);
        if (!field)
            return false;
        if (cf_is_secret_field(*field))
            return true;
        switch (field->options().GetExtension(ox::hint)) {
            case ox::MAPS:
                // The next piece is a tag; the one after it an option of the element.
                type = field->message_type()->field(0)->message_type();
                ++i;
                break;
            case ox::MAP: type = field->message_type(); break;
            default: return false;
        }
    }
    // Running out of pieces inside a map, before any secret field is reached, also gives false.
    return false;
}

cf_lex_value_t oc_mask_secrets(const cf_lex_value_t& value, const std::vector<std::string>& pieces)
{
    cf_lex_value_t masked(value);
    // Only a list at a secret path is masked. It keeps its length, so the number of values stays
    // visible.
    if (auto* list = masked.list(); list && oc_is_secret_option(pieces))
        list->assign(list->size(), cf_secret_mask);
    if (auto* map = masked.map()) {
        for (auto& entry : *map) {
            // Each map entry is tested under its own key added to the path, which lets masking
            // reach secrets at any depth.
            std::vector<std::string> inner = pieces;
            inner.push_back(entry.key);
            entry.value = oc_mask_secrets(entry.value, inner);
        }
    }
    return masked;
}

bool oc_shows_secrets()
{
    return ::geteuid() == 0;
}
