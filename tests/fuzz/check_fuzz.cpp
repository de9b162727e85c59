// KALVCHK's checker on arbitrary bytes: no crash, findings in line order
// and only on lines that the file has, each a single line of text with no
// control byte, and as many as it says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../frontend/checker.h"

namespace {

struct Seen {
    unsigned long lines, last, count;
};

void Take(void *context, unsigned long line, const char *message)
{
    Seen *seen = static_cast<Seen *>(context);
    if (line == 0 || line > seen->lines || line < seen->last) {
        std::fprintf(stderr, "line %lu of %lu after %lu\n", line, seen->lines,
                     seen->last);
        std::abort();
    }
    for (const char *c = message; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
            std::fprintf(stderr, "control byte in \"%s\"\n", message);
            std::abort();
        }
    seen->last = line;
    seen->count++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // In a block of exactly its length, so that a read past it is caught.
    char *block = static_cast<char *>(std::malloc(size ? size : 1));
    std::memcpy(block, data, size);
    Seen seen = {0, 0, 0};
    for (std::size_t i = 0; i < size; i++)
        seen.lines += block[i] == '\n';
    seen.lines += size > 0 && block[size - 1] != '\n';
    unsigned long found = CheckCommandFile(block, size, Take, &seen);
    std::free(block);
    if (found != seen.count) {
        std::fprintf(stderr, "said %lu, gave %lu\n", found, seen.count);
        std::abort();
    }
    return 0;
}
