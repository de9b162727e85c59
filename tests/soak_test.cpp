// Many runs at once against one state file: each round starts 30 runs per
// processor in parallel (at least 22, at most 300), eleven setting each
// system value to a value of its own and the rest switching NumLock, with
// CapsLock and ScrollLock set in both places.  On a loaded machine a run may
// give up on the lock; it then says so and fails, and its change must not be
// there.  Afterwards every run that succeeded must find its change, and
// nothing else may have changed.  KALVERON_SOAK_ROUNDS sets the number of
// rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

// The processors that this test may run on, as taskset and cgroups leave them.
unsigned RunsPerRound()
{
    cpu_set_t set;
    int processors = sched_getaffinity(0, sizeof set, &set) == 0
                         ? CPU_COUNT(&set) : 1;
    return unsigned(std::clamp(processors * 30, 22, 300));
}

pid_t Start(const char *keyword, const std::string &value,
            const std::string &said)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) ||
            !freopen(said.c_str(), "w", stderr))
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

        const unsigned runs = RunsPerRound(), spread = runs / 11;
        std::vector<pid_t> children;
        for (unsigned run = 0; run < runs; run++) {
            // The system-value runs are spread among the NumLock runs.
            unsigned slot = run / spread;
            std::string said = Folder() + "/said-" + std::to_string(run);
            if (run % spread == 0 && slot < 11)
                children.push_back(Start(test::SYSTEM_VALUE_SETTINGS[slot].keyword,
                                         std::to_string(round * 1000 + slot), said));
            else
                children.push_back(Start("NumLock", on ? "1" : "0", said));
        }
        // A run either succeeded or gave up on the lock and said so.
        std::vector<bool> succeeded(runs);
        bool numlock_succeeded = false;
        unsigned gave_up = 0;
        for (unsigned run = 0; run < runs; run++) {
            int status = -1;
            ASSERT_EQ(waitpid(children[run], &status, 0), children[run]);
            ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
            std::ifstream file(Folder() + "/said-" + std::to_string(run));
            std::stringstream said;
            said << file.rdbuf();
            succeeded[run] = WEXITSTATUS(status) == 0;
            if (succeeded[run]) {
                ASSERT_EQ(said.str(), "") << "round " << round;
            } else {
                ASSERT_EQ(WEXITSTATUS(status), 1) << said.str();
                ASSERT_NE(said.str().find("; gave up after 10 seconds\n"),
                          std::string::npos) << said.str();
                gave_up++;
            }
            bool system_value = run % spread == 0 && run / spread < 11;
            if (!system_value && succeeded[run])
                numlock_succeeded = true;
        }

        desktop::State after = Load(); // the file also parses
        desktop::State expected = before;
        for (unsigned i = 0; i < 11; i++)
            if (succeeded[i * spread])
                expected.sysValue[desktop::SysValueSlot(
                    test::SYSTEM_VALUE_SETTINGS[i].index)] =
                    round * 1000 + int32_t(i);
        // NumLock is two changes, the shift state's and then the key-state
        // table's: a run that gave up may have made the first alone.
        const uint8_t shift_on = 0x50 | (on ? 0x20 : 0x00);
        const uint8_t key_on = on ? 0x81 : 0x80;
        if (numlock_succeeded || after.shiftState[0] == shift_on)
            expected.shiftState[0] = shift_on;
        if (numlock_succeeded || after.keyState[0x1D] == key_on)
            expected.keyState[0x1D] = key_on;
        std::vector<const char *> names;
        desktop::ForEachSysValue([&](unsigned, const Setting &row) {
            names.push_back(row.sysValueName);
        });
        for (unsigned i = 0; i < desktop::SysValueCount(); i++)
            ASSERT_EQ(after.sysValue[i], expected.sysValue[i])
                << "round " << round << ", " << names[i];
        for (unsigned i = 0; i < desktop::SHIFT_STATE_SIZE; i++)
            ASSERT_EQ(after.shiftState[i], expected.shiftState[i])
                << "round " << round << ", shift byte " << i;
        for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
            ASSERT_EQ(after.keyState[i], expected.keyState[i])
                << "round " << round << ", key entry " << i;
        if (gave_up > 0)
            std::printf("soak: round %d: %u of %u runs gave up on the lock\n",
                        round, gave_up, runs);
        ASSERT_EQ(after.faults, 0u);
    }

    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %d rounds of %u parallel runs in %.2f s\n", rounds,
                RunsPerRound(), seconds);
}

} // namespace
