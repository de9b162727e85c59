// ApplySetting against the simulated desktop: what reached the platform.
#include <gtest/gtest.h>

#include <string>

#include "../settings/settings.h"
#include "support.h"

namespace {

// Checks ApplySetting from two sides: the trace shows which platform calls it made, and the state
// loaded afterwards shows what they changed.
class ApplySettingTest : public test::DesktopTest {};

TEST_F(ApplySettingTest, EveryRowSetsItsOwnIndexWithTheValueUnchanged)
{
    // Zero, a negative and both ends of int32_t, so that a value clamped or narrowed on its way
    // would show.
    const int32_t values[] = {400, 0, -1, INT32_MAX, INT32_MIN};
    for (const test::SystemValueSetting &row : test::SYSTEM_VALUE_SETTINGS) {
        for (int32_t value : values) {
            desktop::State before = Load();
            // The trace grows with each call, and the comparison below wants this call's line
            // alone.
            ClearTrace();

            EXPECT_NE(ApplySetting(row.keyword, value), 0u) << row.keyword;

            std::string call = "WinSetSysValue(1, " +
                               std::to_string(row.index) + ", " +
                               std::to_string(value) + ") = 1";
            EXPECT_EQ(Trace(), std::vector<std::string>{call});
            desktop::State after = Load();
            // Earlier rounds leave their values behind, so the other slots are held to the state
            // loaded just before this call, not to the defaults.
            for (unsigned i = 0; i < desktop::SysValueCount(); i++) {
                int32_t expected = int(i) == desktop::SysValueSlot(row.index)
                                       ? value : before.sysValue[i];
                EXPECT_EQ(after.sysValue[i], expected)
                    << row.keyword << " " << value << " slot " << i;
            }
        }
    }
}

TEST_F(ApplySettingTest, ANameNotInTheTableCallsNothing)
{
    // Near misses in spelling, case and blanks. The kalveron command takes BlinkRate, but here
    // only the lower-case keyword matches.
    const char *names[] = {"blink",     "blinkrates", "BlinkRate", "BLINKRATE",
                           "NumLock",   "",           "help",      "numlock ",
                           " numlock",  "blinkrate\t", "errorfre", "numlocks"};
    for (const char *name : names) {
        EXPECT_EQ(ApplySetting(name, 1), 0u) << '"' << name << '"';
        EXPECT_TRUE(Trace().empty()) << '"' << name << '"';
    }
}

TEST_F(ApplySettingTest, ARefusedValueGivesZeroAndChangesNothing)
{
    ASSERT_EQ(Tool({"refuse", "sysvalue", "16"}).status, 0);
    desktop::State before = Load();

    EXPECT_EQ(ApplySetting("warningduration", 77), 0u);
    EXPECT_NE(ApplySetting("notefreq", 77), 0u); // 14 is not refused

    desktop::State after = Load();
    EXPECT_EQ(after.sysValue[desktop::SysValueSlot(16)],
              before.sysValue[desktop::SysValueSlot(16)]);
    EXPECT_EQ(after.sysValue[desktop::SysValueSlot(14)], 77);
    // The refused call is traced too, with result 0: the zero comes from the platform's answer,
    // not from a failed lookup.
    EXPECT_EQ(Trace(), (std::vector<std::string>{
                           "WinSetSysValue(1, 16, 77) = 0",
                           "WinSetSysValue(1, 14, 77) = 1"}));
}

TEST_F(ApplySettingTest, NumlockGoesToSetNumLock)
{
    EXPECT_NE(ApplySetting("numlock", 1), 0u);
    std::vector<std::string> trace = Trace();
    // Asserted, since front() on an empty trace would be undefined.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace.front().rfind("DosOpen(", 0), 0u);
}

} // namespace
