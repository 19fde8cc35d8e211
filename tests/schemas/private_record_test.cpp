/*
 * Checks the cf schemas through protobuf's generated classes and reflection, with no other code
 * under test. The ConfigBundle tests walk the bundle's descriptor and the generated pool so that
 * each bundle field matches an ox.AppConfig extension and its app option. The Store and Backup
 * tests serialize records, hand-write wire bytes or clip fields, then check which inputs the
 * parser accepts. backup_with_one_entry builds the valid index that the Backup tests alter, and
 * index_with_category injects a raw category number into it.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

#include "annotation.pb.h"
#include "cf_backup.pb.h"
#include "cf_config_bundle.pb.h"
#include "cf_store.pb.h"

namespace {

using google::protobuf::FieldDescriptor;

TEST(ConfigBundle, ListsEveryComponentInApplicationOrder)
{
    // Fields are visited in declaration order, not number order, so the expected list at the end
    // fixes both the numbers and the order in which they are declared.
    const auto* bundle = cf::ConfigBundle::descriptor();
    std::vector<int> numbers;
    for (int i = 0; i < bundle->field_count(); ++i) {
        const FieldDescriptor* field = bundle->field(i);
        numbers.push_back(field->number());
        ASSERT_EQ(field->type(), FieldDescriptor::TYPE_MESSAGE) << field->name();
        EXPECT_TRUE(field->is_optional()) << field->name();
        // The number, the type's app option and its extension on ox.AppConfig agree.
        EXPECT_EQ(field->message_type()->options().GetExtension(ox::app), field->number()) << field->name();
        // A bundle member whose matching extension is not linked into the generated pool yields
        // null here and stops this iteration.
        const FieldDescriptor* extension = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(
            ox::AppConfig::descriptor(), field->number());
        ASSERT_NE(extension, nullptr) << field->name();
        EXPECT_EQ(extension->message_type(), field->message_type()) << field->name();
    }
    EXPECT_EQ(numbers, (std::vector<int>{1,  2,  3,  4,  5,  6,  7,   8,   20,  21,  40,  41,  42,
                                         43, 44, 50, 51, 52, 60, 100, 102, 103, 200, 201, 202, 203}));
}

TEST(ConfigBundle, AbsentComponentReadsAsItsDefaultInstance)
{
    cf::ConfigBundle bundle;
    // A getter for an unset singular message returns the type's shared default instance, hence the
    // address comparison instead of a value comparison.
    EXPECT_EQ(&bundle.smb_warden(), &ox::SMBWardenConfig::default_instance());
    std::vector<const FieldDescriptor*> present;
    bundle.GetReflection()->ListFields(bundle, &present);
    EXPECT_TRUE(present.empty());

    // Calling the mutable accessor alone marks the field present, even though it stays empty.
    bundle.mutable_nss();
    bundle.GetReflection()->ListFields(bundle, &present);
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0]->message_type()->options().GetExtension(ox::ini_section), "NSS");
}

TEST(StoreRecord, StateOutsideTheEnumerationFailsToParse)
{
    cf::Store store;
    EXPECT_FALSE(store.ParseFromString(std::string("\x08\x03", 2)));
    EXPECT_TRUE(store.ParseFromString(std::string("\x08\x02", 2)));
    EXPECT_EQ(store.state(), cf::ST_HQ_MODE);
    // An empty input is rejected, so the store's state behaves as a required field.
    EXPECT_FALSE(store.ParseFromString(std::string()));
}

TEST(StoreRecord, HQModeKeepsAnEmptyMapPresent)
{
    cf::Store written;
    written.set_state(cf::ST_HQ_MODE);
    // The empty map still counts as set and is written out, so its presence survives the round
    // trip while the other two fields stay absent.
    written.mutable_map();
    cf::Store read;
    ASSERT_TRUE(read.ParseFromString(written.SerializeAsString()));
    EXPECT_TRUE(read.has_map());
    EXPECT_FALSE(read.has_orvex_ini());
    EXPECT_FALSE(read.has_hq_maps());
}

cf::Backup backup_with_one_entry()
{
    cf::Backup backup;
    backup.set_timestamp(4102444800); // beyond 32 bits of seconds
    cf::File* entry = backup.add_entry();
    entry->set_original_path("/var/opt/orvex/bases/a.vdb");
    entry->set_sha256(std::string(32, '\xAB'));
    entry->set_category(cf::BASE);
    entry->set_backup_location("base/a.vdb");
    return backup;
}

TEST(BackupRecord, RoundTripsAnIndex)
{
    const cf::Backup written = backup_with_one_entry();
    cf::Backup read;
    ASSERT_TRUE(read.ParseFromString(written.SerializeAsString()));
    EXPECT_EQ(read.timestamp(), 4102444800u);
    ASSERT_EQ(read.entry_size(), 1);
    EXPECT_EQ(read.entry(0).sha256(), std::string(32, '\xAB'));
    EXPECT_EQ(read.entry(0).backup_location(), "base/a.vdb");
}

// An index whose one entry carries `category` as the raw number given.
std::string index_with_category(char category)
{
    cf::File entry = backup_with_one_entry().entry(0);
    // Clearing first keeps the appended raw number as the only category on the wire.
    entry.clear_category();
    // Partial serialization is needed because the entry now lacks a required field until the raw
    // category bytes are appended.
    const std::string entry_bytes = entry.SerializePartialAsString() + std::string{'\x18', category};
    cf::Backup backup;
    backup.set_timestamp(1);
    // Concatenated encodings merge on parse, so the timestamp-only backup followed by this
    // hand-written entry field forms one index. The single length byte holds only when entry_bytes
    // is under 128 bytes.
    return backup.SerializeAsString() + '\x12' + static_cast<char>(entry_bytes.size()) + entry_bytes;
}

TEST(BackupRecord, CategoryOutsideTheEnumerationFailsToParse)
{
    cf::Backup parsed;
    // An unknown number in a required enum leaves the field unset. So 10, which maps to ANTISPAM,
    // parses, while 11 makes the whole parse fail.
    EXPECT_TRUE(parsed.ParseFromString(index_with_category(10)));
    EXPECT_EQ(parsed.entry(0).category(), cf::ANTISPAM);
    EXPECT_FALSE(parsed.ParseFromString(index_with_category(11)));
}

TEST(BackupRecord, MissingRequiredFieldFailsToParse)
{
    cf::Backup without_timestamp = backup_with_one_entry();
    without_timestamp.clear_timestamp();
    cf::Backup parsed;
    // Partial serialization writes the record despite the gap, leaving the parser to reject it.
    EXPECT_FALSE(parsed.ParseFromString(without_timestamp.SerializePartialAsString()));

    for (const char* name : {"original_path", "sha256", "category"}) {
        cf::Backup lacking = backup_with_one_entry();
        cf::File* entry = lacking.mutable_entry(0);
        // Clearing by name through reflection lets one loop drop each required entry field in
        // turn.
        entry->GetReflection()->ClearField(entry, cf::File::descriptor()->FindFieldByName(name));
        EXPECT_FALSE(parsed.ParseFromString(lacking.SerializePartialAsString())) << name;
    }
}

} // namespace
