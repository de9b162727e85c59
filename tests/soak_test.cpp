// Many runs at once against one state file: each round starts 300 runs in
// parallel, eleven setting each system value to a value of its own and the
// rest switching NumLock, with CapsLock and ScrollLock set in both places.
// Afterwards every value must hold what its own run wrote and nothing else
// may have changed.  KALVERON_SOAK_ROUNDS sets the number of rounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

constexpr unsigned RUNS_PER_ROUND = 300;

pid_t Start(const char *keyword, const std::string &value)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(KALVERON_PROGRAM, KALVERON_PROGRAM, keyword, value.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

class SoakTest : public test::DesktopTest {};

TEST_F(SoakTest, ParallelRunsLoseNothingAndChangeNothingElse)
{
    const char *setting = std::getenv("KALVERON_SOAK_ROUNDS");
    const int rounds = setting ? std::atoi(setting) : 10;
    unsetenv("KALVERON_TRACE");
    auto started = std::chrono::steady_clock::now();

    for (int round = 0; round < rounds; round++) {
        bool on = round % 2 == 0;
        desktop::State before = desktop::DefaultState();
        before.shiftState[0] = 0x50 | (on ? 0x00 : 0x20);
        before.shiftState[1] = 0xA5;
        before.shiftState[2] = 0x5A;
        for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
            before.keyState[i] = uint8_t(i * 7 + round);
        before.keyState[0x0E] = before.keyState[0x1E] = 0x81;
        before.keyState[0x1D] = on ? 0x80 : 0x81;
        Save(before);

        std::vector<pid_t> children;
        for (unsigned run = 0; run < RUNS_PER_ROUND; run++) {
            // The system-value runs are spread among the NumLock runs.
            unsigned slot = run / (RUNS_PER_ROUND / 11);
            if (run % (RUNS_PER_ROUND / 11) == 0 && slot < 11)
                children.push_back(Start(test::SYSTEM_VALUE_SETTINGS[slot].keyword,
                                         std::to_string(round * 1000 + slot)));
            else
                children.push_back(Start("NumLock", on ? "1" : "0"));
        }
        for (pid_t pid : children) {
            int status = -1;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round;
        }

        desktop::State after = Load(); // the file also parses
        desktop::State expected = before;
        for (unsigned i = 0; i < 11; i++)
            expected.sysValue[desktop::SysValueSlot(
                test::SYSTEM_VALUE_SETTINGS[i].index)] =
                round * 1000 + int32_t(i);
        expected.shiftState[0] = 0x50 | (on ? 0x20 : 0x00);
        expected.keyState[0x1D] = on ? 0x81 : 0x80;
        for (unsigned i = 0; i < desktop::SYS_VALUE_COUNT; i++)
            ASSERT_EQ(after.sysValue[i], expected.sysValue[i])
                << "round " << round << ", " << desktop::SYS_VALUES[i].name;
        for (unsigned i = 0; i < desktop::SHIFT_STATE_SIZE; i++)
            ASSERT_EQ(after.shiftState[i], expected.shiftState[i])
                << "round " << round << ", shift byte " << i;
        for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
            ASSERT_EQ(after.keyState[i], expected.keyState[i])
                << "round " << round << ", key entry " << i;
        ASSERT_EQ(after.faults, 0u);
    }

    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %d rounds of %u parallel runs in %.2f s\n", rounds,
                RUNS_PER_ROUND, seconds);
}

} // namespace
