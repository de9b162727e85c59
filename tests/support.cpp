#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../desktop/store.h"

extern char **environ;

namespace test {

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

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
               const char *stdoutPath, const char *stderrPath)
{
    char outName[] = "/tmp/kalveron-out.XXXXXX";
    char errName[] = "/tmp/kalveron-err.XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    RunResult run;

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath)
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (stderrPath && stdoutPath && std::strcmp(stderrPath, stdoutPath) == 0)
        posix_spawn_file_actions_adddup2(&actions, 1, 2); // one open file
    else if (stderrPath)
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);

    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                              argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            ;
        if (WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    } else {
        ADD_FAILURE() << "cannot start " << program << ": "
                      << std::strerror(spawned);
    }
    close(outFd);
    close(errFd);
    run.out = ReadFile(outName);
    run.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

void DesktopTest::SetUp()
{
    char name[] = "/tmp/kalveron-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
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

RunResult DesktopTest::Tool(const std::vector<std::string> &args) const
{
    return RunProgram(KALVERON_DESKTOP_PROGRAM, args);
}

} // namespace test
