// The central-server store's state file: what the standard tools read out of
// it (openssl with the key, protoc with the record's schema), the padding at
// the block boundary, and the damaged files that are refused.
#include <sys/stat.h>

#include <string>

#include <boost/filesystem/exception.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cf_store.pb.h"
#include "common/lex_map.h"
#include "common/regular_file.h"
#include "tests/support/program.h"
#include "tests/support/read_file.h"
#include "supervisor_test_util.h"
#include "tests/support/temp_dir.h"
#include "vadodor/hq_store_file.h"

namespace {

const cf_hq_store_key_t key = cf_hq_store_key("OrvexHQ-01");

std::string hex(const cf_hq_store_key_t& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A record in HQ mode whose serialized size is `size` (a filler value grows it).
cf::Store record_of_size(std::size_t size)
{
    cf::Store record;
    record.set_state(cf::ST_HQ_MODE);
    cf_lex_map_t tree;
    tree.get("Root").make_map().get("LogLevel").make_list().push_back("");
    tree.to_proto(record.mutable_map());
    std::string& filler = record.mutable_map()->mutable_option(0)->mutable_map()->mutable_option(0)->mutable_value()->mutable_item(0)->assign("");
    while (record.ByteSizeLong() < size)
        filler += 'x';
    EXPECT_EQ(record.ByteSizeLong(), size);
    return record;
}

std::string code_of(const std::string& content)
{
    try {
        cf_hq_store_open(content, key, "/x/hq_store.cfg");
    } catch (const boost::filesystem::filesystem_error& error) {
        return std::string(error.what());
    }
    return "parsed";
}

TEST(hq_store_file, openssl_and_protoc_read_what_the_store_writes)
{
    temp_dir_t dir("hqfile-");
    const std::string path = (dir.path() / "hq_store.cfg").string();
    cf::Store record = record_of_size(40);
    cf_hq_store_write(path, record, key);

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 48);

    program_result_t plain = run_program({"openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", hex(key), "-in", path});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out.size(), 48u);
    EXPECT_EQ(plain.out.substr(0, 4), std::string("\x28\0\0\0", 4));
    EXPECT_EQ(plain.out.substr(4, 40), record.SerializeAsString());
    EXPECT_EQ(plain.out.substr(44), std::string(4, '\0'));

    const std::string body = (dir.path() / "body").string();
    write_text(body, plain.out.substr(4, 40));
    program_result_t decoded = run_program({"sh", "-c", "protoc --decode=cf.Store -I" ORVEX_SCHEMA_DIR " " ORVEX_SCHEMA_DIR "/cf_store.proto < " + body});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_THAT(decoded.out, testing::HasSubstr("state: ST_HQ_MODE"));

    EXPECT_EQ(cf_hq_store_read(path, key).SerializeAsString(), record.SerializeAsString());
}

TEST(hq_store_file, a_record_that_fills_its_blocks_gets_no_padding)
{
    // 4 + 44 = 48 fills three blocks exactly; one byte more needs a fourth.
    EXPECT_EQ(cf_hq_store_seal(record_of_size(44), key).size(), 48u);
    EXPECT_EQ(cf_hq_store_seal(record_of_size(45), key).size(), 64u);
    EXPECT_EQ(code_of(cf_hq_store_seal(record_of_size(44), key)), "parsed");
}

TEST(hq_store_file, damaged_files_are_refused_with_the_step_that_failed)
{
    std::string sealed = cf_hq_store_seal(record_of_size(40), key);
    EXPECT_THAT(code_of(std::string(15, 'x')), testing::StartsWith("CheckFileSize"));
    EXPECT_THAT(code_of(std::string(17, 'x')), testing::StartsWith("CheckFileSize"));
    EXPECT_THAT(code_of(""), testing::StartsWith("CheckFileSize"));
    // The last block gone: the length field now names more than the file holds.
    EXPECT_THAT(code_of(sealed.substr(0, 32)), testing::StartsWith("CheckMessageSize"));
    // Another key reads garbage.
    try {
        cf_hq_store_open(sealed, cf_hq_store_key("another-key"), "/x/hq_store.cfg");
        ADD_FAILURE() << "read with the wrong key";
    } catch (const boost::filesystem::filesystem_error&) {
    }
    EXPECT_EQ(code_of(sealed), "parsed");
    EXPECT_THAT(code_of(sealed.substr(0, 32)), testing::HasSubstr("/x/hq_store.cfg"));
}

TEST(hq_store_file, an_oversized_file_is_refused_before_it_is_read)
{
    // The record would read, but a file this large is no state the store wrote.
    temp_dir_t dir("hqs-");
    const std::string path = (dir.path() / "hq_store.cfg").string();
    cf::Store record;
    record.set_state(cf::ST_HQ_MODE);
    record.mutable_unknown_fields()->AddLengthDelimited(999, std::string(cf_state_file_max_size, 'x'));
    cf_hq_store_write(path, record, key);
    try {
        cf_hq_store_read(path, key);
        ADD_FAILURE() << "an oversized file was read";
    } catch (const boost::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), boost::system::errc::file_too_large) << error.what();
    }
}

TEST(hq_store_file, a_missing_file_is_standalone)
{
    EXPECT_EQ(cf_hq_store_read("/nonexistent/hq_store.cfg", key).state(), cf::ST_STANDALONE);
}

} // namespace
