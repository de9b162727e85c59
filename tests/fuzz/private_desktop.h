// Every fuzzer that reaches the platform runs against a simulated desktop
// of its own, in a fresh folder under the temporary folder, untraced; the
// folder goes when the fuzzer ends.
#ifndef KALVERON_FUZZ_PRIVATE_DESKTOP_H
#define KALVERON_FUZZ_PRIVATE_DESKTOP_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

inline void UsePrivateDesktop(const char *prefix)
{
    static std::string folder;
    folder =
        (std::filesystem::temp_directory_path() / prefix).string() + ".XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    setenv("KALVERON_DESKTOP", (folder + "/desktop").c_str(), 1);
    unsetenv("KALVERON_TRACE");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

#endif
