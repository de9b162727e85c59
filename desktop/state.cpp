#include "state.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "../settings/os2api.h"
#include "../settings/words.h"

namespace desktop {

unsigned SysValueCount()
{
    unsigned count = 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        count += SETTINGS[i].handler == HANDLER_SYSVALUE;
    return count;
}

const FaultInfo FAULTS[FAULT_COUNT] = {
    {FAULT_DOSOPEN, "DosOpen"},
    {FAULT_GETSHIFTSTATE, "KBD_GETSHIFTSTATE"},
    {FAULT_SETSHIFTSTATE, "KBD_SETSHIFTSTATE"},
    {FAULT_DOSCLOSE, "DosClose"},
    {FAULT_KEYSTATE_READ, "KEYSTATE_READ"},
    {FAULT_KEYSTATE_INSTALL, "KEYSTATE_INSTALL"},
};

int SysValueSlot(int64_t index)
{
    int slot = 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++) {
        if (SETTINGS[i].handler != HANDLER_SYSVALUE)
            continue;
        if (SETTINGS[i].sysValue == index)
            return slot;
        slot++;
    }
    return -1;
}

State DefaultState()
{
    State state{};
    ForEachSysValue([&](unsigned slot, const Setting &row) {
        state.sysValue[slot] = row.defaultValue;
    });
    return state;
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One word of a line: [begin, end).
struct Word {
    const char *begin = nullptr;
    const char *end = nullptr;

    std::size_t Size() const { return std::size_t(end - begin); }
    bool Is(const char *s) const
    {
        std::size_t n = std::strlen(s);
        return Size() == n && std::memcmp(begin, s, n) == 0;
    }
};

bool NumberIn(Word w, bool hexPrefix, int64_t min, int64_t max, int64_t *value)
{
    bool negative = false;
    unsigned base = 10;
    // Past this magnitude no value can be in range; stop before overflow.
    const uint64_t limit = uint64_t(1) << 40;
    uint64_t magnitude = 0;

    if (w.begin < w.end && *w.begin == '-') {
        negative = true;
        w.begin++;
    }
    if (hexPrefix && !negative && w.Size() > 2 && w.begin[0] == '0' &&
        (w.begin[1] == 'x' || w.begin[1] == 'X')) {
        base = 16;
        w.begin += 2;
    }
    if (w.begin == w.end)
        return false;
    for (const char *p = w.begin; p < w.end; p++) {
        // Nearly every number is decimal: its digits need one comparison.
        // Any other byte, and HexDigit's -1, counts as past the base.
        unsigned digit = base == 10 ? unsigned(uint8_t(*p) - '0')
                                    : unsigned(HexDigit(*p));
        if (digit >= base)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return false;
    }
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool HexByteIn(Word w, uint8_t *value)
{
    int high = w.Size() >= 1 ? HexDigit(w.begin[0]) : -1;
    if (high < 0 || w.Size() > 2)
        return false;
    if (w.Size() == 1) {
        *value = uint8_t(high);
        return true;
    }
    int low = HexDigit(w.begin[1]);
    if (low < 0)
        return false;
    *value = uint8_t(high * 16 + low);
    return true;
}

Word WholeWord(const char *s) { return Word{s, s + std::strlen(s)}; }

unsigned FaultIn(Word w)
{
    for (const FaultInfo &f : FAULTS)
        if (w.Is(f.name))
            return f.fault;
    return 0;
}

} // namespace

// A command line names an operation in any letter case, as kalveron takes
// keywords; the state file spells it as written.
unsigned FaultNamed(const char *name)
{
    for (const FaultInfo &f : FAULTS) {
        const char *a = name, *b = f.name;
        while (*a && FoldLetter(*a) == FoldLetter(*b))
            a++, b++;
        if (*a == '\0' && *b == '\0')
            return f.fault;
    }
    return 0;
}

bool ParseNumber(const char *word, bool hexPrefix, int64_t min, int64_t max,
                 int64_t *value)
{
    return NumberIn(WholeWord(word), hexPrefix, min, max, value);
}

bool ParseHexByte(const char *word, uint8_t *value)
{
    return HexByteIn(WholeWord(word), value);
}

namespace {

// What each byte is to a line's words, looked up rather than compared
// five ways: a run of them is most of what a parse reads.  A blank ends a
// word too; the line end and a comment's # end it alone.
constexpr unsigned char ENDS_WORD = 1, BLANK = 2;
struct ByteKinds {
    unsigned char of[256];
};
constexpr ByteKinds MakeByteKinds()
{
    ByteKinds kinds{};
    for (unsigned char c : {'\t', '\r', ' '})
        kinds.of[c] = ENDS_WORD | BLANK;
    for (unsigned char c : {'\n', '#'})
        kinds.of[c] = ENDS_WORD;
    return kinds;
}
constexpr ByteKinds BYTE_KINDS = MakeByteKinds();

// The words of one line, up to a '#' comment.  The line's '\n' ends every
// scan, so no scan needs a bounds check; a CR, which only the line's end
// may hold, is a blank.
class Line {
public:
    explicit Line(const char *begin) : p_(begin) {}

    // The next word, or an empty one at the end of the line.
    Word Next()
    {
        while (Is(*p_, BLANK))
            p_++;
        Word w{p_, p_};
        if (*p_ == '#')
            return w;
        while (!Is(*p_, ENDS_WORD))
            p_++;
        w.end = p_;
        return w;
    }
    bool AtEnd() { return Next().Size() == 0; }

private:
    static bool Is(char c, unsigned char what)
    {
        return (BYTE_KINDS.of[static_cast<unsigned char>(c)] & what) != 0;
    }

    const char *p_;
};

struct Seen {
    bool sysValue[SYS_VALUE_ROOM];
    bool refused[SYS_VALUE_ROOM];
    bool shiftState;
    bool key[KEY_STATE_SIZE];
    bool end;
    unsigned faults;
    // A file lists its system values in the table's order: the row and slot
    // that the next one will likely be.
    unsigned nextRow, nextSlot;
};

int SysValueSlotIn(Word w)
{
    int64_t index;
    return NumberIn(w, false, 0, 0xFFFF, &index) ? SysValueSlot(index) : -1;
}

// The same for a sysvalue line, looked for first where the lines before it
// leave off in the table.
int ListedSysValueSlotIn(Word w, Seen *seen)
{
    int64_t index;
    if (!NumberIn(w, false, 0, 0xFFFF, &index))
        return -1;
    unsigned &row = seen->nextRow;
    while (row < SETTING_COUNT && SETTINGS[row].handler != HANDLER_SYSVALUE)
        row++;
    if (row < SETTING_COUNT && SETTINGS[row].sysValue == index) {
        row++;
        return int(seen->nextSlot++);
    }
    return SysValueSlot(index);
}

// Parses one line into state; returns the reason for a bad line.
const char *ParseLine(Line &line, State *state, Seen *seen)
{
    Word kind = line.Next();
    int64_t n;

    if (kind.Size() == 0)
        return nullptr;
    if (seen->end)
        return "entry after end";
    if (kind.Is("end")) {
        seen->end = line.AtEnd();
        return seen->end ? nullptr : "end takes nothing";
    }
    if (kind.Is("sysvalue")) {
        int slot = ListedSysValueSlotIn(line.Next(), seen);
        Word value = line.Next();
        if (slot < 0)
            return "unknown system value index";
        if (seen->sysValue[slot])
            return "system value given twice";
        if (!NumberIn(value, false, INT32_MIN, INT32_MAX, &n))
            return "system value is not a 32-bit decimal number";
        if (!line.AtEnd())
            return "sysvalue takes an index and a value";
        state->sysValue[slot] = int32_t(n);
        seen->sysValue[slot] = true;
        return nullptr;
    }
    if (kind.Is("shiftstate")) {
        if (seen->shiftState)
            return "shiftstate given twice";
        for (uint8_t &b : state->shiftState)
            if (!HexByteIn(line.Next(), &b))
                return "shiftstate takes 3 hex bytes";
        if (!line.AtEnd())
            return "shiftstate takes 3 hex bytes";
        seen->shiftState = true;
        return nullptr;
    }
    if (kind.Is("keystate")) {
        uint8_t key, value;
        if (!HexByteIn(line.Next(), &key) || !HexByteIn(line.Next(), &value) ||
            !line.AtEnd())
            return "keystate takes an entry and a byte, both hex";
        if (seen->key[key])
            return "keystate entry given twice";
        state->keyState[key] = value;
        seen->key[key] = true;
        return nullptr;
    }
    if (kind.Is("refuse")) {
        int slot = SysValueSlotIn(line.Next());
        if (slot < 0)
            return "unknown system value index";
        if (seen->refused[slot])
            return "refusal given twice";
        if (!line.AtEnd())
            return "refuse takes a system value index";
        state->refused[slot] = seen->refused[slot] = true;
        return nullptr;
    }
    if (kind.Is("fail")) {
        unsigned fault = FaultIn(line.Next());
        if (fault == 0)
            return "unknown operation";
        if (seen->faults & fault)
            return "fault given twice";
        if (!line.AtEnd())
            return "fail takes an operation";
        seen->faults |= fault;
        state->faults |= fault;
        return nullptr;
    }
    return "unknown entry";
}

// Printable ASCII is 0x20 to 0x7e; of the controls only tab.
bool IsPlainText(const char *begin, const char *end)
{
    bool plain = true;
    for (const char *p = begin; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        plain &= uint8_t(c - 0x20) < 0x5F || c == '\t';
    }
    return plain;
}

// Whether a whole text is plain, its line ends (LF, or CR LF) aside: the
// bytes are looked at without a branch, many at once, each with the one
// after it, so that a parse of a plain file needs no look at each line's.
bool IsPlainFile(const char *begin, const char *end)
{
    if (begin == end)
        return true;
    unsigned char odd = 0;
    for (const char *p = begin; p + 1 < end; p++) {
        unsigned char c = static_cast<unsigned char>(p[0]);
        unsigned char next = static_cast<unsigned char>(p[1]);
        odd |= ((uint8_t(c - 0x20) >= 0x5F) & (c != '\t') & (c != '\n') &
                (c != '\r')) |
               ((c == '\r') & (next != '\n'));
    }
    // The last byte has no LF after it: a CR there is no line end.
    unsigned char c = static_cast<unsigned char>(end[-1]);
    odd |= (uint8_t(c - 0x20) >= 0x5F) & (c != '\t') & (c != '\n');
    return odd == 0;
}

} // namespace

bool ParseState(const char *text, std::size_t length, State *out,
                char *why, std::size_t whyLength)
{
    State state{};
    Seen seen{};
    unsigned lineNumber = 0;
    const char *end = text + length;
    // Where it is not, the line that is not is looked for, to be named.
    const bool plainFile = IsPlainFile(text, end);

    for (const char *line = text; line < end;) {
        const char *lineEnd =
            static_cast<const char *>(std::memchr(line, '\n', end - line));
        lineNumber++;
        if (!lineEnd) {
            std::snprintf(why, whyLength, "line %u: truncated (no line end)",
                          lineNumber);
            return false;
        }
        // A line may end in CR LF, as editors on OS/2 and Windows write it;
        // the CR is then a blank.
        const bool crlf = lineEnd > line && lineEnd[-1] == '\r';
        if (std::size_t(lineEnd - crlf - line) > MAX_LINE) {
            std::snprintf(why, whyLength, "line %u: longer than %zu bytes",
                          lineNumber, MAX_LINE);
            return false;
        }
        if (!plainFile && !IsPlainText(line, lineEnd - crlf)) {
            std::snprintf(why, whyLength, "line %u: not plain text",
                          lineNumber);
            return false;
        }
        Line words(line);
        if (const char *bad = ParseLine(words, &state, &seen)) {
            std::snprintf(why, whyLength, "line %u: %s", lineNumber, bad);
            return false;
        }
        line = lineEnd + 1;
    }

    int missing = -1;
    ForEachSysValue([&](unsigned slot, const Setting &row) {
        if (!seen.sysValue[slot] && missing < 0)
            missing = row.sysValue;
    });
    if (missing >= 0) {
        std::snprintf(why, whyLength, "no sysvalue %d", missing);
        return false;
    }
    if (!seen.shiftState) {
        std::snprintf(why, whyLength, "no shiftstate");
        return false;
    }
    if (!seen.end) {
        std::snprintf(why, whyLength, "truncated (no end line)");
        return false;
    }
    *out = state;
    return true;
}

} // namespace desktop
