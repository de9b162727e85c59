// KALVRX's entry points called as an interpreter calls them, with REXX
// strings made by hand: each in a block of exactly its own length, so that
// a read past it is caught under AddressSanitizer, with NULs, empty or
// longer than any keyword, and with result buffers too small for the result.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../rexx/kalvrx.h"
#include "support.h"

namespace {

constexpr ULONG INCORRECT_CALL = 40;
const std::string NAMES =
    "MenuShowDelay MenuHideDelay BlinkRate ScrollDelay ScrollSpeed "
    "WarningFreq WarningDuration NoteFreq NoteDuration ErrorFreq "
    "ErrorDuration Numlock";

// The arguments of one call, each in a block of exactly its length.
class Arguments {
public:
    Arguments &Add(const std::string &bytes)
    {
        return AddOver(bytes, bytes.size());
    }
    // A string of length bytes over the first length of bytes: what follows
    // is not its own.
    Arguments &AddOver(const std::string &bytes, std::size_t length)
    {
        blocks_.emplace_back(new char[bytes.size()]);
        std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
        copies_.push_back(bytes);
        RXSTRING s;
        MAKERXSTRING(s, blocks_.back().get(), length);
        strings_.push_back(s);
        return *this;
    }
    Arguments &Omitted()
    {
        RXSTRING s;
        MAKERXSTRING(s, nullptr, 0);
        strings_.push_back(s);
        copies_.emplace_back();
        blocks_.emplace_back();
        return *this;
    }
    ULONG Count() const { return ULONG(strings_.size()); }
    PRXSTRING Strings() { return strings_.empty() ? nullptr : strings_.data(); }
    // Whether every argument still holds the bytes it was given.
    bool Unchanged() const
    {
        for (std::size_t i = 0; i < copies_.size(); i++)
            if (blocks_[i] && std::memcmp(blocks_[i].get(), copies_[i].data(),
                                          copies_[i].size()) != 0)
                return false;
        return true;
    }

private:
    std::vector<std::shared_ptr<char[]>> blocks_; // shared by copies
    std::vector<std::string> copies_;
    std::vector<RXSTRING> strings_;
};

struct Outcome {
    ULONG code;
    std::string result;
    bool allocated; // the result did not go into the buffer given
};

constexpr std::size_t GUARD = 16;

// Calls function as the interpreter does, with a result buffer of room
// bytes (none when room is -1), and checks that nothing is written past it.
Outcome Call(RexxFunctionHandler *function, Arguments args, long room = 256)
{
    std::vector<char> buffer(room < 0 ? 0 : std::size_t(room) + GUARD, '#');
    RXSTRING result;
    MAKERXSTRING(result, room < 0 ? nullptr : buffer.data(),
                 room < 0 ? 0 : room);
    char name[] = "KVTEST";
    char queue[] = "SESSION";

    Outcome outcome;
    outcome.code = function(name, args.Count(), args.Strings(), queue, &result);
    outcome.allocated = result.strptr != (room < 0 ? nullptr : buffer.data());
    if (result.strptr)
        outcome.result.assign(result.strptr, result.strlength);
    if (outcome.allocated && result.strptr)
        RexxFreeMemory(result.strptr);
    for (std::size_t i = room < 0 ? 0 : std::size_t(room); i < buffer.size();
         i++)
        EXPECT_EQ(buffer[i], '#') << "written past the result buffer at " << i;
    EXPECT_TRUE(args.Unchanged()) << "an argument was written into";
    return outcome;
}

class KalvrxTest : public test::DesktopTest {};

TEST_F(KalvrxTest, SetAndQueryReadEachStringOverItsLengthOnly)
{
    const struct {
        std::string keyword;
        std::size_t keywordLength;
        std::string value;
        std::size_t valueLength;
        const char *set;   // KvSet's result
        const char *query; // KvQuery's afterwards
    } cases[] = {
        {"BlinkRate", 9, "400", 3, "1", "400"},
        {"BLINKRATES", 9, "4007", 3, "1", "400"}, // bytes past the lengths
        {"blinkrate", 9, "-12.5", 3, "1", "-12"},
        {"NumLock", 7, "2", 1, "1", "1"},
        {"numlock", 7, "0E5", 1, "1", "0"},
        {"blink", 5, "5", 1, "0", ""},
        {"blinkrate", 5, "5", 1, "0", ""}, // a prefix
        {std::string("blink\0rate", 10), 10, "5", 1, "0", ""},
        {std::string("blinkrate\0", 10), 10, "5", 1, "0", ""},
        {"", 0, "5", 1, "0", ""},
        {"warningduration1", 16, "5", 1, "0", ""}, // longer than any keyword
    };
    for (const auto &c : cases) {
        std::string what = "\"" + c.keyword.substr(0, c.keywordLength) + "\"";
        Outcome set = Call(KvSet, Arguments()
                                      .AddOver(c.keyword, c.keywordLength)
                                      .AddOver(c.value, c.valueLength));
        EXPECT_EQ(set.code, 0u) << what;
        EXPECT_EQ(set.result, c.set) << what;
        Outcome query =
            Call(KvQuery, Arguments().AddOver(c.keyword, c.keywordLength));
        EXPECT_EQ(query.code, 0u) << what;
        EXPECT_EQ(query.result, c.query) << what;
    }
}

// Each call is the platform calls of the command or of KALVSAVE for that
// setting, and nothing else: NumLock is read without the keyboard device.
TEST_F(KalvrxTest, EachCallMakesTheCallsOfItsSettingAlone)
{
    const struct {
        RexxFunctionHandler *function;
        Arguments args;
        std::vector<std::string> trace;
    } cases[] = {
        {KvSet,
         Arguments().Add("WarningDuration").Add("60"),
         {"WinSetSysValue(1, 16, 60) = 1"}},
        {KvQuery,
         Arguments().Add("NoteFreq"),
         {"WinQuerySysValue(1, 14) = 2000"}},
        {KvQuery,
         Arguments().Add("NUMLOCK"),
         {"WinSetKeyboardStateTable(1, out[256], 0) = 1"}},
        {KvSettings, Arguments(), {}},
        {KvSet, Arguments().Add("nothing").Add("1"), {}},
    };
    for (const auto &c : cases) {
        ClearTrace();
        EXPECT_EQ(Call(c.function, c.args).code, 0u);
        EXPECT_EQ(Trace(), c.trace);
    }
}

// A length far beyond the block is never followed: a keyword that long
// names nothing, and is not looked at.
TEST_F(KalvrxTest, AVeryLongKeywordIsNotRead)
{
    Arguments set = Arguments().AddOver("blinkrate", 0x7FFFFFFF).Add("5");
    EXPECT_EQ(Call(KvSet, set).result, "0");
    EXPECT_EQ(Call(KvQuery, Arguments().AddOver("numlock", 0x7FFFFFFF)).result,
              "");
    EXPECT_TRUE(Trace().empty());
}

// A value is a REXX whole number: applied exactly, in any form REXX
// writes, or an incorrect call that asks the platform nothing.
TEST_F(KalvrxTest, AValueIsAppliedOnlyAsARexxWholeNumber)
{
    const struct {
        const char *keyword;
        std::string value;
        const char *query; // KvQuery's afterwards; null: error 40
    } cases[] = {
        {"BlinkRate", "1E3", "1000"},
        {"BlinkRate", " - 7 ", "-7"},
        {"BlinkRate", "2.5E2", "250"},
        {"BlinkRate", "1.23456000E+9", "1234560000"},
        {"BlinkRate", "-2147483648", "-2147483648"},
        {"BlinkRate", "12.7", nullptr},
        {"BlinkRate", "1E10", nullptr},
        {"BlinkRate", "4294967297", nullptr},
        {"BlinkRate", "2147483648", nullptr},
        {"BlinkRate", "blinkrat", nullptr},
        {"BlinkRate", "12abc", nullptr},
        {"BlinkRate", "", nullptr},
        {"BlinkRate", std::string("12\0", 3), nullptr},
        {"Numlock", "1.0", "1"},
        {"Numlock", "-1E0", "1"},
        {"Numlock", "0.000", "0"},
        {"Numlock", "", nullptr},
        {"Numlock", "on", nullptr},
        // an unknown keyword with a bad value is still an incorrect call
        {"nothing", "x", nullptr},
    };
    ASSERT_EQ(Call(KvSet, Arguments().Add("BlinkRate").Add("99")).result, "1");
    ASSERT_EQ(Call(KvSet, Arguments().Add("Numlock").Add("1")).result, "1");
    for (const auto &c : cases) {
        std::string what = std::string(c.keyword) + ", \"" + c.value + "\"";
        std::string before = Call(KvQuery, Arguments().Add(c.keyword)).result;
        ClearTrace();
        Outcome set = Call(KvSet, Arguments().Add(c.keyword).Add(c.value));
        if (c.query == nullptr) {
            EXPECT_EQ(set.code, INCORRECT_CALL) << what;
            EXPECT_EQ(set.result, std::string(256, '#')) << what;
            EXPECT_TRUE(Trace().empty()) << what;
            EXPECT_EQ(Call(KvQuery, Arguments().Add(c.keyword)).result, before)
                << what;
            continue;
        }
        EXPECT_EQ(set.code, 0u) << what;
        EXPECT_EQ(set.result, "1") << what;
        EXPECT_EQ(Call(KvQuery, Arguments().Add(c.keyword)).result, c.query)
            << what;
    }
}

// A value is read exactly over its whole length, however long.
TEST_F(KalvrxTest, AVeryLongValueIsReadWhole)
{
    const std::size_t length = 16u << 20;
    const struct {
        std::string value;
        const char *query; // null: error 40
    } cases[] = {
        {std::string(length, '0') + "7", "7"},
        {"-7" + std::string(length, '0') + "E-" + std::to_string(length),
         "-7"},
        {"7." + std::string(length, '0') + "1", nullptr},
        {std::string(length, '7'), nullptr},
    };
    for (const auto &c : cases) {
        Outcome set = Call(KvSet, Arguments().Add("BlinkRate").Add(c.value));
        if (c.query == nullptr) {
            EXPECT_EQ(set.code, INCORRECT_CALL);
            continue;
        }
        EXPECT_EQ(set.result, "1");
        EXPECT_EQ(Call(KvQuery, Arguments().Add("blinkrate")).result, c.query);
    }
}

// A result goes into the buffer given when it fits, else into memory from
// the interpreter's allocator, the same text either way.
TEST_F(KalvrxTest, AResultThatDoesNotFitGoesIntoAllocatedMemory)
{
    ASSERT_EQ(
        Call(KvSet, Arguments().Add("BlinkRate").Add("-2147483648")).result,
        "1");
    const long namesLength = long(NAMES.size());
    const struct {
        RexxFunctionHandler *function;
        bool query;
        long room;
        std::string result;
        bool allocated;
    } cases[] = {
        {KvSettings, false, 256, NAMES, false},
        {KvSettings, false, namesLength, NAMES, false},
        {KvSettings, false, namesLength - 1, NAMES, true},
        {KvSettings, false, 0, NAMES, true},
        {KvSettings, false, -1, NAMES, true},
        {KvQuery, true, 11, "-2147483648", false},
        {KvQuery, true, 10, "-2147483648", true},
        {KvQuery, true, -1, "-2147483648", true},
    };
    for (const auto &c : cases) {
        Arguments args;
        if (c.query)
            args.Add("BlinkRate");
        Outcome outcome = Call(c.function, args, c.room);
        EXPECT_EQ(outcome.code, 0u) << c.room;
        EXPECT_EQ(outcome.result, c.result) << c.room;
        EXPECT_EQ(outcome.allocated, c.allocated) << c.room;
    }
    Outcome set = Call(KvSet, Arguments().Add("BlinkRate").Add("1"), 0);
    EXPECT_EQ(set.result, "1");
    EXPECT_TRUE(set.allocated);
    Outcome empty = Call(KvQuery, Arguments().Add("nothing"), 0);
    EXPECT_EQ(empty.code, 0u);
    EXPECT_EQ(empty.result, "");
}

// A wrong count or an omitted argument is error 40, and asks the platform
// nothing: the trace stays empty and the result untouched.
TEST_F(KalvrxTest, WrongCallsAreErrorFortyAndDoNothing)
{
    const struct {
        const char *what;
        RexxFunctionHandler *function;
        Arguments args;
    } cases[] = {
        {"KvSet()", KvSet, Arguments()},
        {"KvSet(k)", KvSet, Arguments().Add("blinkrate")},
        {"KvSet(, v)", KvSet, Arguments().Omitted().Add("5")},
        {"KvSet(k, )", KvSet, Arguments().Add("blinkrate").Omitted()},
        {"KvSet(k, v, v)", KvSet,
         Arguments().Add("blinkrate").Add("5").Add("6")},
        {"KvQuery()", KvQuery, Arguments()},
        {"KvQuery( )", KvQuery, Arguments().Omitted()},
        {"KvQuery(k, k)", KvQuery, Arguments().Add("numlock").Add("numlock")},
        {"KvSettings(x)", KvSettings, Arguments().Add("x")},
        {"KvSettings( )", KvSettings, Arguments().Omitted()},
        {"KvLoadFuncs(x)", KvLoadFuncs, Arguments().Add("")},
        {"KvDropFuncs(x)", KvDropFuncs, Arguments().Omitted()},
    };
    for (const auto &c : cases) {
        Outcome outcome = Call(c.function, c.args);
        EXPECT_EQ(outcome.code, INCORRECT_CALL) << c.what;
        EXPECT_FALSE(outcome.allocated) << c.what;
        EXPECT_EQ(outcome.result, std::string(256, '#')) << c.what;
    }
    EXPECT_TRUE(Trace().empty());
    EXPECT_NE(access(StatePath().c_str(), F_OK), 0)
        << "the desktop was written";
}

// A FIFO at the state path is no desktop: a call fails at once, as on a
// state file that cannot be read.
TEST_F(KalvrxTest, AStatePathThatIsNoRegularFileFailsAtOnce)
{
    ASSERT_EQ(mkfifo(StatePath().c_str(), 0600), 0);
    EXPECT_EQ(Call(KvSet, Arguments().Add("BlinkRate").Add("5")).result, "0");
    EXPECT_EQ(Call(KvSet, Arguments().Add("Numlock").Add("1")).result, "0");
    EXPECT_EQ(Call(KvQuery, Arguments().Add("Numlock")).result, "");
}

// A state file that its owner made read-only is not replaced: KvSet fails
// and the file keeps every byte.  (Root may write any file, so root's calls
// would succeed; the programs' own test covers root without that power.)
TEST_F(KalvrxTest, AStateFileThatMayNotBeWrittenStaysAsItWas)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file";
    ASSERT_EQ(Call(KvSet, Arguments().Add("BlinkRate").Add("333")).result, "1");
    ASSERT_EQ(chmod(StatePath().c_str(), 0444), 0);
    const std::string before = test::ReadFile(StatePath());
    EXPECT_EQ(Call(KvSet, Arguments().Add("BlinkRate").Add("5")).result, "0");
    EXPECT_EQ(Call(KvSet, Arguments().Add("Numlock").Add("1")).result, "0");
    EXPECT_EQ(test::ReadFile(StatePath()), before);
    EXPECT_EQ(Call(KvQuery, Arguments().Add("BlinkRate")).result, "333");
}

TEST_F(KalvrxTest, LoadingRegistersEveryFunctionAndDroppingRemovesThem)
{
    const char *const functions[] = {"KvLoadFuncs", "KvDropFuncs", "KvSet",
                                     "KvQuery", "KvSettings"};
    for (int round = 0; round < 2; round++) {
        Outcome load = Call(KvLoadFuncs, Arguments());
        EXPECT_EQ(load.code, 0u);
        EXPECT_EQ(load.result, "");
        for (const char *function : functions)
            EXPECT_EQ(RexxQueryFunction(function), ULONG(RXFUNC_OK))
                << function;
    }
    Outcome drop = Call(KvDropFuncs, Arguments());
    EXPECT_EQ(drop.code, 0u);
    EXPECT_EQ(drop.result, "");
    for (const char *function : functions)
        EXPECT_NE(RexxQueryFunction(function), ULONG(RXFUNC_OK)) << function;
}

} // namespace
