/*
 * Tests reading and writing the log target option: Syslog with a facility, Stderr with an optional
 * timestamp flag, Auto, or an absolute file path. The recording_log_test_t fixture captures
 * emitted log lines in sink_. Some tests lower or raise cf_log_t::level_ to check which warnings
 * are recorded. Every refused text reports the not-absolute-path error, whatever form it was meant
 * to take.
 */
#include "common/lex_log_target.h"

#include <gtest/gtest.h>

#include "log.pb.h"
#include "tests/common/lex_test.h"
#include "tests/common/recording_log_test.h"

namespace {

using LexLogTarget = recording_log_test_t;

// Facilities are set only for Syslog and default to Daemon, which the writer spells out. The
// timestamp flag is set only for Stderr. An unknown Stderr option such as "foo" is dropped without
// any log line, as the check on sink_ after the loop confirms.
TEST_F(LexLogTarget, ReadsSyslogStderrAutoAndAbsolutePaths)
{
    const struct {
        const char* text;
        ox::Log::LogType type;
        ox::Log::LogFacility facility; // checked for SYSLOG
        bool show_timestamp; // checked for STDERR
        const char* written;
    } accepted[] = {
        {"SysLog", ox::Log::SYSLOG, ox::Log::DAEMON, false, "Syslog:Daemon"},
        {"syslog:local3", ox::Log::SYSLOG, ox::Log::LOCAL3, false, "Syslog:Local3"},
        {"SYSLOG:LOCAL3", ox::Log::SYSLOG, ox::Log::LOCAL3, false, "Syslog:Local3"},
        {"Stderr", ox::Log::STDERR, ox::Log::DAEMON, false, "Stderr"},
        {"stderr:foo", ox::Log::STDERR, ox::Log::DAEMON, false, "Stderr"},
        {"STDERR:showTimeStamp", ox::Log::STDERR, ox::Log::DAEMON, true, "Stderr:ShowTimestamp"},
        {"auto", ox::Log::AUTO, ox::Log::DAEMON, false, "Auto"},
        {"/var/log/daemon.log", ox::Log::FILE, ox::Log::DAEMON, false, "/var/log/daemon.log"},
    };
    for (const auto& c : accepted) {
        const auto log = cf_test_read<ox::Log>(c.text);
        EXPECT_EQ(log.type(), c.type) << c.text;
        EXPECT_EQ(log.has_facility(), c.type == ox::Log::SYSLOG) << c.text;
        EXPECT_EQ(log.facility(), c.facility) << c.text;
        EXPECT_EQ(log.has_show_timestamp(), c.type == ox::Log::STDERR) << c.text;
        EXPECT_EQ(log.show_timestamp(), c.show_timestamp) << c.text;
        EXPECT_FALSE(log.has_ident()) << c.text;
        EXPECT_EQ(cf_test_write(log), c.written) << c.text;
        cf_test_expect_round_trip(log);
    }
    EXPECT_TRUE(sink_->lines.empty());
    // A path may contain spaces.
    EXPECT_EQ(cf_test_read<ox::Log>("/a b/x.log").path(), "/a b/x.log");
}

TEST_F(LexLogTarget, WarnsOfAnUnknownFacilityAndKeepsDaemon)
{
    // An unknown facility does not refuse the text; it logs one warning and leaves Daemon in
    // place.
    const auto log = cf_test_read<ox::Log>("syslog:Local9");
    EXPECT_EQ(log.type(), ox::Log::SYSLOG);
    EXPECT_EQ(log.facility(), ox::Log::DAEMON);
    EXPECT_EQ(
        sink_->lines, std::vector<std::string> {"Warning: Bad syslog facility value: 'Local9'"});

    // With the level at Error the warning for "syslog:1" is not recorded, so only the earlier line
    // remains.
    cf_log_t::level_ = cf_log_t::Error;
    cf_test_read<ox::Log>("syslog:1");
    EXPECT_EQ(sink_->lines.size(), 1u);
}

TEST_F(LexLogTarget, RefusesRelativePathsAsNotAbsolute)
{
    // Every refused text, even "syslog:" or "", fails as a non-absolute path rather than as an
    // invalid value.
    for (const char* text : {"var/log/x", "syslog:", "syslog:local 3", " syslog", "autox", ""}) {
        try {
            cf_test_read<ox::Log>(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH)) << text;
            EXPECT_STREQ(error.what(), "Log: Path must be absolute") << text;
        }
    }
    cf_test_expect_refuses_lines<ox::Log>("/var/log/x");
}

TEST_F(LexLogTarget, LastTextWinsAndUnsetFacilityPrintsDaemon)
{
    ox::Log log;
    // With several texts, the last one decides the whole record.
    cf_from_lex({"Stderr", "/tmp/a.log"}, &log);
    EXPECT_EQ(log.type(), ox::Log::FILE);
    EXPECT_EQ(log.path(), "/tmp/a.log");

    ox::Log syslog;
    syslog.set_type(ox::Log::SYSLOG);
    syslog.set_facility(ox::Log::LOCAL0);
    EXPECT_EQ(cf_to_lex(syslog), cf_lex_texts_t {"Syslog:Local0"});
    // A Syslog record with no facility set is written as Daemon.
    syslog.clear_facility();
    EXPECT_EQ(cf_to_lex(syslog), cf_lex_texts_t {"Syslog:Daemon"});
}

} // namespace
