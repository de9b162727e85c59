// KALVRX called from several threads of one process at once, as a threaded
// REXX host may call it: each thread changes and reads back settings of its
// own, two switch NumLock, and every answer is what that thread alone would
// have seen.  CI runs it under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../rexx/kalvrx.h"
#include "support.h"

namespace {

// One call with a result buffer large enough for any answer.
std::string Call(RexxFunctionHandler *function,
                 const std::vector<std::string> &args)
{
    std::vector<RXSTRING> argv(args.size());
    for (std::size_t i = 0; i < args.size(); i++)
        MAKERXSTRING(argv[i], const_cast<char *>(args[i].data()),
                     args[i].size());
    char buffer[256];
    RXSTRING result;
    MAKERXSTRING(result, buffer, sizeof buffer);
    char name[] = "KVTHREAD";
    char queue[] = "SESSION";
    ULONG code = function(name, ULONG(argv.size()),
                          argv.empty() ? nullptr : argv.data(), queue, &result);
    if (code != 0)
        return "error " + std::to_string(code);
    return std::string(result.strptr, result.strlength);
}

class KalvrxThreadsTest : public test::DesktopTest {};

TEST_F(KalvrxThreadsTest, ThreadsThatShareTheDesktopEachSeeTheirOwnChanges)
{
    unsetenv("KALVERON_TRACE"); // the trace of thousands of calls is not read
    // CapsLock on in the driver and the desktop: NumLock's switching must
    // keep it, however the threads' changes interleave.
    desktop::State start = desktop::DefaultState();
    start.shiftState[0] = 0x40;
    start.keyState[0x0E] = 0x01;
    Save(start);
    const char *const own[] = {"BlinkRate", "ScrollDelay", "WarningFreq",
                               "NoteDuration", "ErrorFreq", "MenuHideDelay"};
    constexpr int ROUNDS = 60;
    std::vector<std::vector<std::string>> problems(8);
    std::vector<std::thread> threads;

    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; round++) {
                std::string value = std::to_string(t * 1000 + round);
                std::string set = Call(KvSet, {own[t], value});
                std::string got = Call(KvQuery, {own[t]});
                if (set != "1" || got != value)
                    problems[t].push_back(std::string(own[t]) + " " + value +
                                          ": set " + set + ", read " + got);
            }
        });
    for (int t = 6; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; round++) {
                std::string set =
                    Call(KvSet, {"Numlock", round % 2 ? "1" : "0"});
                std::string got = Call(KvQuery, {"numlock"});
                if (set != "1" || (got != "0" && got != "1"))
                    problems[t].push_back("Numlock: set " + set + ", read " +
                                          got);
                if (Call(KvSettings, {}).substr(0, 13) != "MenuShowDelay")
                    problems[t].push_back("KvSettings");
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &list : problems)
        for (const std::string &problem : list)
            ADD_FAILURE() << problem;

    // Every thread's last value stayed, CapsLock too, and NumLock, switched
    // once more alone, agrees in the driver and the desktop.
    for (int t = 0; t < 6; t++)
        EXPECT_EQ(Call(KvQuery, {own[t]}), std::to_string(t * 1000 + ROUNDS - 1));
    EXPECT_EQ(Call(KvSet, {"Numlock", "1"}), "1");
    desktop::State state = Load();
    EXPECT_EQ(state.shiftState[0] & 0x20, 0x20);
    EXPECT_EQ(state.keyState[0x1D] & 0x01, 0x01);
    EXPECT_EQ(state.shiftState[0], 0x60);
    EXPECT_EQ(state.keyState[0x0E], 0x01);
}

} // namespace
