#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <set>
#include <vector>

#include "application.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

std::set<int> registered_numbers(const Descriptor& carrier)
{
    std::vector<const FieldDescriptor*> all;
    DescriptorPool::generated_pool()->FindAllExtensions(&carrier, &all);
    std::set<int> numbers;
    for (const auto* extension : all)
        numbers.insert(extension->number());
    return numbers;
}

// The tool shows the states of most components but counts only the daemon's
// and the network checker's statistics.
TEST(ToolLinkSet, RegistersTheRecordsTheToolReads)
{
    EXPECT_EQ(registered_numbers(*ox::AppInfo::descriptor()),
              (std::set<int>{1, 2, 5, 6, 7, 21, 40, 41, 42, 51, 99, 102, 201, 202, 203}));
    EXPECT_EQ(registered_numbers(*ox::AppStat::descriptor()), (std::set<int>{1, 6}));
}

template <class Carrier>
std::string common_part(ox::Application app)
{
    Carrier message;
    message.set_app(app);
    message.set_pid(4242);
    return message.SerializeAsString();
}

// Records of files the tool does not link pass through it intact: the daemon
// writes them before the common part, the tool after it.
TEST(ToolLinkSet, KeepsRecordsOfUnlinkedFiles)
{
    // SMB statistics with one share {"/srv/a", 1, 2, 3}.
    const std::string share_stat("\xc2\x02\x10\x0a\x0e\x0a\x06/srv/a\x50\x01\x58\x02\x60\x03", 19);
    ox::AppStat stat;
    ASSERT_TRUE(stat.ParseFromString(share_stat + common_part<ox::AppStat>(ox::APP_SMB_WARDEN)));
    ASSERT_EQ(stat.unknown_fields().field_count(), 1);
    EXPECT_EQ(stat.unknown_fields().field(0).number(), 40);
    EXPECT_EQ(stat.SerializeAsString(), common_part<ox::AppStat>(ox::APP_SMB_WARDEN) + share_stat);

    // The empty antispam record.
    const std::string antispam_info("\xe2\x02\x00", 3);
    ox::AppInfo info;
    ASSERT_TRUE(info.ParseFromString(antispam_info + common_part<ox::AppInfo>(ox::APP_ANTISPAM)));
    EXPECT_EQ(info.SerializeAsString(), common_part<ox::AppInfo>(ox::APP_ANTISPAM) + antispam_info);
}

} // namespace
