// What another user can plant where a run by root, or by a third user,
// looks: links at the state path, at its lock, on the way to it and at the
// trace, hard links to root's links and files, files left at the names a
// run uses, a folder swapped for a link while root's runs change the file.
// Each case is tried where the kernel's own protections of sticky folders
// apply and where they never do (a folder that anyone may write without the
// sticky bit, and the other user's own folder), with the kernel's settings
// as the machine has them: the store must not lean on them.  Root's files
// outside the state file's folder keep every name, owner, mode and byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../desktop/store.h"
#include "regina.h"
#include "support.h"

namespace {

const std::string BANNER = "KALVERON for OS/2  v.1.01\n\n";
constexpr uid_t OTHER = 65534;  // the ordinary user who plants things
constexpr uid_t VICTIM = 65533; // a third user, whose desktop it is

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

bool IsTool(const Program &r)
{
    return r.program == std::string(KALVERON_DESKTOP_PROGRAM);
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

struct stat Lstat(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Where the other user plants things: a sticky folder that anyone may
// write, as /tmp is; one without the sticky bit; and their own folder.
enum Where { STICKY, OPEN, THEIRS };
// Where a case is tried: anywhere, or in both folders that others may write.
constexpr int ANY = -1, SHARED = -2;
const char *const WHERE_NAMES[] = {"Sticky", "OpenToAll", "TheirOwn"};

// Under /tmp itself so that the other users can reach it: the three
// folders, a folder of root's that nobody else may enter, holding a file, a
// set-uid program and links of root's, and root's own desktop folder.
class PlantedFilesTest : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to run against other users' files";
        char name[] = "/tmp/kalveron-planted.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr) << std::strerror(errno);
        base_ = name;
        ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
        MakeFolder(base_ + "/sticky", 0, 01777);
        MakeFolder(base_ + "/open", 0, 0777);
        MakeFolder(base_ + "/theirs", OTHER, 0755);
        MakeFolder(base_ + "/mine", 0, 0700);
        roots_ = base_ + "/roots";
        MakeFolder(roots_, 0, 0700);
        test::WriteFile(roots_ + "/file", "root's own\n");
        ASSERT_EQ(chmod((roots_ + "/file").c_str(), 0600), 0);
        test::WriteFile(roots_ + "/program", "#!/bin/sh\n");
        ASSERT_EQ(chmod((roots_ + "/program").c_str(), 04755), 0);
        ASSERT_EQ(symlink("file", (roots_ + "/link").c_str()), 0);
        ASSERT_EQ(symlink(roots_.c_str(), (roots_ + "/folder").c_str()), 0);
        before_ = Snapshot(roots_);
        // Copies of the programs that the other users can reach, wherever
        // the build lies; each is one file.
        MakeFolder(base_ + "/bin", 0, 0755);
        for (const char *program : {KALVERON_PROGRAM, KALVSAVE_PROGRAM,
                                    KALVERON_DESKTOP_PROGRAM})
            std::filesystem::copy_file(program, Reachable(program));
        for (const char *name : {"KALVERON_TRACE", "HOME", "XDG_STATE_HOME"}) {
            const char *value = std::getenv(name);
            saved_.push_back({name, value ? value : "", value != nullptr});
        }
        unsetenv("KALVERON_TRACE");
        setenv("KALVERON_DESKTOP", (Dir() + "/desk").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KALVERON_DESKTOP");
        for (const Saved &s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        std::error_code ignored;
        if (!base_.empty())
            std::filesystem::remove_all(base_, ignored);
    }

    // The folder where this case's other user plants things.
    std::string Dir() const
    {
        const char *folders[] = {"/sticky", "/open", "/theirs"};
        return base_ + folders[GetParam()];
    }

    // The copy of program in a folder that every user can reach.
    std::string Reachable(const std::string &program) const
    {
        return base_ + "/bin/" +
               std::filesystem::path(program).filename().string();
    }
    // A run of program as user, from its copy.
    test::RunResult RunAs(uid_t user, const std::string &program,
                          const std::vector<std::string> &args) const
    {
        return test::RunProgramAs(user, Reachable(program), args);
    }

    void MakeFolder(const std::string &at, uid_t owner, mode_t mode) const
    {
        ASSERT_EQ(mkdir(at.c_str(), 0700), 0) << at;
        ASSERT_EQ(chown(at.c_str(), owner, gid_t(owner)), 0) << at;
        ASSERT_EQ(chmod(at.c_str(), mode), 0) << at;
    }
    // A link that the other user made.
    void PlantLink(const std::string &target, const std::string &at) const
    {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(lchown(at.c_str(), OTHER, OTHER), 0) << at;
    }
    // A second name for a file or link, never followed: what the other user
    // could make where the kernel does not protect hard links.
    void PlantHardLink(const std::string &existing, const std::string &at) const
    {
        ASSERT_EQ(link(existing.c_str(), at.c_str()), 0) << at;
    }
    // A regular file of the given user's.
    void PlantFile(const std::string &at, uid_t owner, mode_t mode,
                   const std::string &text = "") const
    {
        test::WriteFile(at, text);
        ASSERT_EQ(chown(at.c_str(), owner, gid_t(owner)), 0) << at;
        ASSERT_EQ(chmod(at.c_str(), mode), 0) << at;
    }
    // A state file of the given user's, and no lock beside it.
    void PlantStateFile(const std::string &at, uid_t owner, mode_t mode) const
    {
        char text[desktop::MAX_TEXT];
        PlantFile(at, owner, mode,
                  std::string(text, desktop::FormatState(
                                        desktop::DefaultState(), text)));
    }
    void ExpectRootsFolderAsItWas(const std::string &what) const
    {
        EXPECT_EQ(Snapshot(roots_), before_) << what;
    }

    struct Saved {
        const char *name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved_;
    std::string base_, roots_, before_;
};

std::string WhereName(const ::testing::TestParamInfo<Where> &info)
{
    return WHERE_NAMES[info.param];
}

INSTANTIATE_TEST_SUITE_P(Where, PlantedFilesTest,
                         ::testing::Values(STICKY, OPEN, THEIRS), WhereName);

// A link of the other user's at the state path, to a file of root's: no
// program follows it, each says whose link it is, and root's folder keeps
// every byte and gets no lock.
TEST_P(PlantedFilesTest, AnotherUsersLinkAtTheStatePathIsNotFollowed)
{
    const std::string desk = Dir() + "/desk";
    PlantLink(roots_ + "/file", desk);
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, 1) << What(r);
        if (IsTool(r))
            EXPECT_EQ(run.err, "kalveron-desktop: " + desk +
                                   ": not following the symbolic link " +
                                   desk + ", owned by uid 65534, not by you "
                                   "or root\n")
                << What(r);
        ExpectRootsFolderAsItWas(What(r));
    }
}

// Links of root's that another user may have placed: one hard-linked into
// their folder (a system has hundreds), at the state path or on the way to
// it, and, in their own folder, one that only root could have made there.
// None is followed, whichever program runs.
TEST_P(PlantedFilesTest, RootsLinksThatAnotherUserMayHavePlacedAreNotFollowed)
{
    const std::string desk = Dir() + "/desk", on = Dir() + "/kvd";
    const struct {
        const char *what;
        std::string existing; // linked at `at`, or made there when empty
        std::string at, desktop, reason;
        int only; // where it is tried: ANY, THEIRS or SHARED
    } links[] = {
        {"a hard link to root's link to a file", roots_ + "/link", desk, desk,
         "not following the symbolic link " + desk + ", which has 2 names: "
         "another user may have linked it there", ANY},
        {"a hard link to root's link to a folder", roots_ + "/folder", on,
         on + "/sub/desk", "not following the symbolic link " + on +
         ", which has 2 names: another user may have linked it there", ANY},
        {"root's link in their folder", "", desk, desk,
         "not following the symbolic link " + desk + ", owned by root in a "
         "folder of uid 65534", THEIRS},
        {"root's link, moved where others may write", "", desk, desk,
         "not following the symbolic link " + desk + ", owned by root in a "
         "folder that others may write: another user may have moved it "
         "there", SHARED},
    };
    for (const auto &l : links) {
        if (l.only == THEIRS ? GetParam() != THEIRS
                             : l.only == SHARED && GetParam() == THEIRS)
            continue;
        if (l.existing.empty())
            ASSERT_EQ(symlink((roots_ + "/file").c_str(), l.at.c_str()), 0);
        else
            PlantHardLink(l.existing, l.at);
        setenv("KALVERON_DESKTOP", l.desktop.c_str(), 1);
        for (const Program &r : PROGRAMS) {
            test::RunResult run = test::RunProgram(r.program, r.args);
            EXPECT_EQ(run.status, 1) << l.what << ": " << What(r);
            if (IsTool(r))
                EXPECT_EQ(run.err, "kalveron-desktop: " + l.desktop + ": " +
                                       l.reason + "\n")
                    << l.what << ": " << What(r);
            ExpectRootsFolderAsItWas(std::string(l.what) + ": " + What(r));
        }
        ASSERT_EQ(unlink(l.at.c_str()), 0);
    }
}

// The lock file beside the state file, planted as a link to where a file
// of root's is or would be, as a FIFO or as a folder: every change fails at
// once, names the other user and creates or opens nothing through it;
// reads need no lock.
TEST_P(PlantedFilesTest, APlantedLockIsNeitherFollowedNorWaitedOn)
{
    const std::string lock = Dir() + "/desk.lock";
    const struct {
        const char *what;
        std::string target; // a link to it, or a FIFO or folder when empty
        bool fifo;
        std::string kind;
    } locks[] = {
        {"a link to a missing file", roots_ + "/nologin", false,
         "symbolic link"},
        {"a link to an existing file", roots_ + "/file", false,
         "symbolic link"},
        {"a FIFO", "", true, "FIFO"},
        {"a folder", "", false, "folder"},
    };
    for (const auto &l : locks) {
        if (!l.target.empty())
            PlantLink(l.target, lock);
        else if (l.fifo)
            ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0);
        else
            ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
        ASSERT_EQ(lchown(lock.c_str(), OTHER, OTHER), 0);
        const std::string reason =
            GetParam() == THEIRS
                ? "its lock file is not a regular file: a " + l.kind +
                      " of uid 65534"
                : "its lock file is owned by uid 65534, in a folder that "
                  "others may write; use a private folder";
        for (const Program &r : PROGRAMS) {
            test::RunResult run = test::RunProgram(r.program, r.args);
            EXPECT_EQ(run.status, r.changes ? 1 : 0)
                << l.what << ": " << What(r) << ": " << run.err;
            if (r.changes && IsTool(r))
                EXPECT_EQ(run.err, "kalveron-desktop: " + Dir() + "/desk: " +
                                       reason + "\n")
                    << l.what;
        }
        ExpectRootsFolderAsItWas(l.what);
        EXPECT_NE(access((Dir() + "/desk").c_str(), F_OK), 0) << l.what;
        ASSERT_EQ(l.fifo || l.target.size() ? unlink(lock.c_str())
                                            : rmdir(lock.c_str()),
                  0);
    }
}

// A lock that is a second name of root's file, which the other user could
// make where the kernel does not protect hard links: a change writes its
// note into its lock and clears it, so every change fails at once and
// root's file keeps every byte, wherever the lock lies, the other user's
// own folder too.
TEST_P(PlantedFilesTest, ALockWithASecondNameIsNeverWritten)
{
    PlantHardLink(roots_ + "/file", Dir() + "/desk.lock");
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, r.changes ? 1 : 0) << What(r) << ": " << run.err;
        if (r.changes && IsTool(r))
            EXPECT_EQ(run.err, "kalveron-desktop: " + Dir() +
                                   "/desk: its lock file has 2 names: another "
                                   "user may have linked it there\n");
    }
    ExpectRootsFolderAsItWas("a lock linked to root's file");
    EXPECT_NE(access((Dir() + "/desk").c_str(), F_OK), 0);
}

// Nothing is made beside a state path that names no regular file: no lock
// beside the other user's FIFO or folder there, and every program names
// them.
TEST_P(PlantedFilesTest, NoLockIsMadeBesideWhatIsNoRegularFile)
{
    const std::string desk = Dir() + "/desk";
    for (bool fifo : {true, false}) {
        ASSERT_EQ(fifo ? mkfifo(desk.c_str(), 0666) : mkdir(desk.c_str(), 0777),
                  0);
        ASSERT_EQ(chown(desk.c_str(), OTHER, OTHER), 0);
        const std::string kind = fifo ? "FIFO" : "folder";
        const std::string reason =
            GetParam() == THEIRS
                ? "not a regular file: a " + kind + " of uid 65534"
                : "the " + kind + " is owned by uid 65534, in a folder that "
                  "others may write; use a private folder";
        for (const Program &r : PROGRAMS) {
            test::RunResult run = test::RunProgram(r.program, r.args);
            EXPECT_EQ(run.status, 1) << What(r);
            if (IsTool(r))
                EXPECT_EQ(run.err, "kalveron-desktop: " + desk + ": " +
                                       reason + "\n")
                    << What(r);
            else
                EXPECT_NE(run.err.find("uid 65534"), std::string::npos)
                    << What(r) << ": " << run.err;
        }
        EXPECT_NE(access((desk + ".lock").c_str(), F_OK), 0);
        ASSERT_EQ(fifo ? unlink(desk.c_str()) : rmdir(desk.c_str()), 0);
    }
}

// A folder on the way to the state file: another user's link there leads
// nowhere, and no folder is made through it; a real folder of theirs is
// used as it is, and what a run of root's makes in it is private and
// theirs, as the folder is.
TEST_P(PlantedFilesTest, FoldersAreMadeOnlyInRealFolders)
{
    // Folders are made for the default path alone.
    unsetenv("KALVERON_DESKTOP");
    PlantLink(roots_, Dir() + "/kvd");
    setenv("XDG_STATE_HOME", (Dir() + "/kvd/sub").c_str(), 1);
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, 1) << What(r);
        if (IsTool(r))
            EXPECT_NE(run.err.find("not following the symbolic link " +
                                   Dir() + "/kvd, owned by uid 65534"),
                      std::string::npos)
                << run.err;
    }
    ExpectRootsFolderAsItWas("through a link");

    // A real folder of theirs where others may write is theirs to fill:
    // it is not entered.  In their own folder it is, and as others may
    // write it, what root makes in it stays root's.
    MakeFolder(Dir() + "/real", OTHER, 0777);
    setenv("XDG_STATE_HOME", (Dir() + "/real/sub").c_str(), 1);
    test::RunResult run =
        test::RunProgram(KALVERON_DESKTOP_PROGRAM, {"set", "sysvalue", "9", "4"});
    unsetenv("XDG_STATE_HOME");
    if (GetParam() != THEIRS) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kalveron-desktop: " + Dir() +
                           "/real/sub/kalveron/desktop: "
                           "the folder " + Dir() + "/real is owned by uid "
                           "65534, in a folder that others may write; use a "
                           "private folder\n");
        EXPECT_NE(access((Dir() + "/real/sub").c_str(), F_OK), 0);
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st = Lstat(Dir() + "/real/sub");
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The trace, where the other user can reach it: their link, their file or
// FIFO, a hard link to root's file or link, their link on the way.  No run
// writes through any of them; each says once why there is no trace, and
// does its work.
TEST_P(PlantedFilesTest, ATraceThatAnotherUserControlsIsRefused)
{
    setenv("KALVERON_DESKTOP", (base_ + "/mine/desk").c_str(), 1);
    const std::string trace = Dir() + "/trace";
    const std::string notYours = "owned by uid 65534, not by you or root";
    const std::string names = "another user may have linked it there";
    int fifoReader = -1;
    const struct {
        const char *what;
        std::function<void()> plant;
        std::string path, reason;
    } traces[] = {
        {"their link", [&] { PlantLink(roots_ + "/file", trace); }, trace,
         "not following the symbolic link " + trace + ", " + notYours},
        {"root's link, hard-linked",
         [&] { PlantHardLink(roots_ + "/link", trace); }, trace,
         "not following the symbolic link " + trace + ", which has 2 names: " +
             names},
        {"root's file, hard-linked",
         [&] { PlantHardLink(roots_ + "/file", trace); }, trace,
         "has 2 names: " + names},
        {"their file", [&] { PlantFile(trace, OTHER, 0666); }, trace,
         notYours},
        {"their FIFO, held open",
         [&] {
             ASSERT_EQ(mkfifo(trace.c_str(), 0666), 0);
             ASSERT_EQ(chown(trace.c_str(), OTHER, OTHER), 0);
             fifoReader = open(trace.c_str(), O_RDWR | O_NONBLOCK);
         },
         trace, notYours},
        {"their link on the way", [&] { PlantLink(roots_, Dir() + "/on"); },
         Dir() + "/on/trace",
         "not following the symbolic link " + Dir() + "/on, " + notYours},
    };
    for (const auto &t : traces) {
        t.plant();
        setenv("KALVERON_TRACE", t.path.c_str(), 1);
        ASSERT_EQ(test::RunProgram(KALVERON_DESKTOP_PROGRAM, {"reset"}).status,
                  0);
        test::RunResult run = test::RunProgram(KALVERON_PROGRAM, {"NumLock", "1"});
        EXPECT_EQ(run.status, 0) << t.what;
        EXPECT_EQ(run.out, BANNER) << t.what;
        EXPECT_EQ(run.err, "KALVERON_TRACE: " + t.path + ": " + t.reason + "\n")
            << t.what;
        desktop::State state{};
        desktop::Error error;
        ASSERT_TRUE(desktop::LoadState(&state, &error)) << error.message;
        EXPECT_EQ(state.shiftState[0] & 0x20, 0x20) << t.what;
        EXPECT_EQ(state.keyState[0x1D] & 1, 1) << t.what;
        ExpectRootsFolderAsItWas(t.what);
        if (fifoReader >= 0) {
            char byte;
            EXPECT_LT(read(fifoReader, &byte, 1), 0) << "the FIFO was written";
            close(fifoReader);
            fifoReader = -1;
        }
        unlink(trace.c_str());
        unlink((Dir() + "/on").c_str());
    }
}

// What a change keeps of the file it replaces: the permission bits, never
// the set-uid and set-gid bits; and of a file with other names, which may
// be another user's link to root's or a third user's file, nothing: what
// replaces it is root's and private, wherever it lies, and the file that
// it named keeps every byte.
TEST_P(PlantedFilesTest, AChangeKeepsOnlyWhatIsTheFilesOwn)
{
    const std::string desk = Dir() + "/desk";
    struct stat st;
    if (GetParam() == THEIRS) { // elsewhere root refuses their file
        PlantStateFile(desk, OTHER, 06775);
        ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status,
                  0);
        st = Lstat(desk);
        EXPECT_EQ(st.st_mode & 07777, 0775u);
        EXPECT_EQ(st.st_uid, OTHER);
        ASSERT_EQ(unlink(desk.c_str()), 0);
        ASSERT_EQ(unlink((desk + ".lock").c_str()), 0);
    }

    MakeFolder(base_ + "/third", VICTIM, 0755);
    const std::string thirds = base_ + "/third/desk";
    PlantStateFile(thirds, VICTIM, 0640);
    const std::string before = Snapshot(base_ + "/third");
    const struct {
        const char *what;
        std::string existing;
        std::vector<std::string> args;
    } links[] = {
        {"root's set-uid program", roots_ + "/program", {"reset"}},
        {"a third user's state file", thirds, {"set", "sysvalue", "9", "4"}},
    };
    for (const auto &l : links) {
        PlantHardLink(l.existing, desk);
        test::RunResult run = test::RunProgram(KALVERON_DESKTOP_PROGRAM, l.args);
        EXPECT_EQ(run.status, 0) << l.what << ": " << run.err;
        st = Lstat(desk);
        EXPECT_EQ(st.st_uid, 0u) << l.what;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << l.what;
        EXPECT_EQ(st.st_nlink, 1u) << l.what;
        ExpectRootsFolderAsItWas(l.what);
        EXPECT_EQ(Snapshot(base_ + "/third"), before) << l.what;
        ASSERT_EQ(unlink(desk.c_str()), 0);
        ASSERT_EQ(unlink((desk + ".lock").c_str()), 0);
    }
}

// The other user keeps exchanging a folder of theirs, holding their state
// file, with a link of theirs to root's folder, while root's runs change
// "their" file: a few hundred runs, and root's folder never gets a byte.
TEST_P(PlantedFilesTest, ASwappedFolderNeverLeadsARunIntoRootsFolder)
{
    const std::string folder = Dir() + "/u", link = Dir() + "/u.swap";
    MakeFolder(folder, OTHER, 0755);
    PlantStateFile(folder + "/desk", OTHER, 0666);
    PlantLink(roots_, link);
    setenv("KALVERON_DESKTOP", (folder + "/desk").c_str(), 1);

    std::atomic<unsigned> *swaps = static_cast<std::atomic<unsigned> *>(
        mmap(nullptr, sizeof *swaps, PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(swaps, MAP_FAILED);
    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (setgid(OTHER) != 0 || setuid(OTHER) != 0)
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
    EXPECT_GT(swaps->load(), 100u);
    munmap(swaps, sizeof *swaps);

    ExpectRootsFolderAsItWas("swapped");
    // Where others may write, their folder is not entered at all.
    if (GetParam() == THEIRS)
        EXPECT_GT(applied, 0u) << "the user's own file is changed";
    else
        EXPECT_EQ(applied, 0u) << "their folder was entered";
    // Whichever way the two stand now, the user's file is still theirs.
    std::string desk = folder + "/desk";
    if (S_ISLNK(Lstat(folder).st_mode))
        desk = link + "/desk";
    struct stat st = Lstat(desk);
    EXPECT_EQ(st.st_uid, OTHER);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// Where a run by root makes the lock beside the user's own file, or makes
// the first file and lock in the user's folder, they are the user's, so
// that their next run can take the lock; in root's folder they are root's.
class UsersFolderTest : public PlantedFilesTest {};
INSTANTIATE_TEST_SUITE_P(Where, UsersFolderTest, ::testing::Values(THEIRS),
                         WhereName);

TEST_P(UsersFolderTest, WhatRootMakesBesideAUsersFileIsTheirs)
{
    const std::string desk = Dir() + "/desk", lock = desk + ".lock";
    PlantStateFile(desk, OTHER, 0666);
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    struct stat st = Lstat(lock);
    EXPECT_EQ(st.st_uid, OTHER);
    EXPECT_EQ(st.st_gid, OTHER);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(RunAs(OTHER, KALVERON_PROGRAM, {"BlinkRate", "5"})
                  .status,
              0);

    const struct {
        std::string folder;
        uid_t owner;
    } firsts[] = {{Dir(), OTHER}, {base_ + "/mine", 0}};
    for (const auto &f : firsts) {
        setenv("KALVERON_DESKTOP", (f.folder + "/new").c_str(), 1);
        ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status,
                  0);
        for (const char *name : {"/new", "/new.lock"}) {
            st = Lstat(f.folder + name);
            EXPECT_EQ(st.st_uid, f.owner) << f.folder << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << f.folder << name;
        }
    }
}

// Root with its owner's HOME, as sudo -E gives it: every folder and file
// that the run makes under it is the owner's, who can go on using their
// desktop; with a HOME of root's, all of it is root's.
class HomeFolderTest : public PlantedFilesTest {};
INSTANTIATE_TEST_SUITE_P(Where, HomeFolderTest,
                         ::testing::Values(STICKY, THEIRS), WhereName);

TEST_P(HomeFolderTest, RootWithTheOwnersHomeLeavesTheOwnerTheirDesktop)
{
    unsetenv("KALVERON_DESKTOP");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", Dir().c_str(), 1);
    const uid_t owner = GetParam() == THEIRS ? OTHER : 0;
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    const struct {
        const char *name;
        mode_t mode;
    } made[] = {
        {"/.local", 0700},
        {"/.local/state", 0700},
        {"/.local/state/kalveron", 0700},
        {"/.local/state/kalveron/desktop", 0600},
        {"/.local/state/kalveron/desktop.lock", 0600},
    };
    for (const auto &m : made) {
        struct stat st = Lstat(Dir() + m.name);
        EXPECT_EQ(st.st_uid, owner) << m.name;
        EXPECT_EQ(st.st_gid, gid_t(owner)) << m.name;
        EXPECT_EQ(st.st_mode & 07777, m.mode) << m.name;
    }
    if (owner == OTHER) {
        EXPECT_EQ(RunAs(OTHER, KALVERON_PROGRAM, {"NumLock", "1"})
                      .status,
                  0);
        EXPECT_EQ(RunAs(OTHER, KALVERON_DESKTOP_PROGRAM,
                                     {"get", "sysvalue", "9"})
                      .out,
                  "4\n");
    }
}

// Root that may not act as the home's owner (no CAP_SETUID) makes nothing in
// a home that the owner could not have made it in, and says why, naming
// them: a folder of root's there would lock the owner out of their desktop.
TEST_P(HomeFolderTest, RootThatCannotActAsTheOwnerMakesNothing)
{
    if (GetParam() != THEIRS)
        GTEST_SKIP() << "only a user's own home is made as its owner";
    unsetenv("KALVERON_DESKTOP");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", Dir().c_str(), 1);
    ASSERT_EQ(chmod(Dir().c_str(), 0555), 0);
    test::RunResult run = test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"},
                                           nullptr, nullptr,
                                           test::NO_OTHER_USER);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kalveron: " + Dir() +
                           "/.local/state/kalveron/desktop: cannot create its "
                           "folder as the owner of the one before it: "
                           "Operation not permitted, in a folder of uid 65534\n"
                           "Error setting blinkrate 4\n");
    EXPECT_TRUE(std::filesystem::is_empty(Dir()));
}

// In a folder that others may write, what another user put there first at
// the names that a third user's desktop uses: the old fixed temporary
// name stops nobody; their lock, even held for ever, and their state file
// are refused at once with a message that names them.
class SharedFolderTest : public PlantedFilesTest {
protected:
    test::RunResult RunAsVictim(const Program &r) const
    {
        return RunAs(VICTIM, r.program, r.args);
    }
};

INSTANTIATE_TEST_SUITE_P(Where, SharedFolderTest,
                         ::testing::Values(STICKY, OPEN), WhereName);

TEST_P(SharedFolderTest, NothingAtAFixedTemporaryNameStopsAChange)
{
    const std::string desk = Dir() + "/desk", temporary = desk + ".new";
    for (bool folder : {false, true}) {
        if (folder)
            MakeFolder(temporary, OTHER, 0755);
        else
            PlantFile(temporary, OTHER, 0600);
        for (const Program &r : PROGRAMS)
            EXPECT_EQ(RunAsVictim(r).status, 0) << What(r);
        EXPECT_EQ(Lstat(desk).st_uid, VICTIM);
        ASSERT_EQ(unlink(desk.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
}

TEST_P(SharedFolderTest, AnotherUsersLockIsRefusedAtOnceHoweverLongItIsHeld)
{
    const std::string desk = Dir() + "/desk", lock = desk + ".lock";
    PlantFile(lock, OTHER, 0600);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = open(lock.c_str(), O_RDWR);
        if (setgid(OTHER) != 0 || setuid(OTHER) != 0 || fd < 0 ||
            flock(fd, LOCK_EX) != 0)
            _exit(1);
        pause();
        _exit(0);
    }
    const std::string refused =
        "kalveron-desktop: " + desk + ": its lock file is owned by uid "
        "65534, in a folder that others may write; use a private folder\n";
    for (bool asRoot : {false, true}) {
        for (const Program &r : PROGRAMS) {
            if (!r.changes)
                continue;
            auto started = std::chrono::steady_clock::now();
            test::RunResult run = asRoot ? test::RunProgram(r.program, r.args)
                                         : RunAsVictim(r);
            EXPECT_LT(std::chrono::steady_clock::now() - started,
                      std::chrono::seconds(5))
                << What(r) << " waited for the lock";
            EXPECT_EQ(run.status, 1) << What(r);
            if (IsTool(r))
                EXPECT_EQ(run.err, refused) << What(r);
        }
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_NE(access(desk.c_str(), F_OK), 0);
}

TEST_P(SharedFolderTest, AnotherUsersStateFileIsNotTakenForTheCallersOwn)
{
    const std::string desk = Dir() + "/desk";
    PlantStateFile(desk, OTHER, 0666);
    const std::string before = test::ReadFile(desk);
    for (const Program &r : PROGRAMS) {
        test::RunResult run = RunAsVictim(r);
        EXPECT_EQ(run.status, 1) << What(r);
        if (IsTool(r))
            EXPECT_EQ(run.err, "kalveron-desktop: " + desk +
                                   ": the file is owned by uid 65534, in a "
                                   "folder that others may write; use a "
                                   "private folder\n")
                << What(r);
    }
    // Root too: it takes no lock beside their file, for them to hold.
    for (const Program &r : PROGRAMS) {
        test::RunResult run = test::RunProgram(r.program, r.args);
        EXPECT_EQ(run.status, 1) << What(r);
        EXPECT_NE(run.err.find(desk + ": the file is owned by uid 65534, in "
                               "a folder that others may write; use a "
                               "private folder\n"),
                  std::string::npos)
            << What(r) << ": " << run.err;
    }
    EXPECT_EQ(test::ReadFile(desk), before);
    EXPECT_NE(access((desk + ".lock").c_str(), F_OK), 0);
}

// What another user put where a folder or the state file should be, in a
// folder that others may write or in their own: every program refuses it
// and names them, offers no reset that would write into their file, and
// leaves it as it was.
TEST_P(PlantedFilesTest, WhatAnotherUserPutInTheWayIsNamedAsTheirs)
{
    const bool shared = GetParam() != THEIRS;
    const std::string planted = " is owned by uid 65534, in a folder that "
                                "others may write; use a private folder";
    const std::string onTheWay = Dir() + "/kvf", desk = Dir() + "/desk";
    const struct {
        const char *what;
        std::string path, at, reason;
        std::string text; // the file's bytes
    } cases[] = {
        {"a file where a folder should be", onTheWay + "/desk", onTheWay,
         shared ? "the file " + onTheWay + planted
                : onTheWay + " is not a folder: a file of uid 65534",
         "not a folder\n"},
        {"a broken state file", desk, desk,
         shared ? "the file" + planted
                : std::string("not a state file: no sysvalue 64") +
                      desktop::RESET_MENDS_IT,
         "sysvalue 9 1\n"},
    };
    for (const auto &c : cases) {
        PlantFile(c.at, OTHER, 0666, c.text);
        setenv("KALVERON_DESKTOP", c.path.c_str(), 1);
        for (const Program &r : PROGRAMS) {
            if (!shared && r.args == std::vector<std::string>{"reset"})
                continue; // in their own folder, root may mend their file
            test::RunResult run = test::RunProgram(r.program, r.args);
            EXPECT_EQ(run.status, 1) << c.what << ": " << What(r);
            if (IsTool(r))
                EXPECT_EQ(run.err, "kalveron-desktop: " + c.path + ": " +
                                       c.reason + "\n")
                    << c.what << ": " << What(r);
        }
        EXPECT_EQ(test::ReadFile(c.at), c.text) << c.what;
        if (shared)
            EXPECT_NE(access((c.at + ".lock").c_str(), F_OK), 0) << c.what;
        unlink((c.at + ".lock").c_str());
        ASSERT_EQ(unlink(c.at.c_str()), 0);
    }
}

// A long path still names the owner and the reason whole: the paths give
// way in their middle.
TEST_P(PlantedFilesTest, ALongPathKeepsTheOwnerInTheMessage)
{
    std::string deep = Dir();
    while (deep.size() < 330) {
        deep += "/a-rather-long-folder-name";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string desk = deep + "/desk";
    PlantLink(roots_ + "/file", desk);
    setenv("KALVERON_DESKTOP", desk.c_str(), 1);
    test::RunResult run = test::RunProgram(KALVERON_DESKTOP_PROGRAM, {"show"});
    EXPECT_EQ(run.status, 1);
    const std::string reason = ", owned by uid 65534, not by you or root\n";
    ASSERT_GT(run.err.size(), reason.size());
    EXPECT_EQ(run.err.substr(run.err.size() - reason.size()), reason);
    EXPECT_NE(run.err.find("..."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": not following the symbolic link "),
              std::string::npos);
}

// Root's own files and nodes, given a second name where others may write
// (what fs.protected_hardlinks=0 lets anyone do): a state file of root's
// is not read but taken for a missing one, and a change replaces it with
// a new file; a FIFO or a device of root's is no trace.
TEST_P(SharedFolderTest, RootsFilesUnderASecondNameAreNeitherReadNorWritten)
{
    const std::string desk = Dir() + "/desk", secret = base_ + "/mine/secret";
    desktop::State state = desktop::DefaultState();
    state.sysValue[desktop::SysValueSlot(9)] = 777;
    char text[desktop::MAX_TEXT];
    PlantFile(secret, 0, 0600,
              std::string(text, desktop::FormatState(state, text)));
    PlantHardLink(secret, desk);
    EXPECT_EQ(test::RunProgram(KALVERON_DESKTOP_PROGRAM,
                               {"get", "sysvalue", "9"})
                  .out,
              "500\n");
    EXPECT_EQ(test::RunProgram(KALVSAVE_PROGRAM, {}).out.find("777"),
              std::string::npos);
    ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status, 0);
    struct stat st = Lstat(desk);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Lstat(secret).st_nlink, 1u);
    EXPECT_NE(test::ReadFile(secret).find("sysvalue 9 777\n"),
              std::string::npos);

    // The trace: a FIFO that a daemon of root's reads, and a device.
    setenv("KALVERON_DESKTOP", (base_ + "/mine/desk").c_str(), 1);
    const std::string fifo = base_ + "/mine/fifo", device = base_ + "/mine/null";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string trace = Dir() + "/trace";
    for (const std::string &node : {fifo, device}) {
        PlantHardLink(node, trace);
        setenv("KALVERON_TRACE", trace.c_str(), 1);
        test::RunResult run = test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "5"});
        EXPECT_EQ(run.status, 0) << node;
        EXPECT_EQ(run.err, "KALVERON_TRACE: " + trace + ": has 2 names: "
                           "another user may have linked it there\n")
            << node;
        ASSERT_EQ(unlink(trace.c_str()), 0);
    }
    unsetenv("KALVERON_TRACE");
    char byte;
    EXPECT_LT(read(reader, &byte, 1), 0) << "the FIFO was written";
    close(reader);
}

// A folder that another user made first at the victim's path, with a state
// file and a lock of theirs in it, reached by KALVERON_DESKTOP, by
// XDG_STATE_HOME or by HOME: no program reads their values or waits on
// their lock, and each names them at once.  Their private folder is
// refused the same way.
TEST_P(SharedFolderTest, AFolderThatAnotherUserMadeFirstIsNotTheCallers)
{
    const std::string folder = Dir() + "/kv";
    MakeFolder(folder, OTHER, 0755);
    desktop::State state = desktop::DefaultState();
    state.sysValue[desktop::SysValueSlot(9)] = 777;
    char text[desktop::MAX_TEXT];
    const std::string theirs(text, desktop::FormatState(state, text));
    const std::string refused = "the folder " + folder + " is owned by uid "
                                "65534, in a folder that others may write; "
                                "use a private folder\n";
    const struct {
        const char *variable;
        std::string value, path;
    } ways[] = {
        {"KALVERON_DESKTOP", folder + "/desk", folder + "/desk"},
        {"XDG_STATE_HOME", folder, folder + "/kalveron/desktop"},
        {"HOME", folder, folder + "/.local/state/kalveron/desktop"},
    };
    for (const auto &w : ways) {
        for (mode_t mode : {0755, 0700}) {
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
            std::filesystem::create_directories(
                std::filesystem::path(w.path).parent_path());
            PlantFile(w.path, OTHER, 0644, theirs);
            PlantFile(w.path + ".lock", OTHER, 0644);
            unsetenv("KALVERON_DESKTOP");
            unsetenv("XDG_STATE_HOME");
            setenv(w.variable, w.value.c_str(), 1);
            for (const Program &r : PROGRAMS) {
                auto started = std::chrono::steady_clock::now();
                test::RunResult run = RunAsVictim(r);
                EXPECT_LT(std::chrono::steady_clock::now() - started,
                          std::chrono::seconds(5))
                    << w.variable << ": " << What(r);
                EXPECT_EQ(run.status, 1) << w.variable << ": " << What(r);
                EXPECT_EQ(run.out.find("777"), std::string::npos);
                EXPECT_NE(run.err.find(w.path + ": " + refused),
                          std::string::npos)
                    << w.variable << ": " << What(r) << ": " << run.err;
            }
            EXPECT_EQ(test::ReadFile(w.path), theirs);
        }
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

// The trace where others may write: root's FIFO, one name or not, is no
// trace of the victim's, and their own FIFO there is, as in a folder of
// their own.
TEST_P(SharedFolderTest, OnlyTheCallersOwnTraceIsWrittenWhereOthersMayWrite)
{
    setenv("KALVERON_DESKTOP", (Dir() + "/vdesk").c_str(), 1);
    const std::string fifo = Dir() + "/fifo";
    const struct {
        uid_t owner;
        std::string err;
        bool written;
    } fifos[] = {
        {0, "KALVERON_TRACE: " + fifo + ": it is owned by uid 0, in a folder "
            "that others may write; use a private folder\n", false},
        {VICTIM, "", true},
    };
    for (const auto &f : fifos) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(chown(fifo.c_str(), f.owner, f.owner), 0);
        int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        setenv("KALVERON_TRACE", fifo.c_str(), 1);
        test::RunResult run = RunAsVictim(PROGRAMS[0]);
        EXPECT_EQ(run.status, 0) << f.owner;
        EXPECT_EQ(run.err, f.err) << f.owner;
        char line[100] = "";
        EXPECT_EQ(read(reader, line, sizeof line - 1) > 0, f.written)
            << f.owner;
        close(reader);
        ASSERT_EQ(unlink(fifo.c_str()), 0);
    }
    unsetenv("KALVERON_TRACE");
}

// The same refusals reach a REXX file of root's at once: KvQuery reads none
// of the other user's values, and KvSet waits on no lock of theirs.
TEST_P(SharedFolderTest, ARexxFileGetsTheSameRefusalsAtOnce)
{
    if (!test::HaveRegina())
        GTEST_SKIP() << "needs Regina (Debian's regina-rexx)";
    const std::string desk = Dir() + "/desk", script = base_ + "/mine/kv.rexx";
    test::WriteFile(script,
                    "call RxFuncAdd 'KvLoadFuncs', 'kalvrx', 'KvLoadFuncs'\n"
                    "call KvLoadFuncs\n"
                    "say '['KvQuery('BlinkRate')']' KvSet('BlinkRate', 9)\n");
    const std::vector<std::string> command = test::UnderRegina(script);
    for (bool stateFile : {true, false}) {
        if (stateFile)
            PlantStateFile(desk, OTHER, 0666);
        else
            PlantFile(desk + ".lock", OTHER, 0666);
        auto started = std::chrono::steady_clock::now();
        test::RunResult run = test::RunProgram("/usr/bin/env", command);
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(5));
        // A system value that cannot be read reads as 0, as on OS/2.
        EXPECT_EQ(run.out, stateFile ? "[0] 0\n" : "[500] 0\n") << run.err;
        unlink(desk.c_str());
        unlink((desk + ".lock").c_str());
    }
}

// For the victim, a folder of the other user's counts as one that others
// may write, wherever it lies: their file there is refused, and where the
// victim cannot even look in, the refusal still names them.
TEST_P(UsersFolderTest, AThirdUsersFolderCountsAsOneThatOthersMayWrite)
{
    const std::string desk = Dir() + "/desk", hidden = base_ + "/hidden";
    PlantStateFile(desk, OTHER, 0644);
    MakeFolder(hidden, OTHER, 0700);
    const struct {
        std::string path, reason;
    } cases[] = {
        {desk, "the file is owned by uid 65534, in a folder of uid 65534; "
               "use a private folder"},
        {hidden + "/desk", "cannot open: Permission denied, in a folder of "
                           "uid 65534"},
        {hidden + "/sub/desk", "cannot open its folder: Permission denied, "
                               "in a folder of uid 65534"},
    };
    for (const auto &c : cases) {
        setenv("KALVERON_DESKTOP", c.path.c_str(), 1);
        test::RunResult run = RunAs(VICTIM, KALVERON_DESKTOP_PROGRAM, {"show"});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.err, "kalveron-desktop: " + c.path + ": " + c.reason +
                               "\n");
    }
}

// What a change removes of a killed writer's temporary, as the lock file's
// note names it, where other users write too: the caller's own, never
// another user's file of that shape; and, from root in a user's own
// folder, the user's.
TEST_P(SharedFolderTest, AChangeRemovesNoOtherUsersTemporary)
{
    setenv("KALVERON_DESKTOP", (Dir() + "/desk").c_str(), 1);
    const std::string theirs = Dir() + "/desk.new-0123456789ab";
    const std::string victims = Dir() + "/desk.new-abcdefabcdef";
    PlantFile(theirs, OTHER, 0644, "theirs\n");
    PlantFile(victims, VICTIM, 0644, "left\n");
    ASSERT_EQ(RunAsVictim(PROGRAMS[0]).status, 0);
    EXPECT_EQ(access(victims.c_str(), F_OK), 0) << "no note named it";
    for (const char *note : {"0123456789ab", "abcdefabcdef"}) {
        // The note that a killed run left, written into the lock that the
        // victim's run made: opened as it is, since an open that may create
        // meets fs.protected_regular in a sticky folder, root's too.
        int lock = open((Dir() + "/desk.lock").c_str(),
                        O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(lock, 0) << std::strerror(errno);
        ASSERT_EQ(write(lock, note, std::strlen(note)), ssize_t(std::strlen(note)));
        close(lock);
        EXPECT_EQ(RunAsVictim(PROGRAMS[0]).status, 0) << note;
    }
    EXPECT_EQ(test::ReadFile(theirs), "theirs\n");
    EXPECT_NE(access(victims.c_str(), F_OK), 0);
}

TEST_P(UsersFolderTest, RootRemovesTheUsersOwnLeftoversForThem)
{
    const std::string desk = Dir() + "/desk";
    PlantStateFile(desk, OTHER, 0600);
    const std::string left = desk + ".new-0123456789ab";
    const std::string third = desk + ".new-abcdefabcdef";
    PlantFile(left, OTHER, 0600, "left\n");
    PlantFile(third, VICTIM, 0600, "a third user's\n");
    for (const char *note : {"abcdefabcdef", "0123456789ab"}) {
        PlantFile(desk + ".lock", OTHER, 0600, note);
        ASSERT_EQ(test::RunProgram(KALVERON_PROGRAM, {"BlinkRate", "4"}).status,
                  0) << note;
    }
    EXPECT_NE(access(left.c_str(), F_OK), 0);
    EXPECT_EQ(test::ReadFile(third), "a third user's\n");
}

class TraceFileTest : public test::DesktopTest {};

// A FIFO at the trace path that nobody reads: no run waits on it, and each
// still does its work.  A FIFO that somebody reads gets every line, and so
// does standard error through /dev/stderr, the caller's own link.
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

    setenv("KALVERON_TRACE", "/dev/stderr", 1);
    EXPECT_EQ(Kalveron({"BlinkRate", "8"}).err,
              "WinSetSysValue(1, 9, 8) = 1\n");
}

// A trace that a run makes is its caller's alone: it shows the desktop's
// values, which are nobody else's business.
TEST_F(TraceFileTest, ATraceThatARunMakesIsPrivate)
{
    ASSERT_EQ(Kalveron({"BlinkRate", "7"}).status, 0);
    struct stat st = Lstat(Folder() + "/trace");
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Trace().size(), 1u);
}

// A trace that cannot be opened is said once, however many calls the run
// makes, and the run does its work.
TEST_F(TraceFileTest, ATraceThatCannotBeOpenedIsSaidOnce)
{
    const std::string trace = Folder() + "/missing/trace";
    setenv("KALVERON_TRACE", trace.c_str(), 1);
    test::RunResult run = Kalveron({"NumLock", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "KALVERON_TRACE: " + trace +
                           ": cannot open: No such file or directory\n");
    EXPECT_EQ(Load().shiftState[0], 0x20);
}

// A line longer than any buffer would hold keeps its line end: with a long
// state path and a note on every change, a NumLock run's six calls are six
// lines.
TEST_F(TraceFileTest, EveryCallIsOneLineHoweverLong)
{
    std::string deep = Folder();
    while (deep.size() < 360)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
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
