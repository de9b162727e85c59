// The simulated desktop's state file as a settings store: a write keeps the
// file's owner, group and mode, a file that its caller may not write stays
// as it was, a broken file is mended by kalveron-desktop reset and by
// nothing else, and anything but a regular file fails every program at once.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::string BANNER = "KALVERON for OS/2  v.1.01\n\n";

class StateFileTest : public test::DesktopTest {
protected:
    struct stat Stat() const
    {
        struct stat st {};
        EXPECT_EQ(stat(StatePath().c_str(), &st), 0);
        return st;
    }
    int32_t BlinkRate() const
    {
        return Load().sysValue[desktop::SysValueSlot(9)];
    }
    // Every program on a state file that it cannot use: kalveron and
    // kalvsave say why as kalveron-desktop does, then fail as on a file
    // they cannot read, and kalveron-desktop with each of verbs names the
    // file (path, or for a change the file that a link there leads to) and
    // gives a reason that ends with ending.
    void ExpectEveryProgramFails(const std::string &what,
                                 const std::string &path,
                                 const std::string &changedPath,
                                 const std::vector<std::string> &verbs,
                                 const std::string &ending) const
    {
        // A change names the file as a change does; NumLock's first call,
        // and every one of kalvsave's, is a read.
        const test::RunResult change = Tool({"set", "sysvalue", "9", "4"});
        const test::RunResult read = Tool({"show"});
        test::RunResult run = Kalveron({"BlinkRate", "4"});
        EXPECT_EQ(run.out, BANNER) << what;
        EXPECT_EQ(run.err, test::SaidBy("kalveron", change) +
                               "Error setting blinkrate 4\n")
            << what;
        EXPECT_EQ(run.status, 1) << what;
        run = Kalveron({"NumLock", "1"});
        EXPECT_EQ(run.err,
                  test::SaidBy("kalveron", read) + "Error setting numlock 1\n")
            << what;
        EXPECT_EQ(run.status, 1) << what;
        test::RunResult save = Kalvsave();
        EXPECT_EQ(save.err,
                  test::SaidBy("kalvsave", read) + "Error reading numlock\n")
            << what;
        EXPECT_EQ(save.status, 1) << what;
        for (const std::string &verb : verbs) {
            std::vector<std::string> args = {verb};
            if (verb == "set")
                args = {"set", "sysvalue", "9", "4"};
            test::RunResult tool = Tool(args);
            EXPECT_EQ(tool.status, 1) << what << ": " << verb;
            const std::string &named = verb == "show" ? path : changedPath;
            EXPECT_EQ(tool.err.rfind("kalveron-desktop: " + named + ": ", 0),
                      0u)
                << what << ": " << tool.err;
            EXPECT_TRUE(tool.err.size() >= ending.size() &&
                        tool.err.substr(tool.err.size() - ending.size()) ==
                            ending)
                << what << ": " << tool.err;
        }
    }
};

// Each program that changes the desktop, and what it changes.
struct Writer {
    const char *program;
    std::vector<std::string> args;
};
const Writer WRITERS[] = {
    {KALVERON_PROGRAM, {"BlinkRate", "4"}},
    {KALVERON_PROGRAM, {"NumLock", "1"}},
    {KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "4"}},
    {KALVERON_DESKTOP_PROGRAM, {"reset"}},
};

std::string What(const Writer &w)
{
    std::string what = w.program;
    for (const std::string &a : w.args)
        what += " " + a;
    return what;
}

TEST_F(StateFileTest, AWriteKeepsTheFilesModeAndANewFileIsPrivate)
{
    ASSERT_EQ(Kalveron({"BlinkRate", "3"}).status, 0);
    EXPECT_EQ(Stat().st_mode & 07777, 0600u);
    for (mode_t mode : {0644, 0640, 0664, 0600, 0604}) {
        for (const Writer &w : WRITERS) {
            ASSERT_EQ(chmod(StatePath().c_str(), mode), 0);
            test::RunResult run = test::RunProgram(w.program, w.args);
            EXPECT_EQ(run.status, 0) << What(w) << ": " << run.err;
            EXPECT_EQ(Stat().st_mode & 07777, mode) << What(w);
        }
    }
    EXPECT_EQ(BlinkRate(), 500); // the last writer reset it
}

// After a run by root, the file is still its owner's, who can go on
// changing it.
TEST_F(StateFileTest, AWriteByRootKeepsAnotherOwnersFileTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    const uid_t other = 65534;
    const gid_t otherGroup = 65534;
    ASSERT_EQ(Kalveron({"BlinkRate", "3"}).status, 0);
    for (const Writer &w : WRITERS) {
        ASSERT_EQ(chown(StatePath().c_str(), other, otherGroup), 0);
        ASSERT_EQ(chmod(StatePath().c_str(), 0640), 0);
        test::RunResult run = test::RunProgram(w.program, w.args);
        EXPECT_EQ(run.status, 0) << What(w) << ": " << run.err;
        struct stat st = Stat();
        EXPECT_EQ(st.st_uid, other) << What(w);
        EXPECT_EQ(st.st_gid, otherGroup) << What(w);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << What(w);
    }
}

// A file that its owner made read-only is not replaced behind its back:
// every change fails as an unwritable file fails, and reads go on.  From
// root the programs run without root's power to write anything.
TEST_F(StateFileTest, AFileThatItsCallerMayNotWriteStaysAsItWas)
{
    ASSERT_EQ(Tool({"set", "sysvalue", "9", "333"}).status, 0);
    ASSERT_EQ(chmod(StatePath().c_str(), 0444), 0);
    const std::string before = test::ReadFile(StatePath());
    const struct {
        const char *program;
        std::vector<std::string> args;
        std::string err; // the whole of it, or its start for kalveron-desktop
    } runs[] = {
        {KALVERON_PROGRAM, {"BlinkRate", "4"}, "kalveron: " + StatePath() +
         ": cannot write: Permission denied\nError setting blinkrate 4\n"},
        {KALVERON_PROGRAM, {"NumLock", "1"}, "kalveron: " + StatePath() +
         ": cannot write: Permission denied\nError setting numlock 1\n"},
        {KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "4"},
         "kalveron-desktop: " + StatePath() + ": cannot write: Permission denied"},
        {KALVERON_DESKTOP_PROGRAM, {"reset"},
         "kalveron-desktop: " + StatePath() + ": cannot write: Permission denied"},
    };
    for (const auto &r : runs) {
        test::RunResult run = test::RunProgram(r.program, r.args, nullptr,
                                               nullptr, test::ENFORCED);
        EXPECT_EQ(run.status, 1) << r.args[0];
        if (r.program == std::string(KALVERON_PROGRAM)) {
            EXPECT_EQ(run.out, BANNER);
            EXPECT_EQ(run.err, r.err);
        } else {
            EXPECT_EQ(run.err.rfind(r.err, 0), 0u) << run.err;
        }
        EXPECT_EQ(test::ReadFile(StatePath()), before) << r.args[0];
    }
    test::RunResult save = test::RunProgram(KALVSAVE_PROGRAM, {}, nullptr,
                                            nullptr, test::ENFORCED);
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_NE(save.out.find("KALVERON BlinkRate 333\n"), std::string::npos);
}

// An empty, garbled or oversized file holds no state: every change and
// every read fails and leaves it be, kalveron-desktop says how to mend it,
// and its reset does.
TEST_F(StateFileTest, ABrokenFileIsMendedByResetAndByNothingElse)
{
    const struct {
        const char *what;
        std::string text;
    } files[] = {
        {"empty", ""},
        {"garbled", "sysvalue 9 five\nend\n"},
        {"cut short", "sysvalue 9 500\nsysvalue 10 2"},
        {"too large", std::string(70000, '#')},
    };
    for (const auto &f : files) {
        test::WriteFile(StatePath(), f.text);
        ASSERT_EQ(chmod(StatePath().c_str(), 0640), 0);

        ExpectEveryProgramFails(f.what, StatePath(), StatePath(),
                                {"show", "set", "heal"},
                                " (kalveron-desktop reset mends it)\n");
        EXPECT_EQ(test::ReadFile(StatePath()), f.text) << f.what;

        test::RunResult reset = Tool({"reset"});
        EXPECT_EQ(reset.status, 0) << f.what << ": " << reset.err;
        EXPECT_EQ(BlinkRate(), 500) << f.what;
        EXPECT_EQ(Stat().st_mode & 07777, 0640u) << f.what;
        EXPECT_EQ(Kalveron({"BlinkRate", "4"}).status, 0) << f.what;
    }
}

// A FIFO, a folder or a link to a FIFO at the state path: no program waits
// on it, each fails as on a file it cannot read, and reset mends nothing.
TEST_F(StateFileTest, AnythingButARegularFileFailsEveryProgramAtOnce)
{
    const std::string fifo = Folder() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char *what;
        std::string path;
        std::string changedPath;
    } kinds[] = {
        {"a FIFO", Folder() + "/at-fifo", Folder() + "/at-fifo"},
        {"a folder", Folder() + "/at-folder", Folder() + "/at-folder"},
        {"a link to a FIFO", Folder() + "/at-link", fifo},
    };
    ASSERT_EQ(mkfifo(kinds[0].path.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(kinds[1].path.c_str(), 0700), 0);
    ASSERT_EQ(symlink(fifo.c_str(), kinds[2].path.c_str()), 0);
    for (const auto &k : kinds) {
        setenv("KALVERON_DESKTOP", k.path.c_str(), 1);
        ExpectEveryProgramFails(k.what, k.path, k.changedPath,
                                {"show", "set", "reset"},
                                ": not a regular file\n");
    }
    struct stat st {};
    EXPECT_EQ(lstat(kinds[0].path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(lstat(kinds[2].path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace
