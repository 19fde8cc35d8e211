/*
 * Tests the log sinks and the dispatcher: the line formats of the console and file sinks, how
 * cf_make_log picks and creates a sink, level names and parsing, the dispatcher that holds early
 * lines until a sink is set, and the protobuf log handler. A replaced global operator new counts
 * allocations per thread, so the out-of-memory line can be shown to allocate nothing. Dispatcher
 * tests run in re-executed child processes through EXPECT_EXIT, because held lines and the current
 * sink are process state that earlier tests would already have changed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include <boost/filesystem/exception.hpp>
#include <google/protobuf/stubs/logging.h>

#include "common/console_log.h"
#include "common/file_log.h"
#include "common/log.h"
#include "common/make_log.h"
#include "common/protobuf_log.h"
#include "log.pb.h"
#include "tests/common/recording_log.h"
#include "tests/common/stderr_capture.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// Counts the allocations of each thread, to show that the emergency line needs none.
namespace {
// thread_local, so allocations made by other threads do not change the count seen by the test's
// thread.
thread_local long allocations = 0;
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// A request for zero bytes is raised to one so every new returns a distinct pointer, and a failed
// malloc throws bad_alloc as operator new must.
void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete free with std::free, to match the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A fixed instant built with timegm, so it does not depend on the host's time zone; the file sink
// takes it as its clock.
std::time_t march_27_2019_23_30()
{
    std::tm parts{};
    parts.tm_year = 2019 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 27;
    parts.tm_hour = 23;
    parts.tm_min = 30;
    return ::timegm(&parts);
}

// A fresh process (re-executed), so that the dispatcher starts with no sink.
void use_fresh_process_for_death_tests()
{
    // The threadsafe style re-executes the test binary for each death test instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

class log_threshold_test : public ::testing::Test {
protected:
    // Tests that change the global threshold reset it to Debug so later tests see every line.
    void TearDown() override { cf_log_t::level_ = cf_log_t::Debug; }
};

TEST(ConsoleLog, WritesLevelNameOrChildName)
{
    stderr_capture_t captured;
    cf_console_log_t sink;
    // Own lines are prefixed with the level name; child lines are prefixed with name-pid.
    sink.write(cf_log_t::Warning, "disk almost full");
    sink.write_child("maild", 1234, "started");
    EXPECT_EQ(captured.text(), "Warning: disk almost full\nmaild-1234: started\n");
}

TEST(ConsoleLog, OutOfMemoryLineAllocatesNothing)
{
    stderr_capture_t captured;
    cf_console_log_t sink;
    // Only this thread's allocations are counted, taken right before the call.
    long before = allocations;
    sink.out_of_memory();
    EXPECT_EQ(allocations, before);
    EXPECT_EQ(captured.text(), "Error: Not enough memory\n");
    // 25 bytes is the whole line including its newline.
    EXPECT_EQ(captured.text().size(), 25u);
}

TEST(FileLog, WritesTimePidAndLevelInLocalTime)
{
    // With TZ at UTC and tzset called, the local-time stamp equals the UTC instant from the clock
    // function.
    scoped_env_t utc("TZ", "UTC");
    ::tzset();
    std::FILE* file = std::tmpfile();
    {
        // The sink owns a duplicate of the file's descriptor (true), so leaving the block closes
        // only that duplicate and file stays readable.
        cf_file_log_t sink(::dup(::fileno(file)), true, 1234, &march_27_2019_23_30);
        sink.write(cf_log_t::Warning, "disk almost full");
        sink.write_child("maild", 77, "started");
        sink.out_of_memory();
    }
    // One byte of the zeroed buffer is kept as terminator for EXPECT_STREQ. The out-of-memory line
    // has no time or pid prefix.
    char text[256] = {};
    ASSERT_GT(::pread(::fileno(file), text, sizeof text - 1, 0), 0);
    EXPECT_STREQ(text,
                 "2019-Mar-27 23:30:00 [1234] Warning: disk almost full\n"
                 "2019-Mar-27 23:30:00 [maild-77] started\n"
                 "Error: Not enough memory\n");
    std::fclose(file);
}

TEST(FileLog, DoesNotCloseADescriptorItDoesNotOwn)
{
    int fd = ::dup(STDERR_FILENO);
    { cf_file_log_t sink(fd, false); }
    // The sink was told it does not own fd, so fd must still be open; F_GETFD returns -1 only on a
    // closed descriptor.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);
}

class make_log_test : public ::testing::Test {
protected:
    // Each test gets its own temporary directory.
    temp_dir_t dir_{"log-"};
};

TEST_F(make_log_test, FileIsCreated0644AndAppendedToAndCloseOnExec)
{
    // x.log already holds a line, to show that the sink appends to it.
    auto path = dir_ / "x.log";
    std::ofstream(path) << "earlier\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto fresh = dir_ / "fresh.log";
    ox::Log record;
    record.set_type(ox::Log::FILE);
    record.set_path(fresh.string());
    // umask is cleared so the checked 0644 is the mode the code asks for, not one narrowed by the
    // process umask; it is restored right after.
    mode_t saved = ::umask(0);
    auto created = cf_make_log(record);
    ::umask(saved);
    struct stat st{};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    record.set_path(path.string());
    auto sink = cf_make_log(record);
    ASSERT_TRUE(std::dynamic_pointer_cast<cf_file_log_t>(sink));
    sink->write(cf_log_t::Info, "later");
    EXPECT_TRUE(read_file(path).starts_with("earlier\n"));
    EXPECT_TRUE(read_file(path).ends_with("] Info: later\n"));

    // Scans the process's open descriptors for the one that points at x.log and checks that its
    // close-on-exec flag is set; read_symlink errors are ignored.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == path) {
            EXPECT_TRUE(::fcntl(std::stoi(entry.path().filename()), F_GETFD) & FD_CLOEXEC);
        }
    }
}

TEST_F(make_log_test, FileInMissingDirectoryThrows)
{
    ox::Log record;
    record.set_type(ox::Log::FILE);
    record.set_path("/nodir/x.log");
    try {
        cf_make_log(record);
        FAIL() << "no exception";
    } catch (const boost::filesystem::filesystem_error& error) {
        // The error text names the cause and then the path in quotes.
        EXPECT_STREQ(error.what(), "Cannot create log: No such file or directory: \"/nodir/x.log\"");
    }
}

// A link as the log path is followed only when root made it: another user
// could plant one in a directory it may write, to make root append to any file.
TEST_F(make_log_test, FileBehindALinkOfAnotherUserIsNeverOpened)
{
    // lchown to another user needs root, so without it the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root";
    const struct {
        uid_t link_owner;
        bool target_exists;
        bool followed;
    } cases[] = {{65534, true, false}, {65534, false, false}, {0, true, true}, {0, false, true}};
    int n = 0;
    for (const auto& [owner, exists, followed] : cases) {
        SCOPED_TRACE(std::to_string(owner) + (exists ? " existing" : " missing"));
        const auto target = dir_ / ("target" + std::to_string(n));
        const auto link = dir_ / ("link" + std::to_string(n++) + ".log");
        if (exists)
            std::ofstream(target) << "kept\n";
        std::filesystem::create_symlink(target, link);
        // lchown changes the owner of the link itself, not of its target.
        ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
        ox::Log record;
        record.set_type(ox::Log::FILE);
        record.set_path(link.string());
        if (followed) {
            cf_make_log(record)->write(cf_log_t::Info, "line");
            EXPECT_TRUE(read_file(target).ends_with("] Info: line\n"));
            continue;
        }
        try {
            cf_make_log(record);
            ADD_FAILURE() << "followed the link";
        } catch (const boost::filesystem::filesystem_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot create log: Too many levels of symbolic links: \"" + link.string() + "\"");
        }
        // A refused link must neither write to an existing target nor create a missing one.
        EXPECT_EQ(read_file(target), exists ? "kept\n" : "");
        EXPECT_EQ(std::filesystem::exists(target), exists);
    }
}

// STDERR gives the console sink unless timestamps are asked for, in which case it gives a file
// sink; AUTO gives no sink at all.
TEST_F(make_log_test, KindOfSinkFollowsTheRecord)
{
    ox::Log record;
    record.set_type(ox::Log::STDERR);
    EXPECT_TRUE(std::dynamic_pointer_cast<cf_console_log_t>(cf_make_log(record)));
    record.set_show_timestamp(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<cf_file_log_t>(cf_make_log(record)));
    record.set_type(ox::Log::AUTO);
    EXPECT_EQ(cf_make_log(record), nullptr);
}

// Four threads log 2000 lines each while the main thread replaces the file sink 99 times; the 100
// files together must hold all 8000 lines and nothing else.
TEST_F(make_log_test, ReplacingTheSinkLosesNoLineOfOtherThreads)
{
    ox::Log record;
    record.set_type(ox::Log::FILE);
    const int threads = 4;
    const int lines_each = 2000;
    const int sinks = 100;
    record.set_path((dir_ / "0.log").string());
    cf_set_log(cf_make_log(record));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, so each thread logs its own number.
        writers.emplace_back([=] {
            for (int i = 0; i < lines_each; ++i)
                cf_log(cf_log_t::Info, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (int i = 1; i < sinks; ++i) {
        record.set_path((dir_ / (std::to_string(i) + ".log")).string());
        cf_set_log(cf_make_log(record));
    }
    for (auto& writer : writers)
        writer.join();
    // A console sink is set before the files are read, so the dispatcher no longer writes to any
    // of them.
    cf_set_log(cf_make_console_log());
    std::size_t lines = 0;
    for (int i = 0; i < sinks; ++i) {
        std::ifstream in(dir_ / (std::to_string(i) + ".log"));
        for (std::string line; std::getline(in, line); ++lines)
            ASSERT_NE(line.find("] Info: thread "), std::string::npos) << line;
    }
    EXPECT_EQ(lines, std::size_t(threads * lines_each));
}

// Numbers outside the named levels give "Unknown". Parsing is case-sensitive, and any unknown
// text, the empty one included, gives Error.
TEST(LogLevels, NamesParsingAndConfiguredLevels)
{
    EXPECT_STREQ(cf_log_level_name(cf_log_t::Notice), "Notice");
    EXPECT_STREQ(cf_log_level_name(5), "Unknown");
    EXPECT_STREQ(cf_log_level_name(-1), "Unknown");
    const std::pair<const char*, cf_log_t::level_t> parsed[] = {
        {"Debug", cf_log_t::Debug}, {"Info", cf_log_t::Info},     {"Notice", cf_log_t::Notice},
        {"Warning", cf_log_t::Warning}, {"Error", cf_log_t::Error}, {"warning", cf_log_t::Error},
        {"", cf_log_t::Error}};
    for (const auto& [text, level] : parsed)
        EXPECT_EQ(cf_log_level_parse(text), level) << text;
    // Proto levels 1 to 4 map to Debug through Warning; 0 and anything above 4 map to Error.
    const std::pair<int, cf_log_t::level_t> configured[] = {
        {0, cf_log_t::Error}, {1, cf_log_t::Debug}, {2, cf_log_t::Info}, {3, cf_log_t::Notice},
        {4, cf_log_t::Warning}, {5, cf_log_t::Error}, {6, cf_log_t::Error}};
    for (const auto& [number, level] : configured)
        EXPECT_EQ(cf_log_level_from_proto(static_cast<ox::LogLevel>(number)), level) << number;
}

// Lines logged before any sink are held. The first cf_set_log replays them once through the
// threshold in force at that moment, so only the Warning survives and the held child line comes
// out as an Error line. Later lines reach the sink unfiltered, child lines keep their plain form,
// the second cf_set_log replays nothing, and _Exit runs no exit handlers.
TEST(LogDispatcher, EarlyLinesAreReplayedThroughTheThresholdOnce)
{
    use_fresh_process_for_death_tests();
    EXPECT_EXIT(
        {
            cf_log(cf_log_t::Debug, "d");
            cf_log(cf_log_t::Warning, "w");
            cf_log(cf_log_t::Info, "i");
            cf_log_child("maild", 1234, "started");
            cf_log_t::level_ = cf_log_t::Warning;
            cf_set_log(cf_make_console_log());
            // The sink itself filters nothing: the threshold is the caller's test.
            cf_log(cf_log_t::Debug, "unfiltered");
            cf_log_child("maild", 1234, "again");
            cf_set_log(cf_make_console_log());
            std::_Exit(cf_has_log() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^Warning: w\nError: maild-1234: started\nDebug: unfiltered\nmaild-1234: again\n$");
}

// With no sink ever set, held lines go to standard error at exit, through the threshold in force
// then, and cf_has_log stays false. At the default Debug threshold a "Flushing log..." line comes
// first.
TEST(LogDispatcher, KeptLinesGoToStandardErrorAtExit)
{
    use_fresh_process_for_death_tests();
    EXPECT_EXIT(
        {
            cf_log(cf_log_t::Info, "i");
            cf_log(cf_log_t::Error, "e");
            cf_log_t::level_ = cf_log_t::Warning;
            std::exit(cf_has_log() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "^Error: e\n$");
    EXPECT_EXIT(
        {
            cf_log(cf_log_t::Info, "i");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^Debug: Flushing log...\nInfo: i\n$");
}

// With no sink, the out-of-memory line goes straight to standard error instead of being held,
// because _Exit would skip any exit-time flush.
TEST(LogDispatcher, OutOfMemoryWithoutSinkGoesToStandardError)
{
    use_fresh_process_for_death_tests();
    EXPECT_EXIT(
        {
            cf_log_out_of_memory();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^Error: Not enough memory\n$");
}

// Protobuf levels map to log levels, with FATAL becoming Error. The warning that begins with the
// long large-message phrase is dropped, while a line that only shares its start is kept. Lines
// still pass the threshold, so the last INFO line is dropped.
TEST_F(log_threshold_test, ProtobufLinesAreLoggedByTheirLevel)
{
    auto sink = std::make_shared<recording_log_t>();
    cf_set_log(sink);
    cf_set_protobuf_log_handler();
    GOOGLE_LOG(INFO) << "info line";
    GOOGLE_LOG(WARNING) << "Reading dangerously large protocol message.  If the message turns out";
    GOOGLE_LOG(WARNING) << "Reading dangerously large protocol";
    GOOGLE_LOG(ERROR) << "error line";
    cf_protobuf_log_handler(google::protobuf::LOGLEVEL_FATAL, "f.cc", 1, "fatal line");
    cf_log_t::level_ = cf_log_t::Warning;
    GOOGLE_LOG(INFO) << "below the threshold";
    EXPECT_EQ(sink->lines, (std::vector<std::string>{"Info: info line", "Warning: Reading dangerously large protocol",
                                                     "Error: error line", "Error: fatal line"}));
}

} // namespace
