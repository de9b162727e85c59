// The built commands when their output cannot be written, when the desktop
// fails them, and when the state's folder may not be written.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::string BANNER = "KALVERON for OS/2  v.1.01\n\n";

class RobustnessTest : public test::DesktopTest {};

// Whatever happens to its output, the setting is applied and the exit status
// is the one it would have had.
TEST_F(RobustnessTest, OutputThatCannotBeWrittenChangesNothingElse)
{
    const char *sinks[][2] = {
        {"/dev/full", nullptr},    {nullptr, "/dev/full"},
        {"/dev/full", "/dev/full"}, {test::CLOSED, nullptr},
        {nullptr, test::CLOSED},   {test::CLOSED, test::CLOSED},
    };
    const struct {
        std::vector<std::string> args;
        int status;
        int32_t blinkRate; // what system value 9 then holds, or 0
    } runs[] = {
        {{"BlinkRate", "401"}, 0, 401},
        {{"Foo", "1"}, 1, 0},
        {{"HELP"}, 1, 0},
        {{}, 1, 0},
        {{"NumLock", "1"}, 0, 0},
    };
    for (const auto &sink : sinks) {
        for (const auto &r : runs) {
            ASSERT_EQ(Tool({"reset"}).status, 0);
            std::string what = std::string(sink[0] ? sink[0] : "pipe") + " / " +
                               (sink[1] ? sink[1] : "pipe") + ": " +
                               (r.args.empty() ? "" : r.args[0]);

            test::RunResult run = test::RunProgram(KALVERON_PROGRAM, r.args,
                                                   sink[0], sink[1]);

            EXPECT_EQ(run.status, r.status) << what;
            desktop::State state = Load();
            if (r.blinkRate != 0)
                EXPECT_EQ(state.sysValue[desktop::SysValueSlot(9)],
                          r.blinkRate) << what;
            if (r.args.size() == 2 && r.args[0] == "NumLock")
                EXPECT_EQ(state.keyState[0x1D], 0x01) << what;
        }
    }
}

// Every fault alone and in pairs, NumLock on and off: the failure line
// appears exactly when the key-state table was not installed.
TEST_F(RobustnessTest, TheFailureLineAppearsExactlyWhenTheResultIsZero)
{
    const unsigned count = desktop::FAULT_COUNT;
    for (unsigned a = 0; a <= count; a++) {
        for (unsigned b = a; b <= count; b++) {
            unsigned faults = (a < count ? desktop::FAULTS[a].fault : 0) |
                              (b < count ? desktop::FAULTS[b].fault : 0);
            for (const char *value : {"0", "1"}) {
                desktop::State before = desktop::DefaultState();
                before.shiftState[0] = 0x50; // CapsLock and ScrollLock
                before.keyState[0x0E] = before.keyState[0x1E] = 0x01;
                before.keyState[0x1D] = value[0] == '1' ? 0x00 : 0x01;
                before.faults = faults;
                Save(before);
                std::string what = "faults " + std::to_string(faults) +
                                   ", NumLock " + value;

                test::RunResult run = Kalveron({"NumLock", value});

                bool installed =
                    !(faults & (desktop::FAULT_KEYSTATE_READ |
                                desktop::FAULT_KEYSTATE_INSTALL));
                EXPECT_EQ(run.out, BANNER) << what;
                EXPECT_EQ(run.err, installed ? ""
                                             : std::string("Error setting numlock ") +
                                                   value + "\n") << what;
                EXPECT_EQ(run.status, installed ? 0 : 1) << what;
                desktop::State after = Load();
                EXPECT_EQ(after.keyState[0x1D],
                          installed ? (value[0] == '1' ? 0x01 : 0x00)
                                    : before.keyState[0x1D]) << what;
                EXPECT_EQ(after.keyState[0x0E], 0x01) << what;
                EXPECT_EQ(after.keyState[0x1E], 0x01) << what;
                EXPECT_EQ(after.shiftState[0] & 0x50, 0x50) << what;
                EXPECT_EQ(after.faults, faults) << what;
            }
        }
    }
}

// A folder that may not be written: reads still work, changes fail with a
// message naming the file, and the file stays as it was.  From root the
// commands run without root's power to write anywhere.
TEST_F(RobustnessTest, AFolderThatMayNotBeWrittenIsReported)
{
    ASSERT_EQ(Tool({"set", "sysvalue", "9", "333"}).status, 0);
    std::string before = test::ReadFile(StatePath());
    ASSERT_EQ(chmod(Folder().c_str(), 0555), 0);
    ASSERT_EQ(chmod(StatePath().c_str(), 0644), 0);
    ASSERT_EQ(chmod((StatePath() + ".lock").c_str(), 0644), 0);
    unsetenv("KALVERON_TRACE");

    test::RunResult get = test::RunProgram(
        KALVERON_DESKTOP_PROGRAM, {"get", "sysvalue", "9"}, nullptr, nullptr,
        test::ENFORCED);
    EXPECT_EQ(get.out, "333\n");
    EXPECT_EQ(get.status, 0) << get.err;

    test::RunResult set = test::RunProgram(
        KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "1"}, nullptr,
        nullptr, test::ENFORCED);
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err.rfind("kalveron-desktop: " + StatePath(), 0), 0u) << set.err;
    EXPECT_NE(set.err.find("Permission denied"), std::string::npos) << set.err;

    test::RunResult run = test::RunProgram(
        KALVERON_PROGRAM, {"BlinkRate", "1"}, nullptr, nullptr, test::ENFORCED);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err,
              test::SaidBy("kalveron", set) + "Error setting blinkrate 1\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(test::ReadFile(StatePath()), before);
    chmod(Folder().c_str(), 0700);
}

} // namespace
