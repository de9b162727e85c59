// The value conversion alone, against a 64-bit reference.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../settings/words.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // Any bytes, NULs among them: the conversion reads the word over its
    // whole length, as a REXX string gives it, and a NUL ends the digits.
    std::string word(reinterpret_cast<const char *>(data), size);

    int64_t converted = ConvertValue(word.data(), word.size());
    int64_t reference = oracle::Value(word);
    if (converted != reference) {
        std::fprintf(stderr, "\"%s\": %lld, reference %lld\n", word.c_str(),
                     (long long)converted, (long long)reference);
        std::abort();
    }
    return 0;
}
