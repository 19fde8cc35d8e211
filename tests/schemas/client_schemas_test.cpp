/*
 * Checks the client IPC schemas through protobuf's generated descriptor pool and generated
 * classes, with no running service involved. A table of request/answer tag pairs drives two tests.
 * One compares each named tag's number. The other requires each protocol's ClientMessageTag and
 * ServerMessageTag enumerations to hold exactly the table's names. Other tests read defaults of
 * absent fields through text printing, parse hand-built or partially serialized frames to see
 * which are rejected, pin exact wire bytes, and inspect field types, file syntax, packing and a
 * custom field option. Small helpers write varints and length-delimited fields, so frames can hold
 * content that generated setters would not produce.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "annotation.pb.h"
#include "disk.pb.h"
#include "fcheck_client_ipc.pb.h"
#include "maild_client_ipc.pb.h"
#include "ncheck_client_ipc.pb.h"
#include "nss_client_ipc.pb.h"
#include "quarantine.pb.h"
#include "se_client_ipc.pb.h"
#include "vpnd_client_ipc.pb.h"

namespace {

namespace pb = google::protobuf;

// File names as the generated pool knows them; the packing test looks each one up and fails on a
// name the pool lacks.
const char* const client_schema_files[] = {
    "disk.proto",          "quarantine.proto",       "fcheck_client_ipc.proto",
    "se_client_ipc.proto", "mime_scan_report.proto", "maild_client_ipc.proto",
    "ncheck_client_ipc.proto", "nss_client_ipc.proto", "vpnd_client_ipc.proto",
};

// Package prefixes for the pool lookups; "fc" becomes "fc.ClientMessage" and "fc.ServerMessage"
// through message_type.
const char* const client_protocols[] = {"fc", "se", "md", "nc", "nss", "vn"};

// One client tag and the server tag that answers it, paired by name. An empty
// name stands for a tag without a partner (notifications, alarms, requests
// that are never answered).
struct tag_pair_t {
  // Package prefix, compared by content against client_protocols once those are turned into
  // std::string.
  const char* protocol;
  // Name in ClientMessageTag; an empty string makes both tests skip the request side of this row.
  const char* request;
  int request_tag;
  // Name in ServerMessageTag; repeated names, such as THREATS_OP_RESPONSE answering four fc
  // requests, collapse to one entry in the name set.
  const char* answer;
  int answer_tag;
};

// Rows may repeat a request with different answers, as md CHECK does with READY and ALARM, or
// repeat an answer across requests. The set-based test ignores these duplicates, while the number
// test checks every row.
const tag_pair_t tag_pairs[] = {
    {"fc", "START_SCAN_REQUEST", 1, "START_SCAN_RESPONSE", 1},
    {"fc", "INTERRUPT_SCAN_REQUEST", 2, "INTERRUPT_SCAN_RESPONSE", 2},
    {"fc", "SUBSCRIBE_TO_SCAN_INFO", 3, "SCAN_INFO_NOTIFICATION", 3},
    {"fc", "UNSUBSCRIBE_FROM_SCAN_INFO", 4, "", 0},
    {"fc", "LIST_DIR_REQUEST", 5, "LIST_DIR_RESPONSE", 4},
    {"fc", "SUBSCRIBE_TO_THREATS", 10, "THREATS_NOTIFICATION", 10},
    {"fc", "UNSUBSCRIBE_FROM_THREATS", 11, "", 0},
    {"fc", "QUARANTINE_THREAT_REQUEST", 12, "THREATS_OP_RESPONSE", 11},
    {"fc", "DELETE_THREAT_REQUEST", 13, "THREATS_OP_RESPONSE", 11},
    {"fc", "CURE_THREAT_REQUEST", 14, "THREATS_OP_RESPONSE", 11},
    {"fc", "IGNORE_THREAT_REQUEST", 15, "THREATS_OP_RESPONSE", 11},
    {"fc", "NEUTRALIZE_THREAT_REQUEST", 16, "", 0},
    {"fc", "SUBSCRIBE_TO_QUARANTINE", 20, "QUARANTINE_NOTIFICATION", 20},
    {"fc", "UNSUBSCRIBE_FROM_QUARANTINE", 21, "QUARANTINE_UNSUBSCRIBED", 21},
    {"fc", "DELETE_QENTRY_REQUEST", 23, "QUARANTINE_OP_RESPONSE", 23},
    {"fc", "RESTORE_QENTRY_REQUEST", 24, "QUARANTINE_OP_RESPONSE", 23},
    {"fc", "CURE_QENTRY_REQUEST", 26, "QUARANTINE_OP_RESPONSE", 23},
    {"fc", "OPEN_FLOW_REQUEST", 30, "OPEN_FLOW_RESPONSE", 30},
    {"fc", "FLOW_OPTIONS_NOTIFICATION", 31, "", 0},
    {"fc", "FLOW_DATA_NOTIFICATION", 32, "", 0},
    {"fc", "CLOSE_FLOW_REQUEST", 33, "CLOSE_FLOW_RESPONSE", 32},
    {"fc", "", 0, "FLOW_ALARM", 33},
    {"fc", "OPEN_PROXY_REQUEST", 40, "OPEN_PROXY_RESPONSE", 40},
    {"fc", "PROXY_OPTIONS_NOTIFICATION", 41, "", 0},
    {"fc", "PROXY_SCAN_REQUEST", 42, "PROXY_SCAN_RESPONSE", 41},
    {"fc", "PROXY_SUBMIT_THREAT_REQUEST", 43, "PROXY_SUBMIT_THREAT_RESPONSE", 42},
    {"fc", "CLOSE_PROXY_REQUEST", 49, "CLOSE_PROXY_RESPONSE", 48},
    {"fc", "", 0, "PROXY_ALARM", 49},
    {"fc", "ENUMERATE_DISKS_REQUEST", 50, "ENUMERATE_DISKS_RESPONSE", 50},

    {"se", "SCAN_FILE_REQUEST", 1, "SCAN_FILE_RESULT", 2},
    {"se", "SCAN_BOOT_REQUEST", 2, "SCAN_BOOT_RESULT", 4},
    {"se", "SUBSCRIBE_INFO", 3, "INFO_NOTIFICATION", 5},
    {"se", "UNSUBSCRIBE_INFO", 4, "", 0},
    {"se", "", 0, "SCAN_FILE_INFO", 3},

    {"md", "CHECK", 1, "READY", 1},
    {"md", "CHECK", 1, "ALARM", 2},
    {"md", "CANCEL", 2, "", 0},

    {"nc", "HELLO", 1, "", 0},
    {"nc", "INIT", 2, "", 0},
    {"nc", "DATA_CHUNK", 3, "", 0},
    {"nc", "SCAN_REQUEST", 4, "SCAN_RESPONSE", 1},
    {"nc", "SCAN_REQUEST", 4, "ALARM", 4},
    {"nc", "GET_DATA_REQUEST", 5, "GET_DATA_RESPONSE", 2},
    {"nc", "GET_DATA_REQUEST", 5, "DATA_CHUNK", 3},
    {"nc", "RESET", 6, "", 0},
    {"nc", "", 0, "ADJUST_WINDOW", 5},

    {"nss", "SUBSCRIBE_TO_QUARANTINE", 1, "QUARANTINE_NOTIFICATION", 1},
    {"nss", "UNSUBSCRIBE_FROM_QUARANTINE", 2, "", 0},
    {"nss", "DELETE_QENTRY_REQUEST", 3, "QUARANTINE_OP_RESPONSE", 2},
    {"nss", "RESTORE_QENTRY_REQUEST", 4, "QUARANTINE_OP_RESPONSE", 2},
    {"nss", "RESCAN_QENTRY_REQUEST", 5, "QUARANTINE_OP_RESPONSE", 2},
    {"nss", "CURE_QENTRY_REQUEST", 6, "QUARANTINE_OP_RESPONSE", 2},
    {"nss", "SUBSCRIBE_TO_THREATS", 10, "THREATS_NOTIFICATION", 10},
    {"nss", "UNSUBSCRIBE_FROM_THREATS", 11, "", 0},
    {"nss", "QUARANTINE_THREAT_REQUEST", 12, "THREATS_OP_RESPONSE", 11},
    {"nss", "DELETE_THREAT_REQUEST", 13, "THREATS_OP_RESPONSE", 11},
    {"nss", "CURE_THREAT_REQUEST", 14, "THREATS_OP_RESPONSE", 11},
    {"nss", "IGNORE_THREAT_REQUEST", 15, "THREATS_OP_RESPONSE", 11},

    {"vn", "CREATE_NET_REQUEST", 1, "CREATE_NET_RESPONSE", 1},
    {"vn", "CONNECT_REQUEST", 2, "CONNECT_RESPONSE", 2},
    {"vn", "GENERATE_PINS_REQUEST", 3, "GENERATE_PINS_RESPONSE", 3},
    {"vn", "SUBSCRIBE_TO_PINS", 4, "PINS_NOTIFICATION", 4},
    {"vn", "DISCONNECT_REQUEST", 5, "DISCONNECT_RESPONSE", 5},
};

// Looks up by full name, such as "fc.ClientMessage", in the pool that holds every linked generated
// type.
const pb::Descriptor* message_type(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
}

// The tag enumeration nested inside the protocol's ClientMessage.
const pb::EnumDescriptor* client_tags(const std::string& protocol) {
  return message_type(protocol + ".ClientMessage")->FindEnumTypeByName("ClientMessageTag");
}

const pb::EnumDescriptor* server_tags(const std::string& protocol) {
  return message_type(protocol + ".ServerMessage")->FindEnumTypeByName("ServerMessageTag");
}

// The number of a named tag, or -1 when the enumeration lacks the name.
int tag_number(const pb::EnumDescriptor* tags, const char* name) {
  const pb::EnumValueDescriptor* value = tags->FindValueByName(name);
  return value ? value->number() : -1;
}

// Collects value names into a sorted set, so EXPECT_EQ compares membership regardless of
// declaration order.
std::set<std::string> value_names(const pb::EnumDescriptor* tags) {
  std::set<std::string> names;
  for (int i = 0; i < tags->value_count(); ++i)
    names.insert(tags->value(i)->name());
  return names;
}

// A name missing from its enumeration reads as -1, so the expectation fails showing -1 against the
// table's number, not a crash.
TEST(ClientSchemas, EveryPairKeepsItsOwnTagNumbers) {
  for (const tag_pair_t& pair : tag_pairs) {
    SCOPED_TRACE(std::string(pair.protocol) + ": " + pair.request + " / " + pair.answer);
    // Both name fields are C strings, so testing the first character separates the empty "no
    // partner" entries from real names.
    if (*pair.request) {
      EXPECT_EQ(tag_number(client_tags(pair.protocol), pair.request), pair.request_tag);
    }
    if (*pair.answer) {
      EXPECT_EQ(tag_number(server_tags(pair.protocol), pair.answer), pair.answer_tag);
    }
  }
}

TEST(ClientSchemas, TagEnumerationsHoldExactlyThePairedNames) {
  // Each pointer is copied into a std::string, so `protocol != pair.protocol` compares contents,
  // not addresses, and `protocol + direction` concatenates.
  for (const std::string protocol : client_protocols) {
    SCOPED_TRACE(protocol);
    std::set<std::string> requests, answers;
    for (const tag_pair_t& pair : tag_pairs) {
      if (protocol != pair.protocol)
        continue;
      if (*pair.request)
        requests.insert(pair.request);
      if (*pair.answer)
        answers.insert(pair.answer);
    }
    // Exact set equality fails both on a tag the schema added without a table row and on a row
    // whose name the schema lacks.
    EXPECT_EQ(value_names(client_tags(protocol)), requests);
    EXPECT_EQ(value_names(server_tags(protocol)), answers);

    // Both directions carry the required tag in field 1.
    for (const char* direction : {".ClientMessage", ".ServerMessage"}) {
      const pb::FieldDescriptor* tag = message_type(protocol + direction)->FindFieldByNumber(1);
      // ASSERT stops this test here, so the next lines never dereference a null descriptor.
      ASSERT_NE(tag, nullptr) << direction;
      EXPECT_EQ(tag->name(), "tag");
      EXPECT_TRUE(tag->is_required()) << direction;
    }
  }
}

// The value of one field of a message as protobuf's text form prints it: enum
// values by name, numbers in decimal, flags as true or false.
std::string field_text(const pb::Message& message, const char* field_name) {
  // An unknown name gives a readable "no field ..." string, so the caller's EXPECT_EQ reports a
  // mismatch instead of dereferencing null.
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(field_name);
  if (!field)
    return std::string("no field ") + field_name;
  std::string text;
  // Index -1 selects the non-repeated form. For an unset optional field, the generated accessor
  // yields its declared default, which is what the test compares.
  pb::TextFormat::PrintFieldValueToString(message, field, -1, &text);
  return text;
}

// Holds a reference, so every referenced message must outlive the case array. That holds here
// because scan_request and the default instances outlive the loop.
struct default_case_t {
  const pb::Message& message;
  const char* field;
  const char* value;
};

TEST(ClientSchemas, AbsentFieldsReadTheirDefaults) {
  // Only origin and origin_pid are set, so each other scan_request row shows what a request
  // carrying just those two fields reads.
  fc::ScanRequest scan_request;  // what a request with only origin and pid reads
  scan_request.set_origin(ox::APP_COMMAND_LINE_TOOL);
  scan_request.set_origin_pid(1);

  // Default instances have no field set, so each row reads the schema's declared default for that
  // field, or the type's zero default when none is declared.
  const default_case_t cases[] = {
      {fc::ActionSet::default_instance(), "on_known_virus", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_incurable", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_suspicious", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_adware", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_dialers", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_jokes", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_riskware", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "on_hacktools", "FILE_ACTION_REPORT"},
      {fc::ActionSet::default_instance(), "cure_boot", "false"},

      {scan_request, "scan_timeout_ms", "0"},
      {scan_request, "heuristic_analysis", "true"},
      {scan_request, "shell_trace", "false"},
      {scan_request, "packer_max_level", "8"},
      {scan_request, "archive_max_level", "8"},
      {scan_request, "mail_max_level", "8"},
      {scan_request, "container_max_level", "8"},
      {scan_request, "max_compression_ratio", "500"},

      {se::ScanFileRequest::default_instance(), "scan_timeout_ms", "0"},
      {se::ScanFileRequest::default_instance(), "cure", "false"},
      {se::ScanFileRequest::default_instance(), "heuristic_analysis", "true"},
      {se::ScanFileRequest::default_instance(), "packer_max_level", "8"},
      {se::ScanFileRequest::default_instance(), "archive_max_level", "8"},
      {se::ScanFileRequest::default_instance(), "mail_max_level", "8"},
      {se::ScanFileRequest::default_instance(), "container_max_level", "8"},
      {se::ScanFileRequest::default_instance(), "max_compression_ratio", "500"},
      {se::ScanFileRequest::default_instance(), "list_clean_items", "false"},
      {se::ScanBootRequest::default_instance(), "heuristic_analysis", "true"},
      {se::ClientMessage::default_instance(), "priority", "MEDIUM"},
      {se::ServerMessage::default_instance(), "tag", "SCAN_FILE_RESULT"},

      {md::ClientMessage::default_instance(), "scan_timeout", "0"},
      {md::ClientMessage::default_instance(), "heuristic_analysis", "false"},

      {nc::ScanOptions::default_instance(), "scan_timeout_ms", "3600000"},
      {nc::ScanOptions::default_instance(), "heuristic_analysis", "true"},
      {nc::ScanOptions::default_instance(), "archive_max_level", "8"},
      {nc::ScanOptions::default_instance(), "max_compression_ratio", "500"},
      {nc::ClientMessage::default_instance(), "origin", "APP_VADODOR"},
      {nc::ServerMessage::default_instance(), "window_change", "0"},

      {vn::ClientMessage::default_instance(), "timeout_ms", "3000"},
  };
  // The streamed full name plus field identifies which of the many rows failed.
  for (const default_case_t& c : cases) {
    EXPECT_EQ(field_text(c.message, c.field), c.value)
        << c.message.GetDescriptor()->full_name() << "." << c.field;
  }
}

// A flow and a proxy conversation share their scan parameters and defaults,
// which differ from a scan task's: a 30 s time-out and no archive nesting.
TEST(ClientSchemas, FlowAndProxyOptionsReadTheFlowDefaults) {
  // Each field's expected number and default are shared by both option types. For example,
  // scan_timeout_ms is field 30 and reads 30000 when absent.
  const struct {
    const char* field;
    int number;
    const char* value;
  } parameters[] = {
      {"scan_timeout_ms", 30, "30000"}, {"heuristic_analysis", 31, "true"},
      {"packer_max_level", 32, "8"},    {"archive_max_level", 33, "0"},
      {"mail_max_level", 34, "8"},      {"container_max_level", 35, "8"},
      {"max_compression_ratio", 36, "500"},
  };
  // The casts give the initializer list one element type; without them, the two distinct message
  // types could not form a braced list.
  for (const pb::Message* options :
       {static_cast<const pb::Message*>(&fc::FlowOptions::default_instance()),
        static_cast<const pb::Message*>(&fc::ProxyOptions::default_instance())}) {
    for (const auto& p : parameters) {
      SCOPED_TRACE(options->GetDescriptor()->full_name() + "." + p.field);
      EXPECT_EQ(field_text(*options, p.field), p.value);
      const pb::FieldDescriptor* field = options->GetDescriptor()->FindFieldByName(p.field);
      ASSERT_NE(field, nullptr);
      // Checking the number as well as the default keeps both types on the same field numbers, not
      // merely the same names.
      EXPECT_EQ(field->number(), p.number);
    }
  }
  // The count of seven is checked only for ProxyOptions, because FlowOptions carries further
  // fields such as included_path and excluded_path.
  EXPECT_EQ(fc::ProxyOptions::descriptor()->field_count(), 7);
}

// Base-128 varint: low seven bits first, with the high bit marking that more bytes follow. For
// example, 300 gives 0xAC then 0x02, and 0 gives the single byte 0x00.
void append_varint(std::string& out, uint64_t n) {
  for (; n > 0x7f; n >>= 7)
    out += static_cast<char>((n & 0x7f) | 0x80);
  out += static_cast<char>(n);
}

// A length-delimited field with the given number and payload.
std::string embedded(int number, const std::string& payload) {
  std::string out;
  // The key is the field number shifted left by three, combined with wire type 2
  // (length-delimited). Field 7 gives 0x3A; field 100 gives 802, written as 0xA2 0x06.
  append_varint(out, static_cast<uint64_t>(number) << 3 | 2);
  append_varint(out, payload.size());
  return out + payload;
}

// A fully populated entry that cases then alter by one field, so the field each case clears or
// replaces is what decides whether the frame parses.
ox::QEntry complete_entry() {
  ox::QEntry entry;
  entry.set_entry_id("e1");
  entry.set_chunk_id("c1");
  entry.set_restore_path("/home/u/eicar.com");
  entry.set_creation_time(1700000000);
  entry.mutable_report()->set_object("/home/u/eicar.com");
  entry.mutable_stat()->set_dev(1);
  entry.mutable_stat()->set_ino(2);
  return entry;
}

// A disk with no partitions, which the cases below show to parse; cases add partitions to test
// what a partition must carry.
ox::Disk complete_disk() {
  ox::Disk disk;
  disk.set_dev_path("/dev/sda");
  disk.set_cylinders(1);
  disk.set_heads(2);
  disk.set_sectors(3);
  disk.set_size(4);
  return disk;
}

// A tag alone, as the start of a frame whose payload is appended by hand.
template <typename ServerMessage>
std::string tag_only(typename ServerMessage::ServerMessageTag tag) {
  // Only the tag is set, so the serialized bytes hold just field 1, and frames can append raw
  // fields after it.
  ServerMessage message;
  message.set_tag(tag);
  // The partial form skips the required-field check, which would fail for messages such as md
  // READY without a serial.
  return message.SerializePartialAsString();
}

// reader is a prototype whose New() gives an empty message of the right type. frame is built
// lazily, when its case is checked.
struct frame_case_t {
  const char* what;
  const pb::Message& reader;
  std::function<std::string()> frame;
  bool parses;
};

// Each case builds a frame and expects ParseFromString to succeed or fail as a whole. In proto2, a
// missing required field anywhere inside, or a required enum holding an undefined value, makes the
// entire parse fail.
TEST(ClientSchemas, IncompleteRecordsFailTheWholeFrame) {
  const frame_case_t cases[] = {
      {"fc tag 5 is no ServerMessageTag", fc::ServerMessage::default_instance(),
       [] { return std::string("\x08\x05", 2); }, false},
      {"se tag 1 is no ServerMessageTag", se::ServerMessage::default_instance(),
       [] { return std::string("\x08\x01", 2); }, false},
      {"se tag 5 is INFO_NOTIFICATION", se::ServerMessage::default_instance(),
       [] { return std::string("\x08\x05", 2); }, true},
      {"fc result without stop_time, even of another task",
       fc::ServerMessage::default_instance(),
       [] {
         // The frame is invalid even though task 99 matches no running task: validity depends only
         // on the record's fields, so the missing stop_time in result fails the frame.
         fc::ServerMessage message;
         message.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
         fc::ScanInfo* info = message.add_info();
         info->set_task_id(99);
         info->set_state(fc::SCAN_STATE_FINISHED);
         info->mutable_result()->set_final_status(ox::EC_OK);
         return message.SerializePartialAsString();
       },
       false},
      {"fc finished entry without result", fc::ServerMessage::default_instance(),
       [] {
         fc::ServerMessage message;
         message.set_tag(fc::ServerMessage::SCAN_INFO_NOTIFICATION);
         fc::ScanInfo* info = message.add_info();
         info->set_task_id(1);
         info->set_state(fc::SCAN_STATE_FINISHED);
         // SerializeAsString works here because the message is complete; the case shows that a
         // finished entry may omit result altogether.
         return message.SerializeAsString();
       },
       true},
      {"fc quarantine entry whose report lacks object", fc::ServerMessage::default_instance(),
       [] {
         fc::ServerMessage message;
         message.set_tag(fc::ServerMessage::QUARANTINE_NOTIFICATION);
         *message.add_entries() = complete_entry();
         // Clearing object after copying leaves the nested report incomplete, so
         // SerializePartialAsString is needed to write it.
         message.mutable_entries(0)->mutable_report()->clear_object();
         return message.SerializePartialAsString();
       },
       false},
      {"fc history action 7 is undefined", fc::ServerMessage::default_instance(),
       [] {
         // The operation's action is left unset, and the hand-written bytes "\x08\x07" put value 7
         // in field 1 ahead of it. This gives a value that the generated enum setter would not
         // accept.
         ox::QEntryOperation operation;
         operation.set_action_time(1700000001);
         operation.set_result(ox::EC_OK);
         const std::string entry = complete_entry().SerializeAsString() +
                                   embedded(8, "\x08\x07" + operation.SerializePartialAsString());
         // The entry's bytes, with the operation added as its field 8, become field 7 of a
         // QUARANTINE_NOTIFICATION frame.
         return tag_only<fc::ServerMessage>(fc::ServerMessage::QUARANTINE_NOTIFICATION) +
                embedded(7, entry);
       },
       false},
      {"fc disk with zero partitions", fc::ServerMessage::default_instance(),
       [] {
         fc::ServerMessage message;
         message.set_tag(fc::ServerMessage::ENUMERATE_DISKS_RESPONSE);
         *message.add_disks() = complete_disk();
         return message.SerializeAsString();
       },
       true},
      {"fc partition without offset", fc::ServerMessage::default_instance(),
       [] {
         // The first disk is complete and the second has a partition without an offset, so one bad
         // nested record rejects the whole response.
         fc::ServerMessage message;
         message.set_tag(fc::ServerMessage::ENUMERATE_DISKS_RESPONSE);
         *message.add_disks() = complete_disk();
         *message.add_disks() = complete_disk();
         message.mutable_disks(1)->add_partitions()->set_dev_path("/dev/sda1");
         return message.SerializePartialAsString();
       },
       false},
      {"nss entry without stat", nss::ServerMessage::default_instance(),
       [] {
         nss::ServerMessage message;
         message.set_tag(nss::ServerMessage::QUARANTINE_NOTIFICATION);
         *message.add_entries() = complete_entry();
         // Clearing stat from an otherwise complete entry isolates stat as the field the nss parse
         // requires.
         message.mutable_entries(0)->clear_stat();
         return message.SerializePartialAsString();
       },
       false},
      {"md answer without serial", md::ServerMessage::default_instance(),
       [] { return tag_only<md::ServerMessage>(md::ServerMessage::READY); }, false},
      {"md match without member", md::ServerMessage::default_instance(),
       [] {
         md::ServerMessage message;
         message.set_tag(md::ServerMessage::READY);
         // Serial 0 is set explicitly, so the required field is present. An empty match record is
         // then enough for the frame to parse.
         message.set_serial(0);
         message.mutable_mime_scan_report()->add_match();
         return message.SerializeAsString();
       },
       true},
      {"nc tag 6 is no ServerMessageTag", nc::ServerMessage::default_instance(),
       [] { return std::string("\x08\x06", 2); }, false},
      {"vn error without code", vn::ServerMessage::default_instance(),
       [] {
         // Appends field 100 with an empty payload, an empty embedded message. Its missing
         // required content makes the CREATE_NET_RESPONSE frame fail to parse.
         return tag_only<vn::ServerMessage>(vn::ServerMessage::CREATE_NET_RESPONSE) +
                embedded(100, "");
       },
       false},
  };
  // While this object is alive, protobuf's log output is suppressed, so the expected failed parses
  // do not flood the test log.
  const pb::LogSilencer quiet;  // failed parses are expected here
  for (const frame_case_t& c : cases) {
    // New() returns a caller-owned message of the reader's type, so each case parses into a fresh
    // object.
    std::unique_ptr<pb::Message> message(c.reader.New());
    EXPECT_EQ(message->ParseFromString(c.frame()), c.parses) << c.what;
  }
}

// md serial 0 must reach the wire: the field is required, not merely defaulted.
TEST(ClientSchemas, MailSerialZeroIsWritten) {
  // Sets tag, serial and data so the message is complete and SerializeAsString writes it. Serial
  // and data are given as zero and empty to show that present values are written even when empty.
  md::ClientMessage check;
  check.set_tag(md::ClientMessage::CHECK);
  check.set_serial(0);
  check.set_data("");
  // Key 0x08 holds tag CHECK (1), 0x10 holds serial 0, and 0x42 is field 8, data, with length 0.
  EXPECT_EQ(check.SerializeAsString(), std::string("\x08\x01\x10\x00\x42\x00", 6));
}

// The oneof keeps the last member read; setting one member clears the others.
TEST(ClientSchemas, MailMatchHoldsOneFinding) {
  // Setting header_regex and then spam_score leaves only the spam score set.
  md::Match match;
  match.mutable_header_regex()->add_item("^Subject: win");
  match.set_spam_score(7.5f);
  EXPECT_EQ(match.match_case(), md::Match::kSpamScore);
  EXPECT_FALSE(match.has_header_regex());

  md::Match read;
  // An empty length-delimited field 3 comes before the match's bytes. On parsing, the spam score
  // read after it decides match_case.
  ASSERT_TRUE(read.ParseFromString(std::string("\x1a\x00", 2) + match.SerializeAsString()));
  EXPECT_EQ(read.match_case(), md::Match::kSpamScore);
}

TEST(ClientSchemas, FileNamesAreBytesAndSurviveInvalidUtf8) {
  const char* const byte_fields[] = {
      "fc.ScanRequest.included_path", "fc.ScanRequest.excluded_path",
      "fc.ScanRequest.boot_dev_path", "fc.ScanProgress.scanning_now",
      "fc.FlowOptions.included_path", "fc.FlowOptions.excluded_path",
      "fc.DirEntry.name",             "fc.ClientMessage.path",
      "fc.ClientMessage.chunk_id",    "fc.ClientMessage.restore_path",
      "fc.ClientMessage.flow_path",   "fc.ServerMessage.removed_chunks",
      "ox.QEntry.chunk_id",           "ox.QEntry.quarantine_dir",
      "ox.QEntry.restore_path",       "ox.Disk.mount_point",
      "ox.Disk.label",                "ox.Partition.mount_point",
      "ox.Partition.label",           "se.ScanFileInfo.object",
      "md.ClientMessage.data",        "md.ServerMessage.data",
      "nc.ClientMessage.data",        "nc.ServerMessage.data",
  };
  for (const char* name : byte_fields) {
    // Looks fields up by full name; an ASSERT failure stops the loop at the first name the pool
    // lacks.
    const pb::FieldDescriptor* field = pb::DescriptorPool::generated_pool()->FindFieldByName(name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->type(), pb::FieldDescriptor::TYPE_BYTES) << name;
  }

  // These bytes are not valid UTF-8. A string field would be checked against UTF-8 on parse or
  // serialization, whereas bytes carries them unchanged.
  const std::string latin1_name("/tmp/caf\xe9\xff.txt");
  fc::ClientMessage request;
  request.set_tag(fc::ClientMessage::FLOW_DATA_NOTIFICATION);
  request.add_flow_path(latin1_name);
  fc::ClientMessage read;
  // A full round trip through the wire form shows the name comes back byte for byte.
  ASSERT_TRUE(read.ParseFromString(request.SerializeAsString()));
  EXPECT_EQ(read.flow_path(0), latin1_name);
}

TEST(ClientSchemas, ProtoTwoWithoutPackedFields) {
  for (const char* file_name : client_schema_files) {
    SCOPED_TRACE(file_name);
    // The name must match how the file was registered with protoc, with no directory prefix.
    const pb::FileDescriptor* file =
        pb::DescriptorPool::generated_pool()->FindFileByName(file_name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO2);
    // A std::function is needed so the lambda can call itself on nested message types at any
    // depth.
    std::function<void(const pb::Descriptor*)> check = [&](const pb::Descriptor* message) {
      for (int i = 0; i < message->field_count(); ++i)
        EXPECT_FALSE(message->field(i)->is_packed()) << message->field(i)->full_name();
      for (int i = 0; i < message->nested_type_count(); ++i)
        check(message->nested_type(i));
    };
    // Only messages are walked, top-level ones and their nested types; fields declared as
    // extensions at file level are not visited.
    for (int i = 0; i < file->message_type_count(); ++i)
      check(file->message_type(i));
  }

  // PINs go one key each, and a packed list from the service still reads.
  vn::ServerMessage pins;
  // Field 3 is repeated pins. Unpacked, each value gets its own key, 0x18 (field 3, varint).
  pins.set_tag(vn::ServerMessage::PINS_NOTIFICATION);
  pins.add_pins(1);
  pins.add_pins(2);
  EXPECT_EQ(pins.SerializeAsString(), std::string("\x08\x04\x18\x01\x18\x02", 6));
  vn::ServerMessage packed;
  // The same two values packed under key 0x1A (field 3, length-delimited, length 2) still parse,
  // as proto2 readers accept both encodings for a repeated scalar field.
  ASSERT_TRUE(packed.ParseFromString(std::string("\x08\x04\x1a\x02\x01\x02", 6)));
  EXPECT_EQ(packed.pins_size(), 2);
}

TEST(ClientSchemas, MailScanOptionsCarryTheirValueHints) {
  const pb::Descriptor* client = md::ClientMessage::descriptor();
  // ox::hint is a custom extension on field options; reading it through options() gives the hint
  // declared in the schema.
  EXPECT_EQ(client->FindFieldByName("scan_timeout")->options().GetExtension(ox::hint), ox::TIME);
  EXPECT_EQ(client->FindFieldByName("heuristic_analysis")->options().GetExtension(ox::hint),
            ox::ONOFF);
  // HasExtension being false shows packer_max_level was declared without any hint, not with a
  // default one.
  EXPECT_FALSE(client->FindFieldByName("packer_max_level")->options().HasExtension(ox::hint));
}

}  // namespace
