// The main of every test program. ctest runs a program whole (or one shard of
// it) under a keeper (tests/support/keeper.h), so each test gets a time limit
// of its own: a test that hangs ends its program, and every process that the
// program started, with its name on standard error long before ctest's limit
// for the whole program, and far before CI's. The tests share the process,
// so one that leaves the process changed fails, and the change is put back
// before the next test.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/keeper.h"
#include "tests/support/process_state.h"

namespace {

std::string name_of(const testing::TestInfo& test)
{
    return std::string(test.test_suite_name()) + "." + test.name();
}

// Each test and the time after it (the fixture's suite, the next suite's
// set-up) is a stretch of the keeper's limit.
class stretches_t : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override { keeper_stretch("in " + name_of(test)); }
    void OnTestEnd(const testing::TestInfo& test) override { keeper_stretch("after " + name_of(test)); }
};

// Fails a test, or a suite's set-up and tear-down, that leaves its process
// changed, and puts the process back as it was.
class state_guard_t : public testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const testing::TestSuite&) override { suite_ = process_state_t::now(); }
    void OnTestStart(const testing::TestInfo&) override { test_ = process_state_t::now(); }
    void OnTestEnd(const testing::TestInfo&) override { put_back(test_); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { put_back(suite_); }

private:
    static void put_back(const process_state_t& before)
    {
        std::string changes;
        for (const std::string& change : process_state_t::now().changes_from(before))
            changes += "\n  " + change;
        if (changes.empty())
            return;
        ADD_FAILURE() << "The process was left changed (now put back):" << changes;
        before.restore();
    }

    process_state_t suite_;
    process_state_t test_;
};

// Marks a suite that failed outside its tests (SetUpTestSuite, TearDownTestSuite,
// the state guard at its end) in the result file, which otherwise shows its
// tests as skipped, or as passed, and the suite's failure nowhere; the test
// command counts each test of a marked suite as failed.
class suite_failures_t : public testing::EmptyTestEventListener {
public:
    void OnTestSuiteEnd(const testing::TestSuite& suite) override
    {
        if (suite.ad_hoc_test_result().Failed())
            testing::Test::RecordProperty("failed_outside_its_tests", "true");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    keeper_start("before the first test");
    testing::InitGoogleTest(&argc, argv);
    auto& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new stretches_t);
    // The end of a suite reaches the listeners last to first: the marker
    // comes before the state guard, so that it sees what the guard finds.
    listeners.Append(new suite_failures_t);
    listeners.Append(new state_guard_t);
    return RUN_ALL_TESTS();
}
