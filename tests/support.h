// Test support: a private simulated desktop per test, the trace of the
// platform calls it answered, and running the built programs.
#ifndef KALVERON_TESTS_SUPPORT_H
#define KALVERON_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

#include "../desktop/state.h"

namespace test {

// The eleven system-value settings in the order of the help listing, as
// users spell them and as the platform numbers them; table order is not
// index order.  The tests' own copy, kept apart from the program's table.
struct SystemValueSetting {
    const char *keyword;
    const char *name;
    int32_t index;
};
extern const SystemValueSetting SYSTEM_VALUE_SETTINGS[11];
constexpr unsigned SYSTEM_VALUE_SETTING_COUNT =
    sizeof SYSTEM_VALUE_SETTINGS / sizeof SYSTEM_VALUE_SETTINGS[0];

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);
std::vector<std::string> Lines(const std::string &text);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the program did not exit
};

// A stream path that leaves the stream closed.
constexpr const char *CLOSED = "<closed>";

// Whether a run may pass over file permissions as root does, and whether it
// may act as another user.
enum Permissions { AS_CALLER, ENFORCED, NO_OTHER_USER };

// A run that has not ended by then is killed, and reported as not exited.
constexpr unsigned RUN_SECONDS = 30;

// Runs program with args, with the environment of this process.  stdoutPath
// and stderrPath, when given, replace the captured streams (a file such as
// /dev/full, or CLOSED); one path for both makes them share one open file, as
// a shell's 2>&1 does.  ENFORCED runs it, from root, still as root but
// without the capabilities that override file permissions, so that a folder's
// mode applies to it wherever the programs themselves are; NO_OTHER_USER
// without those that let it take another user's identity (CAP_SETUID and
// CAP_SETGID), as in a container or a service kept to fewer rights.
RunResult RunProgram(const std::string &program,
                     const std::vector<std::string> &args,
                     const char *stdoutPath = nullptr,
                     const char *stderrPath = nullptr,
                     Permissions permissions = AS_CALLER);

// What kalveron-desktop said of the state file, tool's standard error, as
// program says it before its own lines when the desktop cannot be used:
// the same reason under the program's own name.
std::string SaidBy(const std::string &program, const RunResult &tool);

// The same from root, run as user, of the group of the same number.
RunResult RunProgramAs(uid_t user, const std::string &program,
                       const std::vector<std::string> &args);

// A fresh private folder under the temporary folder ($TMPDIR, else /tmp).
std::string MakeTempFolder(const char *prefix);

// A fresh, empty folder for one test's simulated desktop, named to the
// desktop and to the trace through the environment.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string StatePath() const { return folder_ + "/desktop"; }
    std::string Folder() const { return folder_; }
    // The trace lines written so far, and a fresh start.
    std::vector<std::string> Trace() const;
    void ClearTrace() const;
    desktop::State Load() const;
    void Save(const desktop::State &state) const;
    RunResult Kalveron(const std::vector<std::string> &args) const;
    RunResult Kalvsave(const std::vector<std::string> &args = {}) const;
    RunResult Tool(const std::vector<std::string> &args) const;

private:
    std::string folder_;
};

} // namespace test

#endif
