// A change that is interrupted leaves nothing behind: a signal that ends a
// run (Ctrl-C, a closed terminal, a shutdown, a trace reader gone) ends it
// with no temporary file left, and what a killed writer left, as the note
// in the lock file names it, is removed by the next change, and nothing
// else is.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

extern char **environ;

namespace {

// The names of the state file's temporaries: "desktop.new-" and twelve
// lower-case hex digits.
bool IsTemporary(const std::string &name)
{
    static const std::string prefix = "desktop.new-";
    if (name.size() != prefix.size() + 12 || name.rfind(prefix, 0) != 0)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

class InterruptedChangeTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        test::DesktopTest::SetUp();
        unsetenv("KALVERON_TRACE");
        ASSERT_EQ(Tool({"reset"}).status, 0);
    }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(Folder()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A leftover as a killed run leaves it: the file, and its random digits
    // noted in the lock file.
    void LeaveNoted(const std::string &digits) const
    {
        test::WriteFile(Folder() + "/desktop.new-" + digits, "cut");
        test::WriteFile(Folder() + "/desktop.lock", digits);
    }
    unsigned Temporaries() const
    {
        unsigned n = 0;
        for (const std::string &name : Names())
            n += IsTemporary(name);
        return n;
    }

    // Starts kalveron, sends it signal after the given time, and waits for
    // it to end.
    void RunAndSignal(int signal, unsigned microseconds, unsigned value) const
    {
        const std::string v = std::to_string(value);
        const char *argv[] = {KALVERON_PROGRAM, "BlinkRate", v.c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                         O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, KALVERON_PROGRAM, &actions, nullptr,
                              const_cast<char **>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        usleep(microseconds);
        kill(pid, signal);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
};

// The signals that terminals, shells, service managers and a closed trace
// reader send: runs ended at random moments leave no temporary, and the
// state file is whole.  The delays spread over a whole run, so that some
// land while the new file is being written.
TEST_F(InterruptedChangeTest, AnEndingSignalLeavesNoTemporary)
{
    std::mt19937 random(20261225);
    std::uniform_int_distribution<unsigned> delay(0, 2500);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        unsigned left = 0;
        for (unsigned i = 0; i < 120; i++) {
            RunAndSignal(signal, delay(random), 1000 + i);
            left += Temporaries();
        }
        EXPECT_EQ(left, 0u) << strsignal(signal);
        test::RunResult show = Tool({"show"});
        EXPECT_EQ(show.status, 0) << strsignal(signal) << ": " << show.err;
    }
}

// SIGKILL cannot be held back: what the killed runs left is removed by
// the next change, whichever face makes it.
TEST_F(InterruptedChangeTest, TheNextChangeRemovesWhatKilledRunsLeft)
{
    std::mt19937 random(1225);
    std::uniform_int_distribution<unsigned> delay(0, 2500);
    const std::vector<std::vector<std::string>> changes = {
        {"set", "sysvalue", "9", "4"}, {"reset"}, {"fail", "DosOpen"},
        {"heal"}};
    for (const auto &change : changes) {
        unsigned left = 0;
        for (unsigned i = 0; i < 200 && left == 0; i++) {
            RunAndSignal(SIGKILL, delay(random), 2000 + i);
            left = Temporaries();
        }
        // A leftover made by hand where no killed run left one.
        if (left == 0)
            LeaveNoted("0123456789ab");
        ASSERT_EQ(Tool(change).status, 0) << change[0];
        EXPECT_EQ(Temporaries(), 0u) << change[0];
        EXPECT_EQ(test::ReadFile(Folder() + "/desktop.lock"), "") << change[0];
    }
    EXPECT_EQ(Kalveron({"BlinkRate", "5"}).status, 0);
}

// What a change removes is exactly the leftover that the note names: a
// regular file with one name, of the state file's temporary shape.  A note
// of another shape names nothing, and a file that no note names stays,
// whatever its name.  Each change clears the note that it found.
TEST_F(InterruptedChangeTest, OnlyTheNotedLeftoverIsRemoved)
{
    const std::string at = Folder() + "/";
    enum Kind { FILE, FOLDER, LINK, SECOND_NAME };
    const struct {
        const char *note, *name;
        Kind kind;
        bool removed;
    } cases[] = {
        {"0123456789ab", "desktop.new-0123456789ab", FILE, true},
        {"ffffffffffff", "desktop.new-ffffffffffff", FILE, true},
        {"", "desktop.new-0123456789ab", FILE, false},
        {"fedcba987654", "desktop.new-0123456789ab", FILE, false},
        {"0123456789AB", "desktop.new-0123456789AB", FILE, false},
        {"0123456789a", "desktop.new-0123456789a", FILE, false},
        {"0123456789abc", "desktop.new-0123456789abc", FILE, false},
        {"0123456789ab\n", "desktop.new-0123456789ab", FILE, false},
        {"/../../kept1", "kept1", FILE, false},
        {"aaaaaaaaaaaa", "desktop.new-aaaaaaaaaaaa", FOLDER, false},
        {"bbbbbbbbbbbb", "desktop.new-bbbbbbbbbbbb", LINK, false},
        {"cccccccccccc", "desktop.new-cccccccccccc", SECOND_NAME, false},
    };
    test::WriteFile(at + "kept", "kept\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("note '") + c.note + "', " + c.name);
        const std::string path = at + c.name;
        if (c.kind == FILE)
            test::WriteFile(path, "left\n");
        else if (c.kind == FOLDER)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else if (c.kind == LINK)
            ASSERT_EQ(symlink("kept", path.c_str()), 0);
        else
            ASSERT_EQ(link((at + "kept").c_str(), path.c_str()), 0);
        test::WriteFile(at + "desktop.lock", c.note);
        ASSERT_EQ(Kalveron({"BlinkRate", "4"}).status, 0);
        const std::set<std::string> after = Names();
        EXPECT_EQ(after.count(c.name) == 0, c.removed);
        EXPECT_EQ(test::ReadFile(at + "desktop.lock"), "");
        EXPECT_EQ(test::ReadFile(at + "kept"), "kept\n");
        EXPECT_EQ(after.count("kept"), 1u);
        std::filesystem::remove(path);
    }
}

// A run that changes nothing removes nothing.
TEST_F(InterruptedChangeTest, AReadRemovesNothing)
{
    const std::string left = Folder() + "/desktop.new-0123456789ab";
    LeaveNoted("0123456789ab");
    EXPECT_EQ(Kalvsave().status, 0);
    EXPECT_EQ(Tool({"show"}).status, 0);
    EXPECT_EQ(access(left.c_str(), F_OK), 0);
}

} // namespace
