// The value conversion alone, against a 64-bit reference.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../frontend/command.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // A command-line word ends at its first NUL.
    std::string word(reinterpret_cast<const char *>(data), size);
    word = word.substr(0, word.find('\0'));

    int64_t converted = ConvertValue(word.c_str());
    int64_t reference = oracle::Value(word);
    if (converted != reference) {
        std::fprintf(stderr, "\"%s\": %lld, reference %lld\n", word.c_str(),
                     (long long)converted, (long long)reference);
        std::abort();
    }
    return 0;
}
