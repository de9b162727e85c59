// The pure word rules that every face shares, and the setting table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../settings/words.h"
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

// A REXX number whose value is whole and within 32 bits, in every form that
// REXX writes or accepts; anything else is refused, *value left alone.
TEST(ConvertWholeNumber, TakesRexxWholeNumbersExactly)
{
    const std::string zeros300(299, '0');
    const struct {
        std::string word;
        bool whole;
        int32_t value;
    } cases[] = {
        {"400", true, 400}, {"0", true, 0}, {"-0", true, 0}, {"+5", true, 5},
        {" - 7 ", true, -7}, {"+ 7", true, 7}, {"  12  ", true, 12},
        {"12.", true, 12}, {"12.0", true, 12}, {"12.000", true, 12},
        {".5E1", true, 5}, {"1E3", true, 1000}, {"1e3", true, 1000},
        {"1e+3", true, 1000}, {"1E-0", true, 1}, {"250E-1", true, 25},
        {"2.5E2", true, 250}, {"1.23456000E+9", true, 1234560000},
        {"7000000000000E-12", true, 7}, {"0.0000000001E10", true, 1},
        {"000.000", true, 0}, {"0E999999999999999999999999", true, 0},
        {"0.5E-99999", false, 0}, {zeros300 + "7", true, 7},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"21474836470E-1", true, INT32_MAX},
        {"-2.147483648E9", true, INT32_MIN},
        // fractions
        {"12.7", false, 0}, {"25E-1", false, 0}, {"0.5", false, 0},
        {"1.0000000001", false, 0}, {"1E-1", false, 0},
        {"1e-99999999999999999999", false, 0},
        // out of range, however written
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"4294967297", false, 0}, {"1E10", false, 0}, {"2.147483648E9", false, 0},
        {"9999999999", false, 0}, {"1E99999999999999999999", false, 0},
        {std::string(300, '9'), false, 0},
        // no REXX number at all
        {"", false, 0}, {" ", false, 0}, {"-", false, 0}, {"+", false, 0},
        {".", false, 0}, {"E", false, 0}, {"E1", false, 0}, {"1E", false, 0},
        {"1E+", false, 0}, {"-.", false, 0}, {".E1", false, 0},
        {"--5", false, 0}, {"+-5", false, 0}, {"1 E3", false, 0},
        {"1E 3", false, 0}, {"1 2", false, 0}, {"12..", false, 0},
        {"1.2.3", false, 0}, {"12abc", false, 0}, {"on", false, 0},
        {"blinkrat", false, 0}, {"0x10", false, 0}, {"5-", false, 0},
        {"\t5", false, 0}, {"5\n", false, 0}, {"\xA0" "5", false, 0},
        {std::string("12\0", 3), false, 0}, {std::string("\0" "12", 3), false, 0},
    };
    for (const auto &c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(ConvertWholeNumber(c.word.data(), c.word.size(), &value) != 0,
                  c.whole)
            << '"' << c.word << '"';
        EXPECT_EQ(value, c.whole ? c.value : 12345) << '"' << c.word << '"';
    }
}

// Nothing past the length is read: a number cut short is judged as cut.
TEST(ConvertWholeNumber, ReadsNoFurtherThanTheLength)
{
    const struct {
        std::string bytes;
        std::size_t length;
        bool whole;
        int32_t value;
    } cases[] = {
        {"1234", 2, true, 12}, {"1E3", 1, true, 1}, {"1E3", 2, false, 0},
        {"12.7", 3, true, 12}, {"-5", 1, false, 0}, {"5", 0, false, 0},
    };
    for (const auto &c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ConvertWholeNumber(c.bytes.data(), c.length, &value) != 0,
                  c.whole)
            << '"' << c.bytes << "\" over " << c.length;
        if (c.whole)
            EXPECT_EQ(value, c.value);
    }
    // "77.000" at the very end of a buffer: read to its last byte only.
    std::vector<char> buffer(4096, '0');
    buffer[4096 - 6] = buffer[4096 - 5] = '7';
    buffer[4096 - 4] = '.';
    int32_t value = 0;
    EXPECT_TRUE(ConvertWholeNumber(&buffer[4096 - 6], 6, &value));
    EXPECT_EQ(value, 77);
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
// display name folded, and a name fits the help listing's field of 17 and
// a unit its line.
TEST(SettingTable, KeywordsAreTheFoldedDisplayNames)
{
    ASSERT_EQ(SETTING_COUNT, 12u);
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        std::string name = SETTINGS[i].displayName;
        ASSERT_LT(name.size(), 17u) << name;
        ASSERT_LE(name.size(), std::size_t(SETTING_NAME_MAX)) << name;
        ASSERT_LE(std::strlen(SETTINGS[i].unit), std::size_t(SETTING_UNIT_MAX))
            << name;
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
