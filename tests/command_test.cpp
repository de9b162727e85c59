// The pure parts of the command and of the setting table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../frontend/words.h"
#include "../settings/settings.h"

namespace {

std::string Folded(std::string word)
{
    FoldKeyword(&word[0]);
    return word;
}

TEST(FoldKeyword, ChangesOnlyAToZ)
{
    EXPECT_EQ(Folded("BlinkRate"), "blinkrate");
    EXPECT_EQ(Folded("HELP"), "help");
    EXPECT_EQ(Folded("AZaz@[`{09"), "azaz@[`{09"); // the bytes beside A-Z
    EXPECT_EQ(Folded("\xC4\xD6\xDC\xC9x"), "\xC4\xD6\xDC\xC9x");
    EXPECT_EQ(Folded(""), "");
}

TEST(FoldKeyword, FoldsInPlaceUpToTheTerminator)
{
    char word[] = "NUM\0LOCK";
    FoldKeyword(word);
    EXPECT_EQ(std::memcmp(word, "num\0LOCK", sizeof word), 0);
}

int32_t Converted(const std::string &word)
{
    return ConvertValue(word.data(), word.size());
}

struct ValueCase {
    const char *word;
    int32_t value;
};

TEST(ConvertValue, GivesTheNumericPrefixWrappedTo32Bits)
{
    const ValueCase cases[] = {
        {"400", 400}, {"0", 0}, {"-1", -1}, {"12abc", 12}, {"abc", 0},
        {"", 0}, {"  -7", -7}, {"+5", 5}, {"--5", 0}, {"+-5", 0}, {"-+5", 0},
        {"-", 0}, {"- 5", 0}, {"5 6", 5}, {"007", 7}, {"1e3", 1},
        {"0x10", 0}, {"on", 0},
        // the six white-space bytes, and nothing else
        {" \t\n\v\f\r42", 42}, {"\xA0" "42", 0}, {"\x85" "42", 0},
        {"\b42", 0},
        // wrap-around modulo 2^32, read as signed
        {"2147483647", 2147483647}, {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN}, {"-2147483649", 2147483647},
        {"4294967295", -1}, {"4294967296", 0}, {"4294967297", 1},
        {"-4294967297", -1}, {"99999999999999999999", 1661992959},
    };
    for (const ValueCase &c : cases)
        EXPECT_EQ(Converted(c.word), c.value) << "word \"" << c.word << '"';
}

// An independent reference: the digits' value modulo 2^32 in 64 bits.
TEST(ConvertValue, MatchesAModularReferenceOnLongDigitRuns)
{
    for (unsigned seed = 1; seed < 200; seed++) {
        std::string digits;
        uint64_t reference = 0;
        for (unsigned i = 0; i < seed % 40 + 1; i++) {
            unsigned digit = (seed * 7 + i * 13) % 10;
            digits += char('0' + digit);
            reference = (reference * 10 + digit) % (uint64_t(1) << 32);
        }
        uint32_t negated = uint32_t((uint64_t(1) << 32) - reference);
        EXPECT_EQ(uint32_t(Converted(digits)), uint32_t(reference))
            << digits;
        EXPECT_EQ(uint32_t(Converted("-" + digits)), negated)
            << digits;
    }
}

// A REXX string is a pointer and a length: nothing past the length is
// read, and a NUL is a byte like any other non-digit.
TEST(ConvertValue, ReadsNoFurtherThanTheLength)
{
    const struct {
        std::string bytes;
        std::size_t length;
        int32_t value;
    } cases[] = {
        {"12345", 3, 123}, {"12345", 0, 0}, {"-7", 1, 0}, {"  9", 2, 0},
        {std::string("12\0" "34", 5), 5, 12}, {std::string("\0" "5", 2), 2, 0},
        {std::string(" \0-5", 4), 4, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertValue(c.bytes.data(), c.length), c.value)
            << '"' << c.bytes << "\" over " << c.length;

    // Past the length the memory is not the caller's: a word at the very end
    // of a page-sized buffer is read to its last byte and no further.
    std::vector<char> buffer(4096, '7');
    EXPECT_EQ(ConvertValue(&buffer[4096 - 3], 3), 777);
}

TEST(FormatValue, GivesSignedDecimal)
{
    const struct {
        int32_t value;
        const char *text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {400, "400"}, {1000000, "1000000"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
        {INT32_MIN + 1, "-2147483647"},
    };
    for (const auto &c : cases) {
        char text[VALUE_TEXT_SIZE];
        EXPECT_EQ(FormatValue(c.value, text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(Converted(text), c.value) << text;
    }
}

// Lookup, the help listing and the saved lines all come from the table, so
// the table itself must hold the shape that they rely on: a keyword is its
// display name folded, and a name fits the help listing's field of 17.
TEST(SettingTable, KeywordsAreTheFoldedDisplayNames)
{
    ASSERT_EQ(SETTING_COUNT, 12u);
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        std::string name = SETTINGS[i].displayName;
        ASSERT_LT(name.size(), 17u) << name;
        ASSERT_LE(name.size(), std::size_t(SETTING_NAME_MAX)) << name;
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
        EXPECT_EQ(Folded(name), SETTINGS[i].keyword);
        for (unsigned j = 0; j < i; j++)
            EXPECT_STRNE(SETTINGS[i].keyword, SETTINGS[j].keyword);
    }
}

struct BitCase {
    uint8_t before;
    int on;
    uint8_t shift;
    uint8_t key;
};

TEST(NumLockBits, ChangeOnlyTheirOwnBit)
{
    const BitCase cases[] = {
        {0x00, 1, 0x20, 0x01}, {0x00, 0, 0x00, 0x00},
        {0xFF, 0, 0xDF, 0xFE}, {0xFF, 1, 0xFF, 0xFF},
        {0x50, 1, 0x70, 0x51}, {0x71, 0, 0x51, 0x70},
        {0x20, 1, 0x20, 0x21}, {0x01, 0, 0x01, 0x00},
    };
    for (const BitCase &c : cases) {
        EXPECT_EQ(WithNumLockShift(c.before, c.on), c.shift)
            << std::hex << unsigned(c.before) << " on=" << c.on;
        EXPECT_EQ(WithKeyToggled(c.before, c.on), c.key)
            << std::hex << unsigned(c.before) << " on=" << c.on;
    }
}

} // namespace
