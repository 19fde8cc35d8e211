// The tool's log sink: where each level goes, how child lines are re-levelled,
// and how a batch holds standard output.
#include <gtest/gtest.h>

#include "ctl/log.h"
#include "ctl/log_batch.h"
#include "output_capture.h"

namespace {

// Tests for the log sink: each case sets the global threshold `cf_log_t::level_`, captures
// standard output and standard error around one write to an `oc_log_t`, and compares both texts
// with the expected ones. The fixture keeps the threshold it found and restores it after each
// test.
struct written_t {
    std::string out;
    std::string err;
};

class log_sink_test : public testing::Test {
protected:
    // `saved_` is read when the fixture is built, before any case changes the threshold, so no
    // case's threshold leaks into later tests.
    void TearDown() override { cf_log_t::level_ = saved_; }

    written_t write(int threshold, cf_log_t::level_t level, const std::string& text)
    {
        return capture(threshold, [&] { sink_.write(level, text); });
    }

    written_t write_child(int threshold, const std::string& name, pid_t pid, const std::string& text)
    {
        return capture(threshold, [&] { sink_.write_child(name, pid, text); });
    }

private:
    // The threshold is set before the captures open, and both texts are read while the captures
    // still exist, so they hold everything the write produced.
    template <typename Write> written_t capture(int threshold, Write write)
    {
        cf_log_t::level_ = threshold;
        output_capture_t out(STDOUT_FILENO), err(STDERR_FILENO);
        write();
        return {out.text(), err.text()};
    }

    int saved_ = cf_log_t::level_;
    oc_log_t sink_;
};

TEST_F(log_sink_test, results_are_bare_unless_debugging)
{
    // Going by the table: at threshold 0 a line carries its level's name; Debug appears only at 0;
    // Notice appears at 2 but not at 3; Warning and Error go to standard error; level 5 writes
    // nothing.
    struct case_t {
        int threshold;
        cf_log_t::level_t level;
        std::string out, err;
    } cases[] = {
        {1, cf_log_t::Info, "text\n", ""},
        {2, cf_log_t::Notice, "text\n", ""},
        {1, cf_log_t::Debug, "", ""},
        {0, cf_log_t::Info, "Info: text\n", ""},
        {0, cf_log_t::Debug, "Debug: text\n", ""},
        {1, cf_log_t::Warning, "", "Warning: text\n"},
        {3, cf_log_t::Warning, "", "Warning: text\n"},
        {3, cf_log_t::Notice, "", ""},
        {0, cf_log_t::Error, "", "Error: text\n"},
        {0, static_cast<cf_log_t::level_t>(5), "", ""},
    };
    for (const auto& c : cases) {
        written_t written = write(c.threshold, c.level, "text");
        // The threshold and level are streamed so that a failing row can be identified.
        EXPECT_EQ(written.out, c.out) << c.threshold << " " << c.level;
        EXPECT_EQ(written.err, c.err) << c.threshold << " " << c.level;
    }
}

TEST_F(log_sink_test, child_lines_keep_their_level_and_name_their_child_when_debugging)
{
    // A child line at threshold 0 gets "CD-9: " inserted after its level. A line with no
    // recognised level, lowercase included, becomes an Error that always names the child.
    struct case_t {
        int threshold;
        std::string line, out, err;
    } cases[] = {
        {1, "Notice: started", "started\n", ""},
        {3, "Notice: started", "", ""},
        {1, "SE-12: Error: broken", "", "Error: broken\n"},
        {0, "SE-12: Error: broken", "", "Error: CD-9: SE-12: broken\n"},
        {0, "Warning: slow", "", "Warning: CD-9: slow\n"},
        {1, "error: lower case", "", "Error: CD-9: error: lower case\n"},
        {1, "no level at all", "", "Error: CD-9: no level at all\n"},
    };
    for (const auto& c : cases) {
        written_t written = write_child(c.threshold, "CD", 9, c.line);
        EXPECT_EQ(written.out, c.out) << c.line;
        EXPECT_EQ(written.err, c.err) << c.line;
    }
}

// Held lines leave at the end of the outermost batch, before any line to
// standard error, or once 64 KiB have gathered.
TEST_F(log_sink_test, a_batch_holds_output_in_order_with_errors)
{
    // This test builds its own sink and captures, because the captures must stay open across
    // several batches.
    const int saved = std::exchange(cf_log_t::level_, cf_log_t::Info);
    oc_log_t sink;
    output_capture_t out(STDOUT_FILENO), err(STDERR_FILENO);
    {
        oc_log_batch_t outer;
        {
            oc_log_batch_t inner;
            sink.write(cf_log_t::Info, "first");
        }
        // The inner batch ended but the outer one still holds "first".
        EXPECT_EQ(out.text(), "");
        // The Warning sends the held "first" out before the Warning itself appears.
        sink.write(cf_log_t::Warning, "slow");
        EXPECT_EQ(out.text(), "first\n");
        EXPECT_EQ(err.text(), "Warning: slow\n");
        sink.write(cf_log_t::Notice, "second");
        EXPECT_EQ(out.text(), "first\n");
    }
    EXPECT_EQ(out.text(), "first\nsecond\n");
    {
        oc_log_batch_t batch;
        // 1023 characters plus a newline make 1024 bytes, so 64 lines gather 64 KiB, and the check
        // inside the batch sees them already written.
        const std::string line(1023, 'x');
        for (int i = 0; i < 64; ++i)
            sink.write(cf_log_t::Info, line);
        EXPECT_EQ(out.text().size(), std::string("first\nsecond\n").size() + 64 * 1024);
    }
    cf_log_t::level_ = saved;
}

} // namespace
