// Running a REXX file under Regina with the package from the build, for
// the tests that call KvSet and KvQuery from a real interpreter.
#ifndef KALVERON_TESTS_REGINA_H
#define KALVERON_TESTS_REGINA_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Regina, where the build found it.
#ifndef KALVERON_REGINA
#define KALVERON_REGINA ""
#endif

namespace test {

inline bool HaveRegina()
{
    return *KALVERON_REGINA != '\0';
}

// The command, for RunProgram("/usr/bin/env", ...), that runs script.
inline std::vector<std::string> UnderRegina(const std::string &script)
{
    std::vector<std::string> command = {
        "LD_LIBRARY_PATH=" +
        std::filesystem::path(KALVRX_LIBRARY).parent_path().string()};
    // A sanitized package needs its runtime loaded first.
    if (const char *preload = std::getenv("KALVERON_REGINA_PRELOAD")) {
        command.push_back(std::string("LD_PRELOAD=") + preload);
        command.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    command.push_back(KALVERON_REGINA);
    command.push_back(script);
    return command;
}

} // namespace test

#endif
