// Drives the command with arbitrary argument vectors against a private
// simulated desktop, and checks every byte it prints and its exit status.
//
// Input: the first byte's value modulo 6 is the number of words (0 to 5);
// the rest, split at NUL bytes, gives the words in order (missing ones
// empty, surplus bytes ignored).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../frontend/command.h"
#include "oracle.h"
#include "private_desktop.h"

namespace {

std::string Captured(FILE *stream, char *&buffer, std::size_t &size)
{
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

[[noreturn]] void Mismatch(const char *what, const std::string &actual,
                           const std::string &expected)
{
    std::fprintf(stderr, "%s differs:\n--- got\n%s\n--- expected\n%s\n", what,
                 actual.c_str(), expected.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UsePrivateDesktop("kalveron-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t count = data[0] % 6;
    std::vector<std::string> words(count);
    const char *p = reinterpret_cast<const char *>(data + 1);
    const char *end = reinterpret_cast<const char *>(data + size);
    for (std::size_t i = 0; i < count && p < end; i++) {
        const char *nul = static_cast<const char *>(std::memchr(p, 0, end - p));
        const char *wordEnd = nul ? nul : end;
        words[i].assign(p, wordEnd);
        p = wordEnd + 1;
    }

    // The command folds its first word in place: give it copies.
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    for (const std::string &w : words) {
        storage.emplace_back(w.begin(), w.end());
        storage.back().push_back('\0');
    }
    for (std::vector<char> &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    char *outBuffer = nullptr, *errBuffer = nullptr;
    std::size_t outSize = 0, errSize = 0;
    FILE *out = open_memstream(&outBuffer, &outSize);
    FILE *err = open_memstream(&errBuffer, &errSize);
    int status = RunCommand(int(count), argv.data(), out, err);
    std::string printedOut = Captured(out, outBuffer, outSize);
    std::string printedErr = Captured(err, errBuffer, errSize);

    oracle::Outcome expected = oracle::Expected(words);
    if (printedOut != expected.out)
        Mismatch("standard output", printedOut, expected.out);
    if (printedErr != expected.err)
        Mismatch("standard error", printedErr, expected.err);
    if (status != expected.status)
        Mismatch("exit status", std::to_string(status),
                 std::to_string(expected.status));
    return 0;
}
