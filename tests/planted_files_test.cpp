// What another user can plant where a run by root looks: a link at the
// state path, at its lock or on the way to it, a folder swapped for a link
// while root's runs change the file, a lock that root makes beside the
// user's file, and a FIFO at the trace path.  Each run by root leaves every
// file outside the state file's folder as it was, whatever the kernel's own
// link protections are set to.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::string BANNER = "KALVERON for OS/2  v.1.01\n\n";
constexpr uid_t OTHER = 65534; // the ordinary user who plants things
constexpr gid_t OTHER_GROUP = 65534;

// Each program that reads or changes the desktop, and a run of it.
struct Program {
    const char *program;
    std::vector<std::string> args;
    bool changes;
};
const Program PROGRAMS[] = {
    {KALVERON_PROGRAM, {"BlinkRate", "4"}, true},
    {KALVERON_PROGRAM, {"NumLock", "1"}, true},
    {KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "4"}, true},
    {KALVERON_DESKTOP_PROGRAM, {"reset"}, true},
    {KALVERON_DESKTOP_PROGRAM, {"show"}, false},
    {KALVSAVE_PROGRAM, {}, false},
};

std::string What(const Program &r)
{
    std::string what = std::filesystem::path(r.program).filename().string();
    for (const std::string &a : r.args)
        what += " " + a;
    return what;
}

// Every name under folder with its owner, mode and, for a file, its bytes.
std::string Snapshot(const std::string &folder)
{
    std::string snapshot;
    std::error_code ignored;
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(folder, ignored)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        char line[200];
        std::snprintf(line, sizeof line, " %u:%u %o\n", unsigned(st.st_uid),
                      unsigned(st.st_gid), unsigned(st.st_mode));
        snapshot += entry.path().string() + line;
        if (S_ISREG(st.st_mode))
            snapshot += test::ReadFile(entry.path()) + "\n";
    }
    return snapshot;
}

// The kernel's own protections of links and files in sticky folders, which
// a run must not depend on.
const char *const PROTECTIONS[] = {"/proc/sys/fs/protected_symlinks",
                                   "/proc/sys/fs/protected_regular"};

// Sets every protection on or off; false when this host does not let it.
bool SetProtections(bool on)
{
    for (const char *setting : PROTECTIONS) {
        int fd = open(setting, O_WRONLY);
        bool set = fd >= 0 && write(fd, on ? "1\n" : "0\n", 2) == 2;
        if (fd >= 0)
            close(fd);
        if (!set)
            return false;
    }
    return true;
}

// A shared folder that anyone may write, sticky as /tmp is, under /tmp
// itself so that the other user can reach it; beside it a folder of root's
// that nobody else may enter, holding a file of root's.  Each test runs with
// the kernel's protections on and again with them off, where this host lets
// it set them, and puts them back.
class PlantedFilesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to run against another user's files";
        for (unsigned i = 0; i < 2; i++)
            saved_[i] = test::ReadFile(PROTECTIONS[i]);
        // Where they cannot be set, the test runs as they are.
        if (!SetProtections(GetParam()) &&
            GetParam() != (saved_[0].rfind("1", 0) == 0))
            GTEST_SKIP() << "cannot set the kernel's link protections here";
        char name[] = "/tmp/kalveron-planted.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
        base_ = name;
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
        shared_ = base_ + "/shared";
        ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
        roots_ = base_ + "/roots";
        ASSERT_EQ(mkdir(roots_.c_str(), 0700), 0);
        test::WriteFile(roots_ + "/file", "root's own\n");
        ASSERT_EQ(chmod((roots_ + "/file").c_str(), 0600), 0);
        before_ = Snapshot(roots_);
        setenv("KALVERON_DESKTOP", (shared_ + "/desk").c_str(), 1);
        unsetenv("KALVERON_TRACE");
    }
    void TearDown() override
    {
        unsetenv("KALVERON_DESKTOP");
        unsetenv("KALVERON_TRACE");
        std::error_code ignored;
        if (!base_.empty())
            std::filesystem::remove_all(base_, ignored);
        for (unsigned i = 0; i < 2; i++)
            if (!saved_[i].empty())
                test::WriteFile(PROTECTIONS[i], saved_[i]);
    }

    // A link that the other user made.
    void PlantLink(const std::string &target, const std::string &at) const
    {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(lchown(at.c_str(), OTHER, OTHER_GROUP), 0) << at;
    }
    // A folder that the other user made, with the given mode.
    void PlantFolder(const std::string &at, mode_t mode) const
    {
        ASSERT_EQ(mkdir(at.c_str(), 0700), 0) << at;
        ASSERT_EQ(chown(at.c_str(), OTHER, OTHER_GROUP), 0) << at;
        ASSERT_EQ(chmod(at.c_str(), mode), 0) << at;
    }
    // A state file of the other user's, writable by anyone.
    void PlantStateFile(const std::string &at) const
    {
        setenv("KALVERON_DESKTOP", at.c_str(), 1);
        ASSERT_EQ(test::RunProgram(KALVERON_DESKTOP_PROGRAM, {"reset"}).status,
                  0);
        unlink((at + ".lock").c_str());
        ASSERT_EQ(chown(at.c_str(), OTHER, OTHER_GROUP), 0);
        ASSERT_EQ(chmod(at.c_str(), 0666), 0);
    }
    void ExpectRootsFolderAsItWas(const std::string &what) const
    {
        EXPECT_EQ(Snapshot(roots_), before_) << what;
    }

    std::string saved_[2];
    std::string base_, shared_, roots_, before_;
};

INSTANTIATE_TEST_SUITE_P(KernelProtections, PlantedFilesTest,
                         ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "On" : "Off";
                         });

// A link of the other user's at the state path, to a file of root's: no
// program follows it, each says whose link it is, and root's folder keeps
// every byte and gets no lock.
TEST_P(PlantedFilesTest, AnotherUsersLinkAtTheStatePathIsNotFollowed)
{
    const std::string desk = shared_ + "/desk";
    PlantLink(roots_ + "/file", desk);
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, 1) << What(r);
        if (r.program == std::string(KALVERON_DESKTOP_PROGRAM))
            EXPECT_EQ(run.err, "kalveron-desktop: " + desk +
                                   ": not following the symbolic link " +
                                   desk + ", owned by uid 65534, not by you "
                                   "or root\n")
                << What(r);
        ExpectRootsFolderAsItWas(What(r));
    }
}

// The lock file beside the state file, planted as a link to where a file
// of root's is or would be, or as a FIFO: every change fails at once and
// creates or opens nothing through it; reads need no lock.
TEST_P(PlantedFilesTest, APlantedLockIsNeitherFollowedNorWaitedOn)
{
    const std::string lock = shared_ + "/desk.lock";
    const std::string link = "cannot open its lock file: Too many levels of "
                             "symbolic links";
    const struct {
        const char *what;
        std::string target; // a link to it, or a FIFO when empty
        std::string reason;
    } locks[] = {
        {"a link to a missing file", roots_ + "/nologin", link},
        {"a link to an existing file", roots_ + "/file", link},
        {"a FIFO", "", "its lock file is not a regular file"},
    };
    for (const auto &l : locks) {
        if (l.target.empty()) {
            ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
            ASSERT_EQ(chown(lock.c_str(), OTHER, OTHER_GROUP), 0);
        } else {
            PlantLink(l.target, lock);
        }
        for (const Program &r : PROGRAMS) {
            test::RunResult run = test::RunProgram(r.program, r.args);
            EXPECT_EQ(run.status, r.changes ? 1 : 0)
                << l.what << ": " << What(r) << ": " << run.err;
            if (r.changes && r.program == std::string(KALVERON_DESKTOP_PROGRAM))
                EXPECT_EQ(run.err, "kalveron-desktop: " + shared_ + "/desk: " +
                                       l.reason + "\n")
                    << l.what;
        }
        ExpectRootsFolderAsItWas(l.what);
        EXPECT_NE(access((shared_ + "/desk").c_str(), F_OK), 0) << l.what;
        ASSERT_EQ(unlink(lock.c_str()), 0);
    }
}

// A folder on the way to the state file: another user's link there leads
// nowhere, and no folder is made through it; a real folder of theirs is
// used as it is, and what the run makes in it is root's and private.
TEST_P(PlantedFilesTest, FoldersAreMadeOnlyInRealFolders)
{
    PlantLink(roots_, shared_ + "/kvd");
    setenv("KALVERON_DESKTOP", (shared_ + "/kvd/sub/desk").c_str(), 1);
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, 1) << What(r);
        if (r.program == std::string(KALVERON_DESKTOP_PROGRAM))
            EXPECT_NE(run.err.find("not following the symbolic link " +
                                   shared_ + "/kvd, owned by uid 65534"),
                      std::string::npos)
                << run.err;
    }
    ExpectRootsFolderAsItWas("through a link");

    PlantFolder(shared_ + "/open", 0777);
    setenv("KALVERON_DESKTOP", (shared_ + "/open/sub/desk").c_str(), 1);
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    struct stat st {};
    ASSERT_EQ(lstat((shared_ + "/open/sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The other user keeps exchanging a folder of theirs, holding their state
// file, with a link of theirs to root's folder, while root's runs change
// "their" file: a few hundred runs, through the shared folder and straight
// into the user's own folder, and root's folder never gets a byte.
TEST_P(PlantedFilesTest, ASwappedFolderNeverLeadsARunIntoRootsFolder)
{
    PlantFolder(base_ + "/home", 0755);
    const struct {
        const char *what;
        std::string parent; // where the user exchanges the two
    } places[] = {
        {"in the shared folder", shared_},
        {"in the user's own folder", base_ + "/home"},
    };
    for (const auto &p : places) {
        const std::string folder = p.parent + "/u", link = p.parent + "/u.swap";
        PlantFolder(folder, 0755);
        PlantStateFile(folder + "/desk");
        PlantLink(roots_, link);
        setenv("KALVERON_DESKTOP", (folder + "/desk").c_str(), 1);

        std::atomic<unsigned> *swaps = static_cast<std::atomic<unsigned> *>(
            mmap(nullptr, sizeof *swaps, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(swaps, MAP_FAILED);
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            if (setgid(OTHER_GROUP) != 0 || setuid(OTHER) != 0)
                _exit(1);
            for (;;)
                if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(),
                              RENAME_EXCHANGE) == 0)
                    swaps->fetch_add(1);
        }
        unsigned applied = 0;
        for (unsigned i = 0; i < 300; i++) {
            const Program &r = PROGRAMS[i % 4];
            test::RunResult run = test::RunProgram(r.program, r.args);
            applied += run.status == 0;
        }
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        EXPECT_GT(swaps->load(), 100u) << p.what;
        munmap(swaps, sizeof *swaps);

        ExpectRootsFolderAsItWas(p.what);
        EXPECT_GT(applied, 0u) << p.what << ": the user's own file is changed";
        // Whichever way the two stand now, the user's file is still theirs.
        struct stat st {};
        std::string desk = folder + "/desk";
        if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            desk = link + "/desk";
        ASSERT_EQ(lstat(desk.c_str(), &st), 0) << p.what;
        EXPECT_EQ(st.st_uid, OTHER) << p.what;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << p.what;
    }
}

// Where a run by root makes the lock beside the user's own file, the lock
// is the user's, so that their next run can take it; beside no file it is
// the caller's.
TEST_P(PlantedFilesTest, ALockMadeByRootBesideAUsersFileIsTheirs)
{
    PlantFolder(base_ + "/home", 0755);
    const std::string desk = base_ + "/home/desk", lock = desk + ".lock";
    PlantStateFile(desk);
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OTHER);
    EXPECT_EQ(st.st_gid, OTHER_GROUP);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The user opens and takes it, as their own runs do.
    pid_t user = fork();
    ASSERT_GE(user, 0);
    if (user == 0) {
        if (setgid(OTHER_GROUP) != 0 || setuid(OTHER) != 0)
            _exit(2);
        int fd = open(lock.c_str(), O_RDWR | O_NOFOLLOW);
        _exit(fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(user, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    setenv("KALVERON_DESKTOP", (base_ + "/home/new").c_str(), 1);
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    ASSERT_EQ(stat((base_ + "/home/new.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

class TraceFileTest : public test::DesktopTest {};

// A FIFO at the trace path that nobody reads: no run waits on it, and each
// still does its work.  A FIFO that somebody reads gets every line, and so
// does standard error through /dev/stderr.
TEST_F(TraceFileTest, AFifoAtTheTracePathIsNotWaitedOn)
{
    const std::string fifo = Folder() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("KALVERON_TRACE", fifo.c_str(), 1);
    test::RunResult run = Kalveron({"NumLock", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Kalvsave().status, 0);
    EXPECT_EQ(Load().shiftState[0], 0x20);

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Kalveron({"BlinkRate", "7"}).status, 0);
    char line[100] = "";
    EXPECT_GT(read(reader, line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "WinSetSysValue(1, 9, 7) = 1\n");
    close(reader);

    // A link there is followed, as the shell's >> follows one.
    setenv("KALVERON_TRACE", "/dev/stderr", 1);
    EXPECT_EQ(Kalveron({"BlinkRate", "8"}).err,
              "WinSetSysValue(1, 9, 8) = 1\n");
}

// A line longer than any buffer would hold keeps its line end: with a long
// state path and a note on every change, a NumLock run's six calls are six
// lines.
TEST_F(TraceFileTest, EveryCallIsOneLineHoweverLong)
{
    std::string deep = Folder();
    while (deep.size() < 360)
        deep += "/a-rather-long-folder-name";
    setenv("KALVERON_DESKTOP", (deep + "/desktop").c_str(), 1);
    ASSERT_EQ(Tool({"set", "keystate", "1", "80"}).status, 0);
    ASSERT_EQ(chmod((deep + "/desktop").c_str(), 0444), 0);
    ClearTrace();
    test::RunResult run = test::RunProgram(KALVERON_PROGRAM, {"NumLock", "1"},
                                           nullptr, nullptr, test::ENFORCED);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = Trace();
    ASSERT_EQ(lines.size(), 6u);
    const char *calls[] = {"DosOpen(",
                           "DosDevIOCtl(",
                           "DosDevIOCtl(",
                           "DosClose(",
                           "WinSetKeyboardStateTable(",
                           "WinSetKeyboardStateTable("};
    for (unsigned i = 0; i < 6; i++)
        EXPECT_EQ(lines[i].rfind(calls[i], 0), 0u) << lines[i];
    EXPECT_GT(lines[5].size(), 1200u);
    EXPECT_NE(lines[5].find(" # " + deep + "/desktop: cannot write"),
              std::string::npos)
        << lines[5];
}

} // namespace
