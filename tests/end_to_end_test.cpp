// The built kalveron against a private simulated desktop: every byte on each
// stream, the exit status, and the desktop afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

// Runs the program with a list of words and compares both streams and the exit status with the
// texts below, then reads the desktop back through Load() or the companion command. The number of
// words decides the path: two words are a setting, whatever the first one is, while other counts
// give the help or the usage and leave the desktop alone. Faults and starting values are planted
// with Tool() before the run under test. Where the order of the two streams matters, both go to
// one file, and the last test starts many processes at once on one desktop.
const std::string BANNER = "KALVERON for OS/2  v.1.01\n\n";
// Goes to standard error. With no words at all the banner stays on standard output; with a wrong
// set of words it comes before this text on standard error.
const std::string USAGE =
    "Improper command syntax:\n"
    "Proper Entry: KALVERON keyword value\n"
    "Use  KALVERON HELP  for help on valid keywords and values.\n";
// Goes to standard output alone, with the banner moved to standard error.
const std::string HELP =
    "CURRENTLY SUPPORTED OPTIONS\n\n"
    "MenuShowDelay    ms.\n"
    "MenuHideDelay    ms.\n"
    "BlinkRate        ms.\n"
    "ScrollDelay      ms.\n"
    "ScrollSpeed      ms.\n"
    "WarningFreq      Hz.\n"
    "WarningDuration  ms.\n"
    "NoteFreq         Hz.\n"
    "NoteDuration     ms.\n"
    "ErrorFreq        Hz.\n"
    "ErrorDuration    ms.\n"
    "Numlock          1=on, 0=off\n";

// One run and what it must leave behind; out and err are compared in full, so an empty string
// means that nothing may be printed there.
struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
    int32_t index; // the system value that must then hold value, or 0
    int32_t value;
};

class CommandTest : public test::DesktopTest {};

TEST_F(CommandTest, PrintsExactlyItsTextsOnTheRightStreams)
{
    // Values are read as far as they look like a number and wrapped to 32 bits: 99999999999 less
    // 23 times 4294967296 is 1215752191, 4294967297 becomes 1 and 2147483648 becomes INT32_MIN.
    // Text with no number, such as abc or --5, gives 0. Keywords are folded to lower case, but the
    // byte \xC4 stays as it is. The rows share one desktop, which is why index 13 is set twice
    // with different values.
    const Case cases[] = {
        {{}, BANNER, USAGE, 1, 0, 0},
        {{"HeLp"}, HELP, BANNER, 1, 0, 0},
        {{"help"}, HELP, BANNER, 1, 0, 0},
        {{"help", "a", "b"}, HELP, BANNER, 1, 0, 0},
        {{"HELP", "1", "2", "3", "4"}, HELP, BANNER, 1, 0, 0},
        {{"blinkrate"}, "", BANNER + USAGE, 1, 0, 0},
        {{"helpme"}, "", BANNER + USAGE, 1, 0, 0},
        {{""}, "", BANNER + USAGE, 1, 0, 0},
        {{"BlinkRate", "400", "x"}, "", BANNER + USAGE, 1, 0, 0},
        {{"help", "1"}, BANNER, "Error setting help 1\n", 1, 0, 0},
        {{"Foo", "12"}, BANNER, "Error setting foo 12\n", 1, 0, 0},
        {{"BLINK", "7"}, BANNER, "Error setting blink 7\n", 1, 0, 0},
        {{"", "7"}, BANNER, "Error setting  7\n", 1, 0, 0},
        {{"\xC4Rate", "-3"}, BANNER, "Error setting \xC4rate -3\n", 1, 0, 0},
        {{"Foo", "99999999999"}, BANNER, "Error setting foo 1215752191\n", 1,
         0, 0},
        {{"BlinkRate", "500"}, BANNER, "", 0, 9, 500},
        {{"WARNINGFREQ", "440"}, BANNER, "", 0, 13, 440},
        {{"warningfreq", "441"}, BANNER, "", 0, 13, 441},
        {{"MenuShowDelay", "12abc"}, BANNER, "", 0, 64, 12},
        {{"menuhidedelay", "abc"}, BANNER, "", 0, 65, 0},
        {{"ScrollDelay", "  -7"}, BANNER, "", 0, 10, -7},
        {{"ScrollSpeed", "+5"}, BANNER, "", 0, 11, 5},
        {{"NoteFreq", "--5"}, BANNER, "", 0, 14, 0},
        {{"NoteDuration", "+-5"}, BANNER, "", 0, 17, 0},
        {{"ErrorFreq", "4294967297"}, BANNER, "", 0, 15, 1},
        {{"ErrorDuration", "2147483648"}, BANNER, "", 0, 18, INT32_MIN},
        {{"WarningDuration", "-1"}, BANNER, "", 0, 16, -1},
    };
    for (const Case &c : cases) {
        // Brackets make empty words and leading blanks visible in a failure message.
        std::string line;
        for (const std::string &a : c.args)
            line += " [" + a + "]";

        test::RunResult run = Kalveron(c.args);

        EXPECT_EQ(run.out, c.out) << line;
        EXPECT_EQ(run.err, c.err) << line;
        EXPECT_EQ(run.status, c.status) << line;
        if (c.index != 0) {
            desktop::State state = Load();
            EXPECT_EQ(state.sysValue[desktop::SysValueSlot(c.index)], c.value)
                << line;
        }
    }
}

TEST_F(CommandTest, OnlyAKeywordAndValueTouchTheDesktop)
{
    // No words, one word and three words: none of these is a setting, even where the word is a
    // valid keyword.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"help"}, {"numlock"}, {"a", "b", "c"}}) {
        Kalveron(args);
        EXPECT_TRUE(Trace().empty());
        EXPECT_NE(access(StatePath().c_str(), F_OK), 0);
    }
}

TEST_F(CommandTest, NumLockWordsSwitchBothPlaces)
{
    // The value is converted like any other, so a word without digits counts as 0 and switches
    // off, while any nonzero number, such as 2 or -1, switches on. The rows alternate between on
    // and off, so each one has to change both places.
    const struct {
        const char *word;
        const char *shift;
        const char *key;
    } cases[] = {
        {"1", "70 00 00\n", "01\n"}, {"on", "50 00 00\n", "00\n"},
        {"2", "70 00 00\n", "01\n"}, {"0", "50 00 00\n", "00\n"},
        {"-1", "70 00 00\n", "01\n"}, {"off", "50 00 00\n", "00\n"},
    };
    // Bits other than 0x20 are set beforehand: switching on must turn 0x50 into 0x70, and
    // switching off must bring back 0x50.
    ASSERT_EQ(Tool({"set", "shiftstate", "50", "00", "00"}).status, 0);
    // A neighbour that has to keep its 01 throughout, which shows that only entry 0x1d is written.
    ASSERT_EQ(Tool({"set", "keystate", "0x0e", "01"}).status, 0);
    for (const auto &c : cases) {
        test::RunResult run = Kalveron({"NumLock", c.word});
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(run.err, "") << c.word;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Tool({"get", "shiftstate"}).out, c.shift) << c.word;
        EXPECT_EQ(Tool({"get", "keystate", "0x1d"}).out, c.key) << c.word;
        EXPECT_EQ(Tool({"get", "keystate", "0x0e"}).out, "01\n") << c.word;
    }
}

TEST_F(CommandTest, AFailedSettingPrintsTheConvertedValue)
{
    ASSERT_EQ(Tool({"refuse", "sysvalue", "9"}).status, 0);
    // The leading zero does not make it octal: 0400 is printed as 400, not 256.
    test::RunResult run = Kalveron({"BlinkRate", " 0400ms"});
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Error setting blinkrate 400\n");
    EXPECT_EQ(run.status, 1);

    ASSERT_EQ(Tool({"fail", "KEYSTATE_INSTALL"}).status, 0);
    run = Kalveron({"NUMLOCK", "on"});
    EXPECT_EQ(run.err, "Error setting numlock 0\n");
    EXPECT_EQ(run.status, 1);
    // Clears the install fault first, so that DosOpen is the one failure in the next run.
    ASSERT_EQ(Tool({"heal"}).status, 0);
    ASSERT_EQ(Tool({"fail", "DosOpen"}).status, 0);
    run = Kalveron({"NUMLOCK", "1"});
    EXPECT_EQ(run.err, "") << "the device side reports nothing";
    EXPECT_EQ(run.status, 0);
    // With DosOpen failing, the key state is still switched while the shift state below keeps its
    // old bytes, and the exit status stays 0.
    EXPECT_EQ(Tool({"get", "keystate", "0x1d"}).out, "01\n");
    EXPECT_EQ(Tool({"get", "shiftstate"}).out, "00 00 00\n");
}

// Where the simulated desktop itself cannot be used (no state path, one
// too long), each program says why, as kalveron-desktop does, and then
// prints what it always prints, the failure line last, also where both
// streams share one file.
TEST_F(CommandTest, ADesktopThatCannotBeUsedIsNamedBeforeTheFailureLine)
{
    const char *home = std::getenv("HOME");
    // Copied at once, because the string that getenv points to may change when the loop sets HOME.
    const std::string savedHome = home ? home : "";
    // Otherwise an absolute XDG_STATE_HOME would supply a path, and HOME would not be consulted.
    unsetenv("XDG_STATE_HOME");
    const struct {
        const char *what;
        std::string desktop, home; // empty: unset
        std::string reason;
    } cases[] = {
        {"no HOME", "", "", "$HOME: not set, and no KALVERON_DESKTOP"},
        {"a path too long", Folder() + "/" + std::string(400, 'd'), "",
         "$KALVERON_DESKTOP: path too long (the limit is 399 bytes)"},
        {"a HOME too long", "", "/" + std::string(400, 'h'),
         "$HOME: path too long (the limit is 399 bytes)"},
    };
    const std::string both = Folder() + "/both";
    for (const auto &c : cases) {
        // Pairs hold pointers to the row's strings, so the loop can tell an empty one, which
        // unsets the variable, from a value to set.
        for (auto [name, value] : {std::pair{"KALVERON_DESKTOP", &c.desktop},
                                   std::pair{"HOME", &c.home}}) {
            if (value->empty())
                unsetenv(name);
            else
                setenv(name, value->c_str(), 1);
        }
        test::RunResult run = Kalveron({"BlinkRate", "4"});
        EXPECT_EQ(run.out, BANNER) << c.what;
        EXPECT_EQ(run.err,
                  "kalveron: " + c.reason + "\nError setting blinkrate 4\n")
            << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        run = Kalvsave();
        EXPECT_EQ(run.err, "kalvsave: " + c.reason + "\nError reading numlock\n")
            << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        // Emptied for each case, so that text from the run before cannot satisfy or spoil the
        // comparison.
        test::WriteFile(both, "");
        test::RunProgram(KALVERON_PROGRAM, {"NumLock", "1"}, both.c_str(),
                         both.c_str());
        // The banner is written to standard output and the rest to standard error, so this order
        // holds only if the banner is flushed before the messages.
        EXPECT_EQ(test::ReadFile(both), BANNER + "kalveron: " + c.reason +
                                            "\nError setting numlock 1\n")
            << c.what;
    }
    setenv("HOME", savedHome.c_str(), 1);
}

// Standard output is normally held back in a buffer when it goes to a file, while standard error
// is not; without a flush in between, the banner would land after the message.
TEST_F(CommandTest, BannerComesFirstWhenBothStreamsShareAFile)
{
    std::string both = Folder() + "/both";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"Foo", "12"}}) {
        test::WriteFile(both, "");
        test::RunProgram(KALVERON_PROGRAM, args, both.c_str(), both.c_str());
        std::string text = test::ReadFile(both);
        EXPECT_EQ(text.rfind(BANNER, 0), 0u) << text;
    }
}

// Parallel runs, each changing something else, lose no update.
TEST_F(CommandTest, ParallelRunsLoseNoUpdate)
{
    const char *keywords[] = {"menushowdelay", "menuhidedelay", "blinkrate",
                              "scrolldelay", "scrollspeed", "warningfreq",
                              "warningduration", "notefreq", "noteduration",
                              "errorfreq", "errorduration"};
    // Matched to the keywords by position: menushowdelay is 64, warningduration is 16 and notefreq
    // is 14. Both lists must be changed together.
    const int32_t indexes[] = {64, 65, 9, 10, 11, 13, 16, 14, 17, 15, 18};
    unsetenv("KALVERON_TRACE");
    std::vector<pid_t> children;
    auto start = [&](std::vector<std::string> argv) {
        pid_t pid = fork();
        if (pid == 0) {
            // execv wants pointers to writable strings and a null at the end; argv is the lambda's
            // own copy and lives until the program is replaced.
            std::vector<char *> args;
            for (std::string &a : argv)
                args.push_back(&a[0]);
            args.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            execv(args[0], args.data());
            // Reached only if execv fails. _exit skips the test program's exit handlers and
            // buffered output, and 127 makes the status check below fail.
            _exit(127);
        }
        children.push_back(pid);
    };
    for (unsigned i = 0; i < 11; i++)
        start({KALVERON_PROGRAM, keywords[i], std::to_string(1000 + i)});
    // Starts 80 more writers, for entries 0x30 to 0x7F. The entry is passed in decimal, but the
    // value 80 is read as hex. All 91 processes are started before the first wait, so that they
    // compete for the file.
    for (unsigned key = 0x30; key < 0x80; key++)
        start({KALVERON_DESKTOP_PROGRAM, "set", "keystate",
               std::to_string(key), "80"});
    for (pid_t pid : children) {
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    desktop::State state = Load();
    for (unsigned i = 0; i < 11; i++)
        EXPECT_EQ(state.sysValue[desktop::SysValueSlot(indexes[i])],
                  int32_t(1000 + i)) << keywords[i];
    // Looks at all 256 entries, so a write that went to the wrong entry shows as well as one that
    // was lost.
    for (unsigned key = 0; key < 256; key++)
        EXPECT_EQ(state.keyState[key], key >= 0x30 && key < 0x80 ? 0x80 : 0)
            << key;
}

} // namespace
