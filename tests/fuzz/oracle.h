// What the command must print, worked out independently of its own code:
// the fuzzers compare every run with it.
#ifndef KALVERON_FUZZ_ORACLE_H
#define KALVERON_FUZZ_ORACLE_H

#include <algorithm>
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

// The word as a REXX number, read as a decimal text: the digits with the
// point moved by the exponent, the zeros after it dropped, then compared
// as text with the bounds.  True, with *value, for a whole number from
// -2^31 to 2^31-1.
inline bool WholeNumber(const std::string &word, int64_t *value)
{
    std::size_t i = 0, n = word.size();
    auto blanks = [&] {
        while (i < n && word[i] == ' ')
            i++;
    };
    auto digits = [&] {
        std::string run;
        while (i < n && word[i] >= '0' && word[i] <= '9')
            run += word[i++];
        return run;
    };
    blanks();
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) {
        negative = word[i++] == '-';
        blanks();
    }
    std::string whole = digits(), fraction;
    if (i < n && word[i] == '.') {
        i++;
        fraction = digits();
    }
    if (whole.empty() && fraction.empty())
        return false;
    std::string exponent = "0";
    bool exponentNegative = false;
    if (i < n && (word[i] == 'e' || word[i] == 'E')) {
        i++;
        if (i < n && (word[i] == '+' || word[i] == '-'))
            exponentNegative = word[i++] == '-';
        exponent = digits();
        if (exponent.empty())
            return false;
    }
    blanks();
    if (i != n)
        return false;

    std::string all = whole + fraction;
    if (all.find_first_not_of('0') == std::string::npos) {
        *value = 0;
        return true;
    }
    // A nonzero value moved by an exponent of more than 12 digits is far
    // beyond 2^31 or below 1: no fuzz input has 10^12 digits to make up.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'),
                               exponent.size() - 1));
    if (exponent.size() > 12)
        return false;
    int64_t shift = std::stoll(exponent) * (exponentNegative ? -1 : 1) -
                    int64_t(fraction.size());
    if (shift >= 0) {
        if (shift > 12)
            return false;
        all += std::string(std::size_t(shift), '0');
    } else {
        std::size_t cut = std::size_t(-shift);
        if (cut > all.size())
            return false;
        if (all.find_first_not_of('0', all.size() - cut) != std::string::npos)
            return false;
        all.erase(all.size() - cut);
    }
    all.erase(0, all.find_first_not_of('0'));
    const std::string bound = negative ? "2147483648" : "2147483647";
    if (all.size() > bound.size() ||
        (all.size() == bound.size() && all > bound))
        return false;
    *value = (negative ? -1 : 1) * std::stoll(all); // a nonzero digit is left
    return true;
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
