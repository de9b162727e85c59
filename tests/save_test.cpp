// The built kalvsave against a private simulated desktop: the lines that it
// prints put back the desktop that it read, each line is its setting as it
// was when read however others change the desktop, and every failure ends
// with status 1 and a message, never with a line that was not read.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "../settings/settings.h"
#include "support.h"

namespace {

const std::string USAGE =
    "Improper command syntax:\n"
    "Proper Entry: KALVSAVE\n"
    "Use  KALVSAVE > DESKTOP.CMD  to save the settings as KALVERON lines.\n";
const std::string READ_FAILURE = "Error reading numlock\n";
const std::string WRITE_FAILURE = "Error writing the saved settings\n";

const auto &ROWS = test::SYSTEM_VALUE_SETTINGS;
constexpr unsigned ROW_COUNT = test::SYSTEM_VALUE_SETTING_COUNT;
using Row = test::SystemValueSetting;

int32_t &SysValue(desktop::State &state, int32_t index)
{
    return state.sysValue[desktop::SysValueSlot(index)];
}

bool NumLockOn(const desktop::State &state)
{
    return state.keyState[0x1D] & 0x01;
}

// The eleven system-value lines that a state saves as, then its Numlock line.
std::string SystemValueLines(desktop::State state)
{
    std::string text;
    for (const Row &row : ROWS)
        text += "KALVERON " + std::string(row.name) + " " +
                std::to_string(SysValue(state, row.index)) + "\n";
    return text;
}

std::string SavedLines(const desktop::State &state)
{
    return SystemValueLines(state) + "KALVERON Numlock " +
           (NumLockOn(state) ? "1" : "0") + "\n";
}

class SaveTest : public test::DesktopTest {};

TEST_F(SaveTest, ReadsEachSettingOnceInTableOrderAndChangesNothing)
{
    ASSERT_EQ(Tool({"set", "keystate", "0x1d", "81"}).status, 0);
    std::string before = test::ReadFile(StatePath());
    ClearTrace();

    test::RunResult run = Kalvsave();

    EXPECT_EQ(run.out, "KALVERON MenuShowDelay 250\n"
                       "KALVERON MenuHideDelay 250\n"
                       "KALVERON BlinkRate 500\n"
                       "KALVERON ScrollDelay 200\n"
                       "KALVERON ScrollSpeed 50\n"
                       "KALVERON WarningFreq 1000\n"
                       "KALVERON WarningDuration 100\n"
                       "KALVERON NoteFreq 2000\n"
                       "KALVERON NoteDuration 100\n"
                       "KALVERON ErrorFreq 300\n"
                       "KALVERON ErrorDuration 100\n"
                       "KALVERON Numlock 1\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected;
    desktop::State defaults = desktop::DefaultState();
    for (const Row &row : ROWS)
        expected.push_back("WinQuerySysValue(1, " + std::to_string(row.index) +
                           ") = " +
                           std::to_string(SysValue(defaults, row.index)));
    expected.push_back("WinSetKeyboardStateTable(1, out[256], 0) = 1");
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(test::ReadFile(StatePath()), before);
}

struct SavedDesktop {
    const char *what;
    int32_t values[ROW_COUNT]; // in the order of ROWS
    uint8_t numLockEntry;      // key-state entry 0x1D
    uint8_t shiftFlags;        // the driver's first shift byte
};

// Save, reset, run every saved line through kalveron: the settings are the
// ones that were saved.
TEST_F(SaveTest, TheSavedLinesRestoreTheSavedDesktop)
{
    const SavedDesktop desktops[] = {
        {"extremes, NumLock on among other bits",
         {0, -1, INT32_MAX, INT32_MIN, 1, 400, 65535, -400, INT32_MAX - 1,
          INT32_MIN + 1, 7},
         0xFF, 0x00},
        {"NumLock off among other bits",
         {INT32_MIN, INT32_MAX, -1, 0, 30, 440, 1, 2200, 10, 100000, -5},
         0xFE, 0x70},
        {"NumLock toggle alone, driver agreeing",
         {250, 250, 500, 200, 50, 1000, 100, 2000, 100, 300, 100}, 0x01, 0x20},
        {"NumLock down but not toggled",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0x80, 0x20},
    };
    for (const SavedDesktop &d : desktops) {
        desktop::State saved = desktop::DefaultState();
        for (unsigned i = 0; i < ROW_COUNT; i++)
            SysValue(saved, ROWS[i].index) = d.values[i];
        for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
            saved.keyState[i] = uint8_t(i * 7 + 3);
        saved.keyState[0x1D] = d.numLockEntry;
        saved.shiftState[0] = d.shiftFlags;
        saved.shiftState[1] = 0xA5;
        Save(saved);
        std::string file = test::ReadFile(StatePath());

        test::RunResult save = Kalvsave();

        ASSERT_EQ(save.out, SavedLines(saved)) << d.what;
        EXPECT_EQ(save.err, "") << d.what;
        EXPECT_EQ(save.status, 0) << d.what;
        EXPECT_EQ(test::ReadFile(StatePath()), file) << d.what;

        ASSERT_EQ(Tool({"reset"}).status, 0);
        for (const std::string &line : test::Lines(save.out)) {
            std::istringstream words(line);
            std::string program, name, value, rest;
            words >> program >> name >> value >> rest;
            ASSERT_EQ(program, "KALVERON") << line;
            ASSERT_EQ(rest, "") << line;
            test::RunResult restore = Kalveron({name, value});
            EXPECT_EQ(restore.err, "") << d.what << ": " << line;
            EXPECT_EQ(restore.status, 0) << d.what << ": " << line;
        }

        desktop::State restored = Load();
        for (const Row &row : ROWS)
            EXPECT_EQ(SysValue(restored, row.index), SysValue(saved, row.index))
                << d.what << ": " << row.name;
        EXPECT_EQ(NumLockOn(restored), NumLockOn(saved)) << d.what;
        EXPECT_EQ((restored.shiftState[0] & 0x20) != 0, NumLockOn(saved))
            << d.what;
    }
}

// A line that was not read is never printed, and any failure gives status 1
// with one message for it.
TEST_F(SaveTest, FailuresEndWithStatusOneAndAMessage)
{
    const unsigned otherFaults =
        desktop::FAULT_DOSOPEN | desktop::FAULT_GETSHIFTSTATE |
        desktop::FAULT_SETSHIFTSTATE | desktop::FAULT_DOSCLOSE |
        desktop::FAULT_KEYSTATE_INSTALL;
    desktop::State defaults = desktop::DefaultState();
    const struct {
        const char *what;
        unsigned faults;
        const char *stdoutPath;
        std::string out, err;
        int status;
    } cases[] = {
        {"the table cannot be read", desktop::FAULT_KEYSTATE_READ, nullptr,
         SystemValueLines(defaults), READ_FAILURE, 1},
        {"every fault of changing or of the device", otherFaults, nullptr,
         SavedLines(defaults), "", 0},
        {"a full disk", 0, "/dev/full", "", WRITE_FAILURE, 1},
        {"a closed standard output", 0, test::CLOSED, "", WRITE_FAILURE, 1},
        {"a full disk and the table cannot be read",
         desktop::FAULT_KEYSTATE_READ, "/dev/full", "",
         READ_FAILURE + WRITE_FAILURE, 1},
    };
    for (const auto &c : cases) {
        desktop::State state = defaults;
        state.faults = c.faults;
        Save(state);
        std::string file = test::ReadFile(StatePath());

        test::RunResult run =
            test::RunProgram(KALVSAVE_PROGRAM, {}, c.stdoutPath);

        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(test::ReadFile(StatePath()), file) << c.what;
    }
}

// Where there is no desktop to ask, the platform answers 0 for every system
// value and cannot read the key-state table: nothing is saved, since eleven
// zeros would pass for a saved desktop.  A desktop that holds only zeros
// and whose table cannot be read answers just the same.
TEST_F(SaveTest, ADesktopThatAnswersNothingGivesNoLines)
{
    desktop::State zeros = desktop::DefaultState();
    for (const Row &row : ROWS)
        SysValue(zeros, row.index) = 0;
    zeros.faults = desktop::FAULT_KEYSTATE_READ;
    const struct {
        const char *what;
        std::string file;  // the state file's text; none when empty
        const char *home;  // HOME, with no KALVERON_DESKTOP; or null
        bool says_why;
    } cases[] = {
        {"a state file that holds no state", "sysvalue 9 what\n", nullptr, true},
        {"an empty state file", "\n", nullptr, true},
        {"HOME unset", "", "", true},
        {"only zeros, and the table cannot be read", "zeros", nullptr, false},
    };
    for (const auto &c : cases) {
        std::string file = c.file == "zeros" ? "" : c.file;
        if (c.file == "zeros")
            Save(zeros), file = test::ReadFile(StatePath());
        else if (!file.empty())
            test::WriteFile(StatePath(), file);
        std::string desktop = getenv("KALVERON_DESKTOP");
        if (c.home) {
            unsetenv("KALVERON_DESKTOP");
            unsetenv("XDG_STATE_HOME");
            unsetenv("HOME");
        }
        test::RunResult run = Kalvsave();
        std::string why = c.says_why ? test::SaidBy("kalvsave", Tool({"show"})) : "";
        setenv("KALVERON_DESKTOP", desktop.c_str(), 1);

        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, why + READ_FAILURE) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        if (!file.empty())
            EXPECT_EQ(test::ReadFile(StatePath()), file) << c.what;
    }
}

TEST_F(SaveTest, AnyArgumentGivesTheUsageAndAsksNothing)
{
    const std::vector<std::string> argumentLists[] = {
        {"x"}, {""}, {"HELP"}, {"-h"}, {"BlinkRate", "400"}, {"a", "b", "c"}};
    for (const auto &args : argumentLists) {
        test::RunResult run = Kalvsave(args);

        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_EQ(run.err, USAGE) << args[0];
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_TRUE(Trace().empty()) << args[0];
        struct stat file;
        EXPECT_NE(stat(StatePath().c_str(), &file), 0) << args[0];
    }
}

// One writer changes the desktop over and over, each round setting every
// system value in table order to a higher value than before, while savers
// run kalvsave again and again.  A save reads the desktop once: every saved
// value is one that its setting had, and a saver's later saves never show
// an older one.  The writer is kalveron's own
// ApplySetting in this process, so that a save sees many changes go by.
TEST_F(SaveTest, ASaveAmidChangesShowsEachSettingAsItWas)
{
    constexpr int ROUNDS = 40;
    constexpr unsigned SAVERS = 3;
    unsetenv("KALVERON_TRACE");

    desktop::State state = desktop::DefaultState();
    Save(state);
    std::vector<std::pair<const char *, int32_t>> writes;
    for (int round = 1; round <= ROUNDS; round++) {
        for (unsigned i = 0; i < ROW_COUNT; i++)
            // Above every default, so that each row only ever rises.
            writes.emplace_back(ROWS[i].keyword, round * 10000 + int32_t(i));
        writes.emplace_back("numlock", round % 2);
    }

    std::atomic<bool> writing{true};
    std::vector<std::vector<test::RunResult>> saves(SAVERS);
    std::vector<std::thread> savers;
    for (unsigned s = 0; s < SAVERS; s++)
        savers.emplace_back([&, s] {
            while (writing)
                saves[s].push_back(Kalvsave());
        });
    for (const auto &write : writes)
        EXPECT_NE(ApplySetting(write.first, write.second), 0u)
            << write.first << " " << write.second;
    writing = false;
    for (std::thread &saver : savers)
        saver.join();

    std::set<std::string> seen;
    for (const auto &runs : saves) {
        std::vector<int32_t> latest(ROW_COUNT);
        for (unsigned i = 0; i < ROW_COUNT; i++)
            latest[i] = SysValue(state, ROWS[i].index);
        for (const test::RunResult &run : runs) {
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<std::string> lines = test::Lines(run.out);
            ASSERT_EQ(lines.size(), ROW_COUNT + 1) << run.out;
            for (unsigned i = 0; i < ROW_COUNT; i++) {
                std::string start = "KALVERON " + std::string(ROWS[i].name) + " ";
                ASSERT_EQ(lines[i].rfind(start, 0), 0u) << run.out;
                int32_t value = std::stoi(lines[i].substr(start.size()));
                bool existed = value == SysValue(state, ROWS[i].index) ||
                               (value % 10000 == int32_t(i) &&
                                value / 10000 >= 1 && value / 10000 <= ROUNDS);
                ASSERT_TRUE(existed) << "never set: " << lines[i];
                ASSERT_GE(value, latest[i]) << "older than before: " << lines[i];
                latest[i] = value;
            }
            ASSERT_TRUE(lines[ROW_COUNT] == "KALVERON Numlock 0" ||
                        lines[ROW_COUNT] == "KALVERON Numlock 1")
                << lines[ROW_COUNT];
            seen.insert(run.out);
        }
    }
    EXPECT_EQ(Load().keyState[0x1D], ROUNDS % 2);
    // The saves overlapped the changes: they saw more than one state.
    EXPECT_GT(seen.size(), 1u);
}

// A process that lives on, as a REXX interpreter with the package loaded
// does, sees every change that another process makes between its reads.
TEST_F(SaveTest, ALongLivedProcessSeesEveryChangeBetweenItsReads)
{
    const Setting *blinkRate = FindSetting("blinkrate");
    const Setting *numLock = FindSetting("numlock");
    ASSERT_TRUE(blinkRate && numLock);
    int32_t value = 0;

    for (int32_t wanted : {400, -1, 500, 0}) {
        ASSERT_EQ(Kalveron({"BlinkRate", std::to_string(wanted)}).status, 0);
        ASSERT_EQ(Kalveron({"NumLock", wanted ? "1" : "0"}).status, 0);
        EXPECT_NE(QuerySetting(blinkRate, &value), 0u);
        EXPECT_EQ(value, wanted);
        EXPECT_NE(QuerySetting(numLock, &value), 0u);
        EXPECT_EQ(value, wanted ? 1 : 0);
    }
}

} // namespace
