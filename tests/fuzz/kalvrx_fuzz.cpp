// Calls KALVRX's functions with arbitrary argument vectors, as an
// interpreter would, against a private simulated desktop, and checks every
// return code and result against what the package must answer.
//
// Input: the first byte picks the function (value modulo 5) and the number
// of arguments (value / 5 modulo 4, 0 to 3); the second gives the result
// buffer's size (255: none).  Then each argument: a length byte (255: the
// argument is omitted), then that many bytes, cut short where the input
// ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../rexx/kalvrx.h"
#include "oracle.h"
#include "private_desktop.h"

namespace {

struct Function {
    const char *name;
    RexxFunctionHandler *entry;
    ULONG arguments;
};
const Function FUNCTIONS[] = {
    {"KvLoadFuncs", KvLoadFuncs, 0},
    {"KvDropFuncs", KvDropFuncs, 0},
    {"KvSet", KvSet, 2},
    {"KvQuery", KvQuery, 1},
    {"KvSettings", KvSettings, 0},
};

const char NAMES[] =
    "MenuShowDelay MenuHideDelay BlinkRate ScrollDelay ScrollSpeed "
    "WarningFreq WarningDuration NoteFreq NoteDuration ErrorFreq "
    "ErrorDuration Numlock";

[[noreturn]] void Wrong(const Function &f, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", f.name, what.c_str());
    std::abort();
}

// A keyword names a setting when it has no NUL and folds to a keyword.
bool NamesSetting(const std::string &word)
{
    return word.find('\0') == std::string::npos &&
           oracle::IsKeyword(oracle::Lower(word));
}

// Signed decimal of a 32-bit value: "0", or an optional "-" and digits
// without a leading zero, within range.
bool IsValue(const std::string &text)
{
    std::size_t start = !text.empty() && text[0] == '-';
    if (text.size() == start || text.size() - start > 10 ||
        (text[start] == '0' && text.size() != 1))
        return false;
    for (std::size_t i = start; i < text.size(); i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    long long value = std::stoll(text);
    return value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UsePrivateDesktop("kalvrx-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Function &f = FUNCTIONS[data[0] % 5];
    ULONG argc = data[0] / 5 % 4;
    unsigned room = data[1];
    std::size_t at = 2;

    // Each argument in a block of exactly its length.
    std::vector<std::vector<char>> blocks(argc);
    std::vector<RXSTRING> argv(argc);
    bool omitted = false;
    for (ULONG i = 0; i < argc; i++) {
        unsigned length = at < size ? data[at++] : 0;
        if (length == 255) {
            MAKERXSTRING(argv[i], nullptr, 0);
            omitted = true;
            continue;
        }
        length = unsigned(std::min<std::size_t>(length, size - at));
        blocks[i].assign(data + at, data + at + length);
        at += length;
        MAKERXSTRING(argv[i], blocks[i].empty() ? nullptr : blocks[i].data(),
                     length);
        if (length == 0) { // an empty string that is there
            static char nothing;
            argv[i].strptr = &nothing;
        }
    }

    std::vector<char> buffer(room == 255 ? 0 : room);
    RXSTRING result;
    MAKERXSTRING(result, room == 255 ? nullptr : buffer.data(),
                 room == 255 ? 0 : room);
    char name[] = "KVFUZZ";
    char queue[] = "SESSION";
    ULONG code = f.entry(name, argc, argv.empty() ? nullptr : argv.data(),
                         queue, &result);

    // KvSet's value must be a REXX whole number, as the oracle reads it.
    bool complete = argc == f.arguments && !omitted;
    std::string value = complete && f.entry == KvSet
                            ? std::string(blocks[1].begin(), blocks[1].end())
                            : std::string();
    int64_t number;
    bool valid = complete &&
                 (f.entry != KvSet || oracle::WholeNumber(value, &number));
    if (code != 0 && code != 40)
        Wrong(f, "returned " + std::to_string(code));
    if ((code == 0) != valid)
        Wrong(f, "returned " + std::to_string(code) + " for " +
                     std::to_string(argc) + " arguments" +
                     (omitted ? ", one omitted" : "") +
                     (complete && f.entry == KvSet
                          ? ", value \"" + value + "\""
                          : ""));
    if (code != 0)
        return 0;
    std::string text(result.strptr, result.strlength);
    if (result.strptr != (room == 255 ? nullptr : buffer.data()))
        RexxFreeMemory(result.strptr);

    std::string keyword = argc > 0
                              ? std::string(blocks[0].begin(), blocks[0].end())
                              : std::string();
    if (f.entry == KvSet && text != (NamesSetting(keyword) ? "1" : "0"))
        Wrong(f, "answered \"" + text + "\"");
    if (f.entry == KvQuery &&
        (NamesSetting(keyword) ? !IsValue(text) : text != ""))
        Wrong(f, "answered \"" + text + "\"");
    if (f.entry == KvSettings && text != NAMES)
        Wrong(f, "answered \"" + text + "\"");
    if ((f.entry == KvLoadFuncs || f.entry == KvDropFuncs) && text != "")
        Wrong(f, "answered \"" + text + "\"");
    return 0;
}
