// The main of every test program. ctest runs a program whole (or one shard of
// it), so each test gets a time limit of its own: a test that hangs ends its
// program with its name on standard error long before ctest's limit for the
// whole program, and far before CI's.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned default_limit_seconds = 300;

// Filled before the alarm is armed, read only by the signal handler.
char hang_message[512];
size_t hang_message_size = 0;

void on_time_limit(int)
{
    (void)!write(STDERR_FILENO, hang_message, hang_message_size);
    _exit(124);
}

unsigned limit_seconds()
{
    const char* text = std::getenv("ORVEX_TEST_TIME_LIMIT");
    const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<unsigned>(value) : default_limit_seconds;
}

class time_limit_t : public testing::EmptyTestEventListener {
public:
    explicit time_limit_t(unsigned seconds) : seconds_(seconds) {}

    void OnTestStart(const testing::TestInfo& test) override
    {
        const std::string text = "\n== time limit of " + std::to_string(seconds_) + " s passed in " +
                                 test.test_suite_name() + "." + test.name() + "\n";
        hang_message_size = std::min(text.size(), sizeof hang_message);
        std::memcpy(hang_message, text.data(), hang_message_size);
        alarm(seconds_);
    }

    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }

private:
    unsigned seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    signal(SIGALRM, on_time_limit);
    testing::UnitTest::GetInstance()->listeners().Append(new time_limit_t(limit_seconds()));
    return RUN_ALL_TESTS();
}
