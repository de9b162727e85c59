// A lock that another process holds and never lets go (a hung REXX host,
// a stopped run): no change waits for it without end, whichever face makes
// it, a signal ends the wait at once, and a lock held briefly is still
// waited for, by a run that sleeps while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "regina.h"
#include "support.h"


namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class LockWaitTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        test::DesktopTest::SetUp();
        unsetenv("KALVERON_TRACE");
        ASSERT_EQ(Tool({"set", "sysvalue", "9", "530"}).status, 0);
        before_ = test::ReadFile(StatePath());
    }
    void TearDown() override
    {
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            waitpid(holder_, nullptr, 0);
        }
        test::DesktopTest::TearDown();
    }

    // Takes the lock and leaves it to a child that keeps it for the given
    // time, or until it is killed.
    void HoldLock(unsigned milliseconds = 0)
    {
        int fd = open((StatePath() + ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        holder_ = fork();
        ASSERT_GE(holder_, 0);
        if (holder_ == 0) {
            if (milliseconds == 0)
                pause();
            usleep(milliseconds * 1000);
            _exit(0);
        }
        close(fd);
    }

    // A REXX file that makes one KvSet call and says its result, and the
    // command that runs it under Regina, with the package from the build.
    std::vector<std::string> KvSetUnderRegina() const
    {
        const std::string script = Folder() + "/kvset.rexx";
        test::WriteFile(script,
                        "call RxFuncAdd 'KvLoadFuncs', 'kalvrx', 'KvLoadFuncs'\n"
                        "call KvLoadFuncs\n"
                        "say KvSet('BlinkRate', 9)\n");
        return test::UnderRegina(script);
    }

    pid_t holder_ = -1;
    std::string before_;
};

TEST_F(LockWaitTest, AChangeGivesUpOnALockThatIsNeverLetGo)
{
    HoldLock();
    const std::string gaveUp = "kalveron-desktop: " + StatePath() +
                               ": its lock file " + StatePath() +
                               ".lock is held by another process; gave up "
                               "after 10 seconds\n";
    const struct {
        const char *what;
        std::string program;
        std::vector<std::string> args;
        test::RunResult expected;
    } changes[] = {
        {"kalveron", KALVERON_PROGRAM, {"BlinkRate", "9"},
         {"KALVERON for OS/2  v.1.01\n\n",
          "kalveron: " + gaveUp.substr(sizeof "kalveron-desktop: " - 1) +
              "Error setting blinkrate 9\n",
          1}},
        {"set", KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "9"},
         {"", gaveUp, 1}},
        {"reset", KALVERON_DESKTOP_PROGRAM, {"reset"}, {"", gaveUp, 1}},
        {"KvSet", "/usr/bin/env", KvSetUnderRegina(), {"0\n", "", 0}},
    };
    // All at once: each waits its own time.
    std::vector<std::thread> runs;
    for (const auto &c : changes) {
        if (c.program == "/usr/bin/env" && !test::HaveRegina())
            continue; // no Regina to run KvSet
        runs.emplace_back([&c] {
            auto started = Clock::now();
            test::RunResult run = test::RunProgram(c.program, c.args);
            EXPECT_LT(Clock::now() - started, seconds(15)) << c.what;
            EXPECT_EQ(run.out, c.expected.out) << c.what;
            EXPECT_EQ(run.err, c.expected.err) << c.what;
            EXPECT_EQ(run.status, c.expected.status) << c.what;
        });
    }
    for (std::thread &run : runs)
        run.join();
    EXPECT_EQ(test::ReadFile(StatePath()), before_);
}

// Ctrl-C in a REXX file that waits in KvSet ends it, though the
// interpreter catches the signal to raise its HALT condition.
TEST_F(LockWaitTest, ASignalEndsTheWait)
{
    if (!test::HaveRegina())
        GTEST_SKIP() << "needs Regina (Debian's regina-rexx)";
    HoldLock();
    std::vector<std::string> command = KvSetUnderRegina();
    pid_t rexx = fork();
    ASSERT_GE(rexx, 0);
    if (rexx == 0) {
        std::vector<char *> argv = {const_cast<char *>("env")};
        for (std::string &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        execv("/usr/bin/env", argv.data());
        _exit(127);
    }
    sleep(1);
    ASSERT_EQ(kill(rexx, SIGINT), 0);
    auto signalled = Clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(rexx, &status, WNOHANG)) == 0 &&
           Clock::now() - signalled < seconds(5))
        usleep(10000);
    if (ended == 0) {
        kill(rexx, SIGKILL);
        waitpid(rexx, nullptr, 0);
    }
    EXPECT_EQ(ended, rexx) << "the REXX file still waits after SIGINT";
    EXPECT_EQ(test::ReadFile(StatePath()), before_);
}

// A lock held for half a second is waited for, and the change is made.
TEST_F(LockWaitTest, ALockHeldBrieflyIsWaitedFor)
{
    HoldLock(500);
    test::RunResult run = Kalveron({"BlinkRate", "9"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Load().sysValue[desktop::SysValueSlot(9)], 9);
}

// A run that waits for the lock sleeps: the processor time that it uses,
// as the kernel accounts it to the run, is a small part of the wait.
TEST_F(LockWaitTest, AWaitingRunSleeps)
{
    HoldLock(2000);
    struct rusage before, after;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &before), 0);
    auto started = Clock::now();
    test::RunResult run = Kalveron({"BlinkRate", "9"});
    const double waited =
        std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &after), 0);
    EXPECT_EQ(run.status, 0) << run.err;
    auto seconds = [](const struct timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    const double used = seconds(after.ru_utime) - seconds(before.ru_utime) +
                        seconds(after.ru_stime) - seconds(before.ru_stime);
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(used, waited / 10) << "used " << used << " s of " << waited;
}

} // namespace
