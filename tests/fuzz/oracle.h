// What the command must print, worked out independently of its own code:
// the fuzzers compare every run with it.
#ifndef KALVERON_FUZZ_ORACLE_H
#define KALVERON_FUZZ_ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// The value word's numeric prefix modulo 2^32, worked in 64 bits.
inline int64_t Value(const std::string &word)
{
    std::size_t i = 0;
    while (i < word.size() && (word[i] == ' ' || word[i] == '\t' ||
                               word[i] == '\n' || word[i] == '\v' ||
                               word[i] == '\f' || word[i] == '\r'))
        i++;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    const uint64_t modulus = uint64_t(1) << 32;
    uint64_t value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; i++)
        value = (value * 10 + uint64_t(word[i] - '0')) % modulus;
    if (negative)
        value = (modulus - value) % modulus;
    return value >= modulus / 2 ? int64_t(value) - int64_t(modulus)
                                : int64_t(value);
}

inline std::string Lower(std::string word)
{
    for (char &c : word)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return word;
}

const char BANNER[] = "KALVERON for OS/2  v.1.01\n\n";
const char USAGE[] = "Improper command syntax:\n"
                     "Proper Entry: KALVERON keyword value\n"
                     "Use  KALVERON HELP  for help on valid keywords and "
                     "values.\n";
const char HELP[] = "CURRENTLY SUPPORTED OPTIONS\n\n"
                    "MenuShowDelay    ms.\nMenuHideDelay    ms.\n"
                    "BlinkRate        ms.\nScrollDelay      ms.\n"
                    "ScrollSpeed      ms.\nWarningFreq      Hz.\n"
                    "WarningDuration  ms.\nNoteFreq         Hz.\n"
                    "NoteDuration     ms.\nErrorFreq        Hz.\n"
                    "ErrorDuration    ms.\nNumlock          1=on, 0=off\n";

inline bool IsKeyword(const std::string &folded)
{
    static const char *const KEYWORDS[] = {
        "menushowdelay", "menuhidedelay", "blinkrate",   "scrolldelay",
        "scrollspeed",   "warningfreq",   "warningduration", "notefreq",
        "noteduration",  "errorfreq",     "errorduration",   "numlock"};
    for (const char *k : KEYWORDS)
        if (folded == k)
            return true;
    return false;
}

struct Outcome {
    std::string out, err;
    int status;
};

// The outcome on a desktop that refuses nothing.
inline Outcome Expected(const std::vector<std::string> &words)
{
    std::size_t count = words.size();
    if (count == 1)
        return {BANNER, USAGE, 1};
    if (count == 3) {
        std::string keyword = Lower(words[1]);
        if (IsKeyword(keyword))
            return {BANNER, "", 0};
        return {BANNER,
                "Error setting " + keyword + " " +
                    std::to_string(Value(words[2])) + "\n",
                1};
    }
    if (count >= 2 && Lower(words[1]) == "help")
        return {HELP, BANNER, 1};
    return {"", std::string(BANNER) + USAGE, 1};
}

} // namespace oracle

#endif
