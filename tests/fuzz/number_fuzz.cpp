// The REXX whole-number rule alone, against an exact decimal reading of the
// same bytes; on a plain decimal it must agree with the command's rule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../settings/words.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // In a block of exactly its length, so that a read past it is caught.
    char *block = static_cast<char *>(std::malloc(size ? size : 1));
    std::memcpy(block, data, size);
    std::string word(block, size);

    int32_t value = 12345;
    bool whole = ConvertWholeNumber(block, size, &value) != 0;
    int64_t reference = 12345;
    bool referenceWhole = oracle::WholeNumber(word, &reference);
    std::free(block);
    if (whole != referenceWhole || (whole && value != reference) ||
        (!whole && value != 12345)) {
        std::fprintf(stderr, "\"%s\": %d %d, reference %d %lld\n",
                     word.c_str(), int(whole), int(value), int(referenceWhole),
                     (long long)reference);
        std::abort();
    }
    // On a plain decimal in range the command's conversion agrees: a whole
    // number of digits alone, or a '-' and digits.
    bool plain = word.find_first_not_of("0123456789", word[0] == '-') ==
                 std::string::npos;
    int32_t command = ConvertValue(word.data(), word.size());
    if (whole && plain && command != value) {
        std::fprintf(stderr, "\"%s\": KALVERON reads %d, KvSet %d\n",
                     word.c_str(), int(command), int(value));
        std::abort();
    }
    return 0;
}
