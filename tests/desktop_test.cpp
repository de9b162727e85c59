// The simulated desktop: its file, its companion command and its locking.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "../desktop/state.h"
#include "../desktop/store.h"
#include "support.h"

namespace {

using test::ReadFile;
using test::WriteFile;

// Builds a state in which nearly every field differs from its neighbours, so a formatter or parser
// that drops, swaps or truncates one is likely to show it in the round trip.
desktop::State Sample()
{
    desktop::State state = desktop::DefaultState();
    // Slot 2 gets 2 * 1000003 - 5 = 2000001, slot 3 gets 3000004, and so on. The product is taken
    // unsigned and narrowed only afterwards.
    for (unsigned i = 0; i < desktop::SysValueCount(); i++)
        state.sysValue[i] = int32_t(i * 1000003u) - 5;
    // The two ends of the 32-bit range replace the computed values of slots 0 and 1, since the
    // sign and the tenth digit are where a decimal conversion goes wrong first.
    state.sysValue[0] = INT32_MIN;
    state.sysValue[1] = INT32_MAX;
    state.refused[3] = true;
    state.shiftState[0] = 0x70;
    state.shiftState[2] = 0xFF;
    // Counts down from 255 at entry 0, so an entry written under its neighbour's index would carry
    // a visibly different byte.
    for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
        state.keyState[i] = uint8_t(255 - i);
    // Two fault bits at once, so the format has to carry a set of faults and not just one.
    state.faults = desktop::FAULT_DOSCLOSE | desktop::FAULT_KEYSTATE_READ;
    return state;
}

// Gives the exact bytes that a state file holds for this state. The string is built from the
// length that FormatState returns, so it does not depend on a terminator in the buffer.
std::string Format(const desktop::State &state)
{
    char text[desktop::MAX_TEXT];
    return std::string(text, desktop::FormatState(state, text));
}

// Compares the two states by formatting the parsed one again, which covers whatever the file
// format records without listing the fields here.
TEST(StateFile, ParsesWhatItFormats)
{
    desktop::State parsed{};
    char why[200] = "";
    std::string text = Format(Sample());
    ASSERT_TRUE(desktop::ParseState(text.data(), text.size(), &parsed, why,
                                    sizeof why)) << why;
    EXPECT_EQ(Format(parsed), text);
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class DesktopFileTest : public test::DesktopTest {};

// The default path's missing folders are made, private, as a state home's
// are; the folder of a path that KALVERON_DESKTOP names must exist, and a
// change refuses, making nothing, where it does not.
TEST_F(DesktopFileTest, AMissingFileStartsFromTheDefaultsInPrivateFolders)
{
    const struct {
        const char *variable, *value, *file;
        std::vector<std::string> made;  // none: the change is refused
    } cases[] = {
        {"XDG_STATE_HOME", "/xdg", "/xdg/kalveron/desktop",
         {"/xdg", "/xdg/kalveron"}},
        {"HOME", "/home", "/home/.local/state/kalveron/desktop",
         {"/home/.local", "/home/.local/state", "/home/.local/state/kalveron"}},
        {"KALVERON_DESKTOP", "/a/b/desktop", "/a/b/desktop", {}},
    };
    // The fixture must have set this variable already, because a std::string cannot be built from
    // a null pointer. Both values are copied before the loop, as setenv and unsetenv may
    // invalidate what getenv returned.
    const std::string desktop = getenv("KALVERON_DESKTOP");
    const char *home = getenv("HOME");
    const std::string homeWas = home ? home : "";
    // Only the HOME case finds its base folder in place. "/xdg" is left out on purpose, so that
    // the first case has to create the state home itself as well as the folder inside it.
    ASSERT_EQ(mkdir((Folder() + "/home").c_str(), 0700), 0);
    for (const auto &c : cases) {
        // Both variables outrank HOME, so they are cleared in each round; otherwise the value set
        // for one case would still decide the path in the next.
        unsetenv("KALVERON_DESKTOP");
        unsetenv("XDG_STATE_HOME");
        setenv(c.variable, (Folder() + c.value).c_str(), 1);
        std::string file = Folder() + c.file;

        // With no file there, a read answers from the defaults, where system value 9 is 500.
        EXPECT_EQ(Tool({"get", "sysvalue", "9"}).out, "500\n") << c.variable;
        EXPECT_NE(access(file.c_str(), F_OK), 0) << "a read creates nothing";
        test::RunResult set = Tool({"set", "sysvalue", "9", "400"});

        for (const std::string &folder : c.made) {
            struct stat st;
            ASSERT_EQ(stat((Folder() + folder).c_str(), &st), 0) << folder;
            // The mask drops the file type bits and leaves the permissions: 0700 gives the owner
            // everything and others nothing.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        }
        if (!c.made.empty()) {
            EXPECT_EQ(set.status, 0) << c.variable << ": " << set.err;
            // The whole file is compared, so the first change must write out every default along
            // with the one new value.
            desktop::State expected = desktop::DefaultState();
            expected.sysValue[desktop::SysValueSlot(9)] = 400;
            EXPECT_EQ(ReadFile(file), Format(expected)) << c.variable;
        } else {
            EXPECT_EQ(set.status, 1) << c.variable;
            EXPECT_EQ(set.err, "kalveron-desktop: " + file +
                                   ": its folder does not exist (folders are "
                                   "made only for the default path)\n");
            // Looks at "/a", the topmost missing folder: if that is absent, "/a/b" cannot have
            // been made either.
            EXPECT_NE(access((Folder() + "/a").c_str(), F_OK), 0)
                << "a folder was made for KALVERON_DESKTOP";
        }
    }
    // The loop has changed the environment of the test process itself, so both variables go back
    // to what they were, and HOME is removed again if it was not set before.
    setenv("KALVERON_DESKTOP", desktop.c_str(), 1);
    home ? setenv("HOME", homeWas.c_str(), 1) : unsetenv("HOME");
}

// KALVERON_DESKTOP wins over XDG_STATE_HOME, which wins over HOME. An empty KALVERON_DESKTOP
// counts as unset, and a relative XDG_STATE_HOME is passed over in favour of HOME.
TEST_F(DesktopFileTest, TheFileIsNamedByTheEnvironment)
{
    // A null pointer means that the variable is unset, which is a different case from the empty
    // string in the third row.
    struct Case {
        const char *desktopVar, *xdg, *home, *expected;
    } cases[] = {
        {"/x/named", "/x/xdg", "/x/home", "/x/named"},
        {nullptr, "/x/xdg", "/x/home", "/x/xdg/kalveron/desktop"},
        {"", "/x/xdg", "/x/home", "/x/xdg/kalveron/desktop"},
        {nullptr, nullptr, "/x/home", "/x/home/.local/state/kalveron/desktop"},
        {nullptr, "relative", "/x/home", "/x/home/.local/state/kalveron/desktop"},
    };
    for (const Case &c : cases) {
        auto set = [](const char *name, const char *value) {
            value ? setenv(name, value, 1) : unsetenv(name);
        };
        set("KALVERON_DESKTOP", c.desktopVar);
        set("XDG_STATE_HOME", c.xdg);
        set("HOME", c.home);
        // This calls the program's own path function within the test process, not the fixture's
        // StatePath(), which takes no arguments.
        char path[desktop::MAX_PATH];
        desktop::Error error;
        ASSERT_TRUE(desktop::StatePath(path, sizeof path, &error));
        EXPECT_EQ(std::string(path), c.expected);
    }
}

// A file that is not a state file is reported, by both commands, and never
// replaced.
TEST_F(DesktopFileTest, ABadFileIsReportedAndLeftAsItWas)
{
    std::string good = Format(desktop::DefaultState());
    // Works on a fresh copy of the good text each time. If the wanted words are not in it, find
    // gives npos and replace throws, so a change of format cannot quietly turn a case into a good
    // file.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    // Each reason is a fragment that the message must contain. The binary case passes its length
    // of 10 because it holds NUL bytes, at which a plain literal would end. The values out of
    // range lie just past the limit: 2147483648 is INT32_MAX + 1, and hex 100 is one more than a
    // byte holds.
    const struct {
        const char *name;
        std::string text;
        const char *reason;
    } cases[] = {
        {"empty", "", "no sysvalue 64"},
        {"truncated", good.substr(0, good.size() / 2), "truncated"},
        {"without its last line end", good.substr(0, good.size() - 1),
         "truncated"},
        {"garbage", "hello world\n", "line 1: unknown entry"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\n", 10),
         "line 1: not plain text"},
        {"a CR inside a line", replaced("sysvalue 9 500", "sysvalue 9\r500"),
         "not plain text"},
        {"a CR before a CR LF", replaced("sysvalue 9 500\n", "sysvalue 9 500\r\r\n"),
         "not plain text"},
        {"a long line", good + std::string(5000, 'x') + "\n",
         "longer than"},
        {"a duplicate", replaced("end\n", "sysvalue 9 1\nend\n"), "given twice"},
        {"an unknown index", replaced("sysvalue 9 ", "sysvalue 12 "),
         "unknown system value index"},
        {"a value out of range", replaced("sysvalue 9 500", "sysvalue 9 2147483648"),
         "not a 32-bit"},
        {"a byte out of range", replaced("shiftstate 00", "shiftstate 100"),
         "shiftstate takes 3 hex bytes"},
        {"cut at a line end", replaced("end\n", ""), "truncated (no end line)"},
        {"an entry after its end", good + "sysvalue 9 1\n", "entry after end"},
        {"a key entry twice", replaced("end\n", "keystate 1d 01\nkeystate 1D 00\nend\n"),
         "keystate entry given twice"},
        {"a key entry out of range", replaced("end\n", "keystate 100 01\nend\n"),
         "keystate takes an entry and a byte"},
        {"an unknown fault", replaced("end\n", "fail DosRead\nend\n"),
         "unknown operation"},
    };
    for (const auto &c : cases) {
        WriteFile(StatePath(), c.text);

        // The command line is a good one, so status 1 blames the file; a wrong command line would
        // give status 2.
        test::RunResult tool = Tool({"set", "sysvalue", "9", "1"});
        EXPECT_EQ(tool.status, 1) << c.name;
        // A search from the end that may only match at position 0 is a test for a prefix: the
        // message has to open with the program and the path.
        EXPECT_EQ(tool.err.rfind("kalveron-desktop: " + StatePath() + ": ", 0),
                  0u) << c.name << ": " << tool.err;
        EXPECT_NE(tool.err.find(c.reason), std::string::npos)
            << c.name << ": " << tool.err;
        EXPECT_EQ(Tool({"show"}).status, 1) << c.name;

        // The expected text is derived from what the tool just printed, so both programs must give
        // the same reason for the same file, and kalveron then adds which setting failed.
        test::RunResult run = Kalveron({"BlinkRate", "400"});
        EXPECT_EQ(run.err, test::SaidBy("kalveron", tool) +
                               "Error setting blinkrate 400\n")
            << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
        // NumLock lives in the shift and key states and not in a system value, so this takes the
        // other kind of setting through the same failure.
        run = Kalveron({"NumLock", "1"});
        EXPECT_EQ(run.err,
                  test::SaidBy("kalveron", tool) + "Error setting numlock 1\n")
            << c.name;
        // By now three changes have been tried on the file, and it must still hold its bytes
        // exactly, including the parts that could not be read.
        EXPECT_EQ(ReadFile(StatePath()), c.text) << c.name;
    }
}

TEST_F(DesktopFileTest, AFolderOrADanglingLinkIsNoStateFile)
{
    // A folder stands where the file should be, so the path exists but cannot be read as a state.
    ASSERT_EQ(mkdir(StatePath().c_str(), 0700), 0);
    test::RunResult tool = Tool({"get", "shiftstate"});
    EXPECT_EQ(tool.status, 1);
    EXPECT_NE(tool.err.find(StatePath()), std::string::npos) << tool.err;
    EXPECT_EQ(Kalveron({"ScrollSpeed", "5"}).err,
              test::SaidBy("kalveron", tool) + "Error setting scrollspeed 5\n");
    // The folder has to go before the link can be made, as symlink fails on a name that is already
    // taken.
    rmdir(StatePath().c_str());

    // The target's folder does not exist, so following the link leads nowhere. A change must
    // report this and neither create the target nor put a file in the link's place.
    ASSERT_EQ(symlink("nowhere/desktop", StatePath().c_str()), 0);
    tool = Tool({"set", "sysvalue", "9", "1"});
    EXPECT_EQ(tool.status, 1);
    EXPECT_NE(tool.err.find("symbolic link"), std::string::npos) << tool.err;
    EXPECT_EQ(Kalveron({"ScrollSpeed", "5"}).err,
              test::SaidBy("kalveron", tool) + "Error setting scrollspeed 5\n");
    // readlink adds no terminator, so the buffer starts zeroed and its last byte is held back.
    char target[64] = "";
    EXPECT_GT(readlink(StatePath().c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "nowhere/desktop");
}

TEST_F(DesktopFileTest, ALinkToAStateFileIsFollowedAndKept)
{
    std::string real = Folder() + "/real";
    WriteFile(real, Format(desktop::DefaultState()));
    ASSERT_EQ(symlink(real.c_str(), StatePath().c_str()), 0);

    ASSERT_EQ(Kalveron({"BlinkRate", "321"}).status, 0);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Had the change renamed a new
    // file over the given path, the link would be a regular file here.
    ASSERT_EQ(lstat(StatePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Tool({"get", "sysvalue", "9"}).out, "321\n");
}

// A link of the caller's own, wherever it stands on the path and whether
// its target is relative or absolute, leads to the real file: changes land
// there, with the lock beside it, and the links stay links.
TEST_F(DesktopFileTest, TheCallersOwnLinksAreFollowedWhereverTheyAre)
{
    const std::string f = Folder();
    ASSERT_EQ(mkdir((f + "/real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((f + "/real/inner").c_str(), 0700), 0);
    // A relative target counts from the folder that holds the link. In the last case "up" stands
    // in /real/inner, so "../../real" climbs to the test folder and enters /real; "inner/.." then
    // cancels out, which leaves /real/file5.
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links; // at, target
        std::string named, real;
    } cases[] = {
        {"a relative link at the file", {{"/at", "real/file1"}},
         f + "/at", f + "/real/file1"},
        {"a link to a link", {{"/l1", "l2"}, {"/l2", f + "/real/file2"}},
         f + "/l1", f + "/real/file2"},
        {"a relative link to a folder", {{"/to-inner", "real/inner"}},
         f + "/to-inner/file3", f + "/real/inner/file3"},
        {"an absolute link to a folder", {{"/abs", f + "/real"}},
         f + "/abs//inner/file4", f + "/real/inner/file4"},
        {"a link up and across", {{"/real/inner/up", "../../real"}},
         f + "/real/inner/up/inner/../file5", f + "/real/file5"},
    };
    for (const auto &c : cases) {
        WriteFile(c.real, Format(desktop::DefaultState()));
        // The links stay in place for the later cases, which is why each case uses names of its
        // own.
        for (const auto &link : c.links)
            ASSERT_EQ(symlink(link.second.c_str(), (f + link.first).c_str()),
                      0) << c.what;
        setenv("KALVERON_DESKTOP", c.named.c_str(), 1);
        test::RunResult run = Kalveron({"BlinkRate", "321"});
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(Tool({"get", "sysvalue", "9"}).out, "321\n") << c.what;
        // Reads the real file by its direct path, so a change that landed in some other file
        // behind the links would not pass.
        EXPECT_NE(ReadFile(c.real).find("sysvalue 9 321\n"), std::string::npos)
            << c.what;
        // The lock is named after the resolved file, so programs that reach one desktop by
        // different links meet at the same lock.
        EXPECT_EQ(access((c.real + ".lock").c_str(), F_OK), 0) << c.what;
        for (const auto &link : c.links) {
            struct stat st;
            EXPECT_EQ(lstat((f + link.first).c_str(), &st), 0) << c.what;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
        }
    }

    // Links that lead round in a circle fail as the kernel's would.
    ASSERT_EQ(symlink("loop-b", (f + "/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (f + "/loop-b").c_str()), 0);
    // The loop is tried as the last part of the path and as a folder on the way to it.
    for (const std::string &named : {f + "/loop-a", f + "/loop-a/desktop"}) {
        setenv("KALVERON_DESKTOP", named.c_str(), 1);
        // One verb reads and the other replaces the whole state, and neither may treat the loop as
        // a missing file and start from the defaults.
        for (const char *verb : {"show", "reset"}) {
            test::RunResult tool = Tool({verb});
            EXPECT_EQ(tool.status, 1) << named;
            EXPECT_NE(tool.err.find("Too many levels of symbolic links"),
                      std::string::npos) << named << ": " << tool.err;
        }
    }
}

// The steps run in order on one file, so each get shows what the sets before it left. Shift and
// key bytes are read as hex with or without 0x, so "20" is 0x20, while an index or system value is
// decimal unless it has 0x: entry 29 is 0x1D, and system value 0x40 is 64.
TEST_F(DesktopFileTest, ToolGetsAndSetsInItsFixedFormats)
{
    const struct {
        std::vector<std::string> args;
        const char *out;
    } steps[] = {
        {{"get", "shiftstate"}, "00 00 00\n"},
        {{"set", "shiftstate", "20", "0", "Ff"}, ""},
        {{"get", "shiftstate"}, "20 00 ff\n"},
        {{"set", "keystate", "0x1d", "1"}, ""},
        {{"get", "keystate", "29"}, "01\n"},
        {{"get", "keystate", "0x1D"}, "01\n"},
        {{"set", "sysvalue", "0x40", "-2147483648"}, ""},
        {{"get", "sysvalue", "64"}, "-2147483648\n"},
        {{"get", "sysvalue", "menuSHOWdelay"}, "-2147483648\n"},
        {{"set", "sysvalue", "ScrollSpeed", "0x7fffffff"}, ""},
        {{"get", "sysvalue", "11"}, "2147483647\n"},
        {{"set", "keystate", "0x0e", "0x81"}, ""},
        {{"get", "keystate", "14"}, "81\n"},
        {{"set", "shiftstate", "0x20", "0X0", "ff"}, ""},
        {{"get", "shiftstate"}, "20 00 ff\n"},
        {{"refuse", "sysvalue", "BlinkRate"}, ""},
        {{"fail", "keystate_install"}, ""},
        {{"fail", "DOSOPEN"}, ""},
    };
    for (const auto &step : steps) {
        test::RunResult run = Tool(step.args);
        EXPECT_EQ(run.status, 0) << step.args[0] << " " << run.err;
        EXPECT_EQ(run.out, step.out) << step.args[0];
        EXPECT_EQ(run.err, "");
    }
    // The faults are compared as a whole mask, so a fail command that set any further bit would be
    // noticed.
    desktop::State state = Load();
    EXPECT_TRUE(state.refused[desktop::SysValueSlot(9)]);
    EXPECT_EQ(state.faults, unsigned(desktop::FAULT_KEYSTATE_INSTALL |
                                     desktop::FAULT_DOSOPEN));
    std::string show = Tool({}).out;
    EXPECT_EQ(show, Tool({"show"}).out);
    EXPECT_NE(show.find("BlinkRate        SV_CURSORRATE           9  500  (refused)\n"),
              std::string::npos) << show;
    // 0x20 is the bit that WithNumLockShift sets, and entry 0x1D was set to 01 above, so both
    // places that record NumLock say on.
    EXPECT_NE(show.find("shift state: 20 00 ff\n  NumLock    on\n"),
              std::string::npos) << show;
    // Faults appear in a fixed order and spelling, not as typed: KEYSTATE_INSTALL was given first
    // and in lower case, yet comes last and in capitals.
    EXPECT_NE(show.find("faults: refuse sysvalue 9 fail DosOpen fail KEYSTATE_INSTALL\n"),
              std::string::npos) << show;

    // A DosOpen fault is in force at this point, and the tool must still open the file; otherwise
    // a simulated fault could never be lifted again.
    ASSERT_EQ(Tool({"heal"}).status, 0);
    state = Load();
    EXPECT_EQ(state.faults, 0u);
    EXPECT_FALSE(state.refused[desktop::SysValueSlot(9)]);
    EXPECT_EQ(state.keyState[0x1D], 0x01) << "heal keeps the state";
    ASSERT_EQ(Tool({"reset"}).status, 0);
    EXPECT_EQ(ReadFile(StatePath()), Format(desktop::DefaultState()));
}

// Asked for, the usage goes to standard output with status 0; given a
// wrong command line, to standard error with status 2.
TEST_F(DesktopFileTest, ToolAnswersHelpWithItsUsage)
{
    // A wrong command supplies the reference text, so the usage is not repeated here and the two
    // outputs cannot drift apart.
    const test::RunResult wrong = Tool({"frobnicate"});
    for (const char *asked : {"--help", "-h"}) {
        test::RunResult run = Tool({asked});
        EXPECT_EQ(run.status, 0) << asked;
        EXPECT_EQ(run.out, wrong.err) << asked;
        EXPECT_EQ(run.err, "") << asked;
    }
    // Help stands alone; with a further word it is a wrong command line like any other.
    EXPECT_EQ(Tool({"--help", "more"}).status, 2);
}

TEST_F(DesktopFileTest, ToolRejectsBadUsageWithStatus2)
{
    // Numbers sit just past their limits: key entry 256, byte 0x100, and 2147483648 for a 32-bit
    // value. "Numlock" is a setting but no system value, "Blink" shows that a name cannot be
    // shortened, and "0x" has a prefix without digits.
    const std::vector<std::string> bad[] = {
        {"frobnicate"}, {"show", "more"}, {"get"}, {"get", "sysvalue"},
        {"get", "sysvalue", "12"}, {"get", "sysvalue", "nine"},
        {"get", "keystate", "256"}, {"get", "keystate", "-1"},
        {"set", "sysvalue", "9"}, {"set", "sysvalue", "9", "2147483648"},
        {"set", "sysvalue", "9", "12abc"}, {"set", "shiftstate", "1", "2"},
        {"set", "shiftstate", "1", "2", "100"}, {"set", "keystate", "1", "zz"},
        {"refuse", "sysvalue", "99"}, {"refuse", "9"}, {"fail", "DosRead"},
        {"fail"}, {"heal", "now"}, {"reset", "all"},
        {"get", "sysvalue", "Numlock"}, {"refuse", "sysvalue", "Blink"},
        {"set", "keystate", "1", "0x"}, {"set", "keystate", "1", "0x100"},
    };
    for (const auto &args : bad) {
        test::RunResult run = Tool(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.out, "");
        // A reason in one line, or the usage in lines that fit a terminal.
        if (run.err.rfind("kalveron-desktop: ", 0) == 0) {
            // Only a message with the program's prefix is held to one line; the usage text starts
            // differently and is checked by width instead.
            EXPECT_EQ(test::Lines(run.err).size(), 1u) << run.err;
        } else {
            EXPECT_EQ(run.err.rfind("usage: kalveron-desktop", 0), 0u)
                << run.err;
            for (const std::string &line : test::Lines(run.err))
                EXPECT_LE(line.size(), 79u) << line;
        }
    }
    EXPECT_NE(Tool({"get", "sysvalue", "Numlock"}).err.find("(BlinkRate)"),
              std::string::npos)
        << "the message says what a system value is";
    // The file was missing from the start, so this covers all the runs above, including the reset
    // and heal with a word too many: arguments are judged before anything is saved.
    EXPECT_NE(access(StatePath().c_str(), F_OK), 0) << "nothing was written";
}

// A state file with CR LF line ends, as editors on OS/2 and Windows write
// it, is the same file: every program reads it, and a change writes it
// back with LF alone.
TEST_F(DesktopFileTest, ACrLfFileReadsAsTheSameFile)
{
    desktop::State state = desktop::DefaultState();
    state.sysValue[desktop::SysValueSlot(9)] = 333;
    state.keyState[0x1D] = 0x01;
    std::string text = Format(state), crlf;
    // Doubles only the line ends: each "\n" becomes "\r\n" and other characters are copied as they
    // are.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFile(StatePath(), crlf);
    EXPECT_EQ(Tool({"get", "sysvalue", "9"}).out, "333\n");
    // Only the key entry was set and the shift state kept its defaults, so the 1 comes from entry
    // 0x1D.
    EXPECT_NE(Kalvsave().out.find("KALVERON Numlock 1\n"), std::string::npos);
    ASSERT_EQ(Kalveron({"ScrollSpeed", "5"}).status, 0);
    state.sysValue[desktop::SysValueSlot(11)] = 5;
    // The expected state holds the two values set by hand and the new scroll speed, so the rewrite
    // must lose nothing that it read from the CR LF file.
    EXPECT_EQ(ReadFile(StatePath()), Format(state));

    // Only at a line's end: a CR elsewhere is no plain text.
    WriteFile(StatePath(), "\r" + crlf);
    EXPECT_NE(Tool({"show"}).err.find("line 1: not plain text"),
              std::string::npos);
}

// The system values may stand in any order, as a hand may write them: the
// same state as in the table's order.
TEST_F(DesktopFileTest, SystemValuesInAnyOrderReadTheSame)
{
    desktop::State state = desktop::DefaultState();
    // The values are all different, so one that is stored by its position in the file and not by
    // its index ends up visibly wrong.
    for (unsigned i = 0; i < desktop::SysValueCount(); i++)
        state.sysValue[i] = int32_t(100 + i);
    std::vector<std::string> lines = test::Lines(Format(state));
    std::vector<std::string> values, rest;
    // The conditional picks the vector itself, not a copy, so each line goes into one of the two
    // lists in its original order.
    for (const std::string &line : lines)
        (line.rfind("sysvalue ", 0) == 0 ? values : rest).push_back(line);
    // Makes sure that the reversal below moves a line for each system value; with lines missing,
    // the test would prove less than it claims.
    ASSERT_EQ(values.size(), desktop::SysValueCount());
    // The first line of the format keeps its place, and only the system values behind it are
    // turned round.
    std::string reversed = rest[0] + "\n";
    for (auto v = values.rbegin(); v != values.rend(); ++v)
        reversed += *v + "\n";
    // The remaining lines follow in their old order, which keeps the end line last, as an entry
    // after it is refused.
    for (std::size_t i = 1; i < rest.size(); i++)
        reversed += rest[i] + "\n";
    desktop::State parsed;
    char why[200] = "";
    ASSERT_TRUE(desktop::ParseState(reversed.data(), reversed.size(), &parsed,
                                    why, sizeof why)) << why;
    for (unsigned i = 0; i < desktop::SysValueCount(); i++)
        EXPECT_EQ(parsed.sysValue[i], state.sysValue[i]) << i;
}

} // namespace
