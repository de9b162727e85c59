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
constexpr uid_t NO_USER = uid_t(-1);

// Runs program with args, with the environment of this process.  stdoutPath
// and stderrPath, when given, replace the captured streams (a file such as
// /dev/full, or CLOSED); one path for both makes them share one open file, as
// a shell's 2>&1 does.  asUser runs it as that user and group (from root).
RunResult RunProgram(const std::string &program,
                     const std::vector<std::string> &args,
                     const char *stdoutPath = nullptr,
                     const char *stderrPath = nullptr,
                     uid_t asUser = NO_USER);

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
    RunResult Tool(const std::vector<std::string> &args) const;

private:
    std::string folder_;
};

} // namespace test

#endif
