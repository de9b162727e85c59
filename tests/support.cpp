#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../desktop/store.h"

extern char **environ;

namespace test {

const SystemValueSetting SYSTEM_VALUE_SETTINGS[11] = {
    {"menushowdelay", "MenuShowDelay", 64},
    {"menuhidedelay", "MenuHideDelay", 65},
    {"blinkrate", "BlinkRate", 9},
    {"scrolldelay", "ScrollDelay", 10},
    {"scrollspeed", "ScrollSpeed", 11},
    {"warningfreq", "WarningFreq", 13},
    {"warningduration", "WarningDuration", 16},
    {"notefreq", "NoteFreq", 14},
    {"noteduration", "NoteDuration", 17},
    {"errorfreq", "ErrorFreq", 15},
    {"errorduration", "ErrorDuration", 18},
};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

namespace {

// In the child: puts path (or nothing, for CLOSED) on fd.
void Redirect(int fd, const char *path, int captured)
{
    if (!path) {
        dup2(captured, fd);
    } else if (std::strcmp(path, CLOSED) == 0) {
        close(fd);
    } else {
        int opened = open(path, O_WRONLY);
        if (opened < 0)
            _exit(126);
        dup2(opened, fd);
        close(opened);
    }
}

// In the child, from root: gives up for good the capabilities that let root
// pass over file permissions, or act as another user.  A program that root
// then runs gets its capabilities from the bounding and inheritable sets,
// so both lose them.
bool DropCapabilities(Permissions permissions)
{
    static const std::vector<int> OVERRIDES = {
        CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    static const std::vector<int> OTHER_USERS = {CAP_SETUID, CAP_SETGID};
    const std::vector<int> &overrides =
        permissions == ENFORCED ? OVERRIDES : OTHER_USERS;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};

    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (int cap : overrides) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return false;
        sets[cap / 32].inheritable &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, sets) == 0;
}

} // namespace

std::string MakeTempFolder(const char *prefix)
{
    std::string name =
        (std::filesystem::temp_directory_path() / prefix).string() + ".XXXXXX";
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "cannot make " << name << ": " << std::strerror(errno);
        return "";
    }
    return name;
}

namespace {

// RunProgram, and from root with a user other than NO_USER as that user,
// of the group of the same number.
constexpr uid_t NO_USER = uid_t(-1);

RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const char *stdoutPath, const char *stderrPath,
              Permissions permissions, uid_t user)
{
    std::string streams = MakeTempFolder("kalveron-run");
    std::string outName = streams + "/out", errName = streams + "/err";
    int outFd = open(outName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    int errFd = open(errName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    RunResult run;

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        bool shared = stdoutPath && stderrPath &&
                      std::strcmp(stdoutPath, stderrPath) == 0 &&
                      std::strcmp(stdoutPath, CLOSED) != 0;
        Redirect(1, stdoutPath, outFd);
        if (shared)
            dup2(1, 2); // one open file, as a shell's 2>&1 makes
        else
            Redirect(2, stderrPath, errFd);
        if (permissions != AS_CALLER && geteuid() == 0 &&
            !DropCapabilities(permissions))
            _exit(125);
        if (user != NO_USER && (setgroups(0, nullptr) != 0 ||
                                setgid(gid_t(user)) != 0 || setuid(user) != 0))
            _exit(125);
        alarm(RUN_SECONDS); // a program that hangs fails its test
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            ;
        if (WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    } else {
        ADD_FAILURE() << "cannot start " << program << ": "
                      << std::strerror(errno);
    }
    close(outFd);
    close(errFd);
    run.out = ReadFile(outName);
    run.err = ReadFile(errName);
    std::error_code ignored;
    std::filesystem::remove_all(streams, ignored);
    return run;
}

} // namespace

RunResult RunProgram(const std::string &program,
                     const std::vector<std::string> &args,
                     const char *stdoutPath, const char *stderrPath,
                     Permissions permissions)
{
    return Run(program, args, stdoutPath, stderrPath, permissions, NO_USER);
}

std::string SaidBy(const std::string &program, const RunResult &tool)
{
    const std::string prefix = "kalveron-desktop: ";
    EXPECT_EQ(tool.err.rfind(prefix, 0), 0u) << tool.err;
    return program + ": " + tool.err.substr(prefix.size());
}

RunResult RunProgramAs(uid_t user, const std::string &program,
                       const std::vector<std::string> &args)
{
    return Run(program, args, nullptr, nullptr, AS_CALLER, user);
}

void DesktopTest::SetUp()
{
    folder_ = MakeTempFolder("kalveron-test");
    ASSERT_FALSE(folder_.empty());
    setenv("KALVERON_DESKTOP", StatePath().c_str(), 1);
    setenv("KALVERON_TRACE", (folder_ + "/trace").c_str(), 1);
}

void DesktopTest::TearDown()
{
    unsetenv("KALVERON_DESKTOP");
    unsetenv("KALVERON_TRACE");
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 ignored);
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> DesktopTest::Trace() const
{
    return Lines(ReadFile(folder_ + "/trace"));
}

void DesktopTest::ClearTrace() const { unlink((folder_ + "/trace").c_str()); }

desktop::State DesktopTest::Load() const
{
    desktop::State state{};
    desktop::Error error;
    EXPECT_TRUE(desktop::LoadState(&state, &error)) << error.message;
    return state;
}

void DesktopTest::Save(const desktop::State &state) const
{
    char text[desktop::MAX_TEXT];
    WriteFile(StatePath(), std::string(text, desktop::FormatState(state, text)));
}

RunResult DesktopTest::Kalveron(const std::vector<std::string> &args) const
{
    return RunProgram(KALVERON_PROGRAM, args);
}

RunResult DesktopTest::Kalvsave(const std::vector<std::string> &args) const
{
    return RunProgram(KALVSAVE_PROGRAM, args);
}

RunResult DesktopTest::Tool(const std::vector<std::string> &args) const
{
    return RunProgram(KALVERON_DESKTOP_PROGRAM, args);
}

} // namespace test
