/*
 * Writes a module's description into its LX file as it was meant: the
 * OpenWatcom linker writes the non-resident name table, whose first entry
 * BLDLEVEL reads as the description, in capitals.  Only the letter case of
 * that entry changes, so no other byte of the file does.  Built for the
 * machine that builds, and run after each link.  The description comes in a
 * file of its own, since a # starts a comment for CMake, wmake and wlink.
 *
 *     lxdesc MODULE DESCRIPTION-FILE
 */
#include <stdio.h>
#include <string.h>

static unsigned long Little32(const unsigned char *b)
{
    return b[0] | (unsigned long)b[1] << 8 | (unsigned long)b[2] << 16 |
           (unsigned long)b[3] << 24;
}

/* ASCII alone: the description's bytes, not the locale's letters. */
static int Upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

static int Fail(const char *file, const char *why)
{
    fprintf(stderr, "lxdesc: %s: %s\n", file, why);
    return 1;
}

int main(int argc, char *argv[])
{
    unsigned char mz[0x40], lx[0x90], entry[256];
    char description[256];
    unsigned long at, table;
    size_t length, i;
    FILE *module, *text;

    if (argc != 3)
        return Fail("usage", "lxdesc MODULE DESCRIPTION-FILE");
    text = fopen(argv[2], "r");
    if (text == NULL || fgets(description, sizeof description, text) == NULL)
        return Fail(argv[2], "cannot read");
    fclose(text);
    length = strcspn(description, "\r\n");
    module = fopen(argv[1], "r+b");
    if (module == NULL)
        return Fail(argv[1], "cannot open");
    /* The DOS stub's header points to the LX header, whose offset 0x88
     * gives the non-resident name table's place in the file. */
    if (fread(mz, 1, sizeof mz, module) != sizeof mz || mz[0] != 'M' ||
        mz[1] != 'Z')
        return Fail(argv[1], "not an MZ file");
    at = Little32(&mz[0x3C]);
    if (fseek(module, (long)at, SEEK_SET) != 0 ||
        fread(lx, 1, sizeof lx, module) != sizeof lx || lx[0] != 'L' ||
        lx[1] != 'X')
        return Fail(argv[1], "no LX header");
    table = Little32(&lx[0x88]);
    /* Its first entry: a length byte, the name, an ordinal. */
    if (Little32(&lx[0x8C]) < 1 + length + 2 ||
        fseek(module, (long)table, SEEK_SET) != 0 ||
        fread(entry, 1, 1 + length, module) != 1 + length ||
        entry[0] != length)
        return Fail(argv[1], "its description is not as long as the one given");
    for (i = 0; i < length; i++)
        if (Upper(entry[1 + i]) != Upper((unsigned char)description[i]))
            return Fail(argv[1], "its description differs from the one given "
                                 "in more than letter case");
    if (fseek(module, (long)(table + 1), SEEK_SET) != 0 ||
        fwrite(description, 1, length, module) != length)
        return Fail(argv[1], "cannot write");
    if (fclose(module) != 0)
        return Fail(argv[1], "cannot write");
    return 0;
}
