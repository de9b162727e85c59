#include "state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../settings/os2api.h"

namespace desktop {

// Plausible OS/2 defaults: a half-second cursor blink, the usual scroll
// repeat, and the three alarms in rising pitch.
const SysValueInfo SYS_VALUES[SYS_VALUE_COUNT] = {
    {SV_CURSORRATE, "SV_CURSORRATE", 500},
    {SV_FIRSTSCROLLRATE, "SV_FIRSTSCROLLRATE", 200},
    {SV_SCROLLRATE, "SV_SCROLLRATE", 50},
    {SV_WARNINGFREQ, "SV_WARNINGFREQ", 1000},
    {SV_NOTEFREQ, "SV_NOTEFREQ", 2000},
    {SV_ERRORFREQ, "SV_ERRORFREQ", 300},
    {SV_WARNINGDURATION, "SV_WARNINGDURATION", 100},
    {SV_NOTEDURATION, "SV_NOTEDURATION", 100},
    {SV_ERRORDURATION, "SV_ERRORDURATION", 100},
    {SV_MENUROLLDOWNDELAY, "SV_MENUROLLDOWNDELAY", 250},
    {SV_MENUROLLUPDELAY, "SV_MENUROLLUPDELAY", 250},
};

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
    for (unsigned i = 0; i < SYS_VALUE_COUNT; i++)
        if (SYS_VALUES[i].index == index)
            return static_cast<int>(i);
    return -1;
}

unsigned FaultNamed(const char *name)
{
    for (const FaultInfo &f : FAULTS)
        if (std::strcmp(f.name, name) == 0)
            return f.fault;
    return 0;
}

State DefaultState()
{
    State state{};
    for (unsigned i = 0; i < SYS_VALUE_COUNT; i++)
        state.sysValue[i] = SYS_VALUES[i].defaultValue;
    return state;
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseNumber(const char *word, bool hexPrefix, int64_t min, int64_t max,
                 int64_t *value)
{
    bool negative = false;
    unsigned base = 10;
    // Past this magnitude no value can be in range; stop before overflow.
    const uint64_t limit = uint64_t(1) << 40;
    uint64_t magnitude = 0;

    if (*word == '-') {
        negative = true;
        word++;
    }
    if (hexPrefix && !negative && word[0] == '0' &&
        (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word += 2;
    }
    if (*word == '\0')
        return false;
    for (; *word != '\0'; word++) {
        int digit = HexDigit(*word);
        if (digit < 0 || unsigned(digit) >= base)
            return false;
        magnitude = magnitude * base + unsigned(digit);
        if (magnitude > limit)
            return false;
    }
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool ParseHexByte(const char *word, uint8_t *value)
{
    int high = HexDigit(word[0]);
    if (high < 0)
        return false;
    if (word[1] == '\0') {
        *value = uint8_t(high);
        return true;
    }
    int low = HexDigit(word[1]);
    if (low < 0 || word[2] != '\0')
        return false;
    *value = uint8_t(high * 16 + low);
    return true;
}

namespace {

constexpr unsigned KEY_ROW = 16;
constexpr unsigned KEY_ROWS = KEY_STATE_SIZE / KEY_ROW;
constexpr unsigned MAX_FIELDS = 2 + KEY_ROW;

// The fields of one line, split at blanks and tabs, with a '#' comment cut.
struct Fields {
    char text[MAX_LINE + 1];
    const char *field[MAX_FIELDS];
    unsigned count;
};

bool Split(const char *line, std::size_t length, Fields *f)
{
    std::memcpy(f->text, line, length);
    f->text[length] = '\0';
    if (char *comment = std::strchr(f->text, '#'))
        *comment = '\0';
    f->count = 0;
    for (char *p = f->text;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            return true;
        if (f->count == MAX_FIELDS)
            return false;
        f->field[f->count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            p++;
        if (*p != '\0')
            *p++ = '\0';
    }
}

struct Seen {
    bool sysValue[SYS_VALUE_COUNT];
    bool refused[SYS_VALUE_COUNT];
    bool shiftState;
    bool keyRow[KEY_ROWS];
    unsigned faults;
};

// Parses one line's fields into state; returns the reason for a bad line.
const char *ParseLine(const Fields &f, State *state, Seen *seen)
{
    const char *kind = f.field[0];
    int64_t n;

    if (std::strcmp(kind, "sysvalue") == 0) {
        if (f.count != 3)
            return "sysvalue takes an index and a value";
        int slot = ParseNumber(f.field[1], false, 0, 0xFFFF, &n)
                       ? SysValueSlot(n) : -1;
        if (slot < 0)
            return "unknown system value index";
        if (seen->sysValue[slot])
            return "system value given twice";
        if (!ParseNumber(f.field[2], false, INT32_MIN, INT32_MAX, &n))
            return "system value is not a 32-bit decimal number";
        state->sysValue[slot] = int32_t(n);
        seen->sysValue[slot] = true;
        return nullptr;
    }
    if (std::strcmp(kind, "shiftstate") == 0) {
        if (f.count != 1 + SHIFT_STATE_SIZE)
            return "shiftstate takes 3 hex bytes";
        if (seen->shiftState)
            return "shiftstate given twice";
        for (std::size_t i = 0; i < SHIFT_STATE_SIZE; i++)
            if (!ParseHexByte(f.field[1 + i], &state->shiftState[i]))
                return "shiftstate byte is not hex";
        seen->shiftState = true;
        return nullptr;
    }
    if (std::strcmp(kind, "keystate") == 0) {
        uint8_t start;
        if (f.count != 2 + KEY_ROW)
            return "keystate takes a row and 16 hex bytes";
        if (!ParseHexByte(f.field[1], &start) || start % KEY_ROW != 0)
            return "keystate row is not a multiple of 10 in hex";
        if (seen->keyRow[start / KEY_ROW])
            return "keystate row given twice";
        for (unsigned i = 0; i < KEY_ROW; i++)
            if (!ParseHexByte(f.field[2 + i], &state->keyState[start + i]))
                return "keystate byte is not hex";
        seen->keyRow[start / KEY_ROW] = true;
        return nullptr;
    }
    if (std::strcmp(kind, "refuse") == 0) {
        if (f.count != 2)
            return "refuse takes a system value index";
        int slot = ParseNumber(f.field[1], false, 0, 0xFFFF, &n)
                       ? SysValueSlot(n) : -1;
        if (slot < 0)
            return "unknown system value index";
        if (seen->refused[slot])
            return "refusal given twice";
        state->refused[slot] = seen->refused[slot] = true;
        return nullptr;
    }
    if (std::strcmp(kind, "fail") == 0) {
        if (f.count != 2)
            return "fail takes an operation";
        unsigned fault = FaultNamed(f.field[1]);
        if (fault == 0)
            return "unknown operation";
        if (seen->faults & fault)
            return "fault given twice";
        seen->faults |= fault;
        state->faults |= fault;
        return nullptr;
    }
    return "unknown entry";
}

} // namespace

bool ParseState(const char *text, std::size_t length, State *out,
                char *why, std::size_t whyLength)
{
    State state{};
    Seen seen{};
    Fields fields;
    unsigned lineNumber = 0;

    for (std::size_t at = 0; at < length;) {
        const char *line = text + at;
        const void *end = std::memchr(line, '\n', length - at);
        std::size_t lineLength =
            end ? std::size_t(static_cast<const char *>(end) - line)
                : length - at;
        at += lineLength + 1;
        lineNumber++;

        if (!end) {
            std::snprintf(why, whyLength, "line %u: truncated (no line end)",
                          lineNumber);
            return false;
        }
        if (lineLength > MAX_LINE) {
            std::snprintf(why, whyLength, "line %u: longer than %zu bytes",
                          lineNumber, MAX_LINE);
            return false;
        }
        for (std::size_t i = 0; i < lineLength; i++) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if ((c < 0x20 && c != '\t') || c > 0x7E) {
                std::snprintf(why, whyLength, "line %u: not plain text",
                              lineNumber);
                return false;
            }
        }
        if (!Split(line, lineLength, &fields)) {
            std::snprintf(why, whyLength, "line %u: too many fields",
                          lineNumber);
            return false;
        }
        if (fields.count == 0)
            continue;
        if (const char *bad = ParseLine(fields, &state, &seen)) {
            std::snprintf(why, whyLength, "line %u: %s", lineNumber, bad);
            return false;
        }
    }

    for (unsigned i = 0; i < SYS_VALUE_COUNT; i++)
        if (!seen.sysValue[i]) {
            std::snprintf(why, whyLength, "no sysvalue %d",
                          int(SYS_VALUES[i].index));
            return false;
        }
    if (!seen.shiftState) {
        std::snprintf(why, whyLength, "no shiftstate");
        return false;
    }
    for (unsigned r = 0; r < KEY_ROWS; r++)
        if (!seen.keyRow[r]) {
            std::snprintf(why, whyLength, "no keystate row %02x", r * KEY_ROW);
            return false;
        }
    *out = state;
    return true;
}

std::size_t FormatState(const State &state, char *text, std::size_t capacity)
{
    std::size_t used = 0;
    auto put = [&](const char *format, auto... args) {
        int n = std::snprintf(text + used, capacity - used, format, args...);
        if (n > 0)
            used += std::min(std::size_t(n), capacity - used - 1);
    };

    put("# kalveron simulated desktop; kalveron-desktop shows and sets it\n");
    put("# sysvalue INDEX VALUE (decimal)\n");
    for (unsigned i = 0; i < SYS_VALUE_COUNT; i++)
        put("sysvalue %d %d # %s\n", int(SYS_VALUES[i].index),
            int(state.sysValue[i]), SYS_VALUES[i].name);
    put("# keyboard driver shift state, 3 hex bytes (20 in the first: NumLock)\n");
    put("shiftstate %02x %02x %02x\n", state.shiftState[0],
        state.shiftState[1], state.shiftState[2]);
    put("# key-state table, 16 hex bytes a row (01: toggled)\n");
    for (unsigned r = 0; r < KEY_ROWS; r++) {
        put("keystate %02x", r * KEY_ROW);
        for (unsigned i = 0; i < KEY_ROW; i++)
            put(" %02x", state.keyState[r * KEY_ROW + i]);
        put("\n");
    }
    for (unsigned i = 0; i < SYS_VALUE_COUNT; i++)
        if (state.refused[i])
            put("refuse %d\n", int(SYS_VALUES[i].index));
    for (const FaultInfo &f : FAULTS)
        if (state.faults & f.fault)
            put("fail %s\n", f.name);
    return used;
}

} // namespace desktop
