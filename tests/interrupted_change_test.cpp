// A change that is interrupted leaves nothing behind: a signal that ends a
// run (Ctrl-C, a closed terminal, a shutdown, a trace reader gone) ends it
// with no temporary file left, and what a killed writer left is removed by
// the next change, and nothing else is.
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
        // Leftovers made by hand where no killed run left one.
        if (left == 0)
            test::WriteFile(Folder() + "/desktop.new-0123456789ab", "cut");
        ASSERT_EQ(Tool(change).status, 0) << change[0];
        EXPECT_EQ(Temporaries(), 0u) << change[0];
    }
    EXPECT_EQ(Kalveron({"BlinkRate", "5"}).status, 0);
}

// What a change removes is exactly the leftovers: files of the state
// file's temporary shape with one name; every other name stays.
TEST_F(InterruptedChangeTest, OnlyLeftoversOfThisStateFileAreRemoved)
{
    const std::string at = Folder() + "/";
    enum Kind { FILE, FOLDER, LINK, SECOND_NAME };
    const struct {
        const char *name;
        Kind kind;
        bool removed;
    } names[] = {
        {"desktop.new-0123456789ab", FILE, true},
        {"desktop.new-ffffffffffff", FILE, true},
        {"desktop.new-0123456789AB", FILE, false},
        {"desktop.new-0123456789a", FILE, false},
        {"desktop.new-0123456789abc", FILE, false},
        {"desktop.new-", FILE, false},
        {"desktop.new", FILE, false},
        {"desktop.new-0123456789ab~", FILE, false},
        {"desktop.lock.new-0123456789ab", FILE, false},
        {"other.new-0123456789ab", FILE, false},
        {"desktop.new-aaaaaaaaaaaa", FOLDER, false},
        {"desktop.new-bbbbbbbbbbbb", LINK, false},
        {"desktop.new-cccccccccccc", SECOND_NAME, false},
    };
    test::WriteFile(at + "kept", "kept\n");
    for (const auto &n : names) {
        const std::string path = at + n.name;
        if (n.kind == FILE)
            test::WriteFile(path, "left\n");
        else if (n.kind == FOLDER)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else if (n.kind == LINK)
            ASSERT_EQ(symlink("kept", path.c_str()), 0);
        else
            ASSERT_EQ(link((at + "kept").c_str(), path.c_str()), 0);
    }
    ASSERT_EQ(Kalveron({"BlinkRate", "4"}).status, 0);
    const std::set<std::string> after = Names();
    for (const auto &n : names)
        EXPECT_EQ(after.count(n.name) == 0, n.removed) << n.name;
    EXPECT_EQ(test::ReadFile(at + "kept"), "kept\n");
    EXPECT_EQ(after.count("kept"), 1u);
}

// A run that changes nothing removes nothing.
TEST_F(InterruptedChangeTest, AReadRemovesNothing)
{
    const std::string left = Folder() + "/desktop.new-0123456789ab";
    test::WriteFile(left, "left\n");
    EXPECT_EQ(Kalvsave().status, 0);
    EXPECT_EQ(Tool({"show"}).status, 0);
    EXPECT_EQ(access(left.c_str(), F_OK), 0);
}

} // namespace
