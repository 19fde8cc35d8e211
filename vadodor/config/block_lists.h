#pragma once
// The web-category and threat switches that the filtering components share
// by field name (block_adult_content, block_known_virus, ...), and the lists
// of categories and threats that the switches that are on make up.

namespace google::protobuf {
class Message;
}
namespace ox {
class UrlCategoryList;
class VirusTypeList;
} // namespace ox

// The switches that both firewalls have, each absent one taking its default:
// TLS unwrapping, safe search and blocking of unchecked objects off, the
// inspection of HTTP, POP3, IMAP and SMTP on.
void cf_default_firewall_switches(google::protobuf::Message& config);

// Each absent switch takes its default: infection sources, not-recommended
// sites, owners' notices and the first four threat kinds are blocked.
void cf_default_block_switches(google::protobuf::Message& config);

// The category of every category switch that is on, in category order.
void cf_block_categories(const google::protobuf::Message& config, ox::UrlCategoryList& list);

// The threat kinds of every threat switch that is on, in kind order; with
// `modifications`, block_known_virus blocks virus modifications as well.
void cf_block_threats(const google::protobuf::Message& config, bool modifications,
                      ox::VirusTypeList& list);
