// The simulated desktop's state: the eleven system values, the keyboard
// driver's shift-state packet, the desktop key-state table and the faults
// that tests inject.  Parsing and formatting are pure; store.h keeps it in
// its file.
#ifndef KALVERON_DESKTOP_STATE_H
#define KALVERON_DESKTOP_STATE_H

#include <cstddef>
#include <cstdint>

#include "../settings/settings.h"

namespace desktop {

// The system values this desktop knows are the setting table's (settings.h),
// each in a slot of its own, in the table's order; any other index is
// refused.  A state has room for as many as the table may hold.
constexpr unsigned SYS_VALUE_ROOM = SETTING_ROWS_MAX;
unsigned SysValueCount();
// Returns the slot of a system value index, or -1.
int SysValueSlot(int64_t index);
// Calls visit(slot, row) for each system value, in slot order.
template <class Visit>
void ForEachSysValue(Visit visit)
{
    unsigned slot = 0;
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        if (SETTINGS[i].handler == HANDLER_SYSVALUE)
            visit(slot++, SETTINGS[i]);
}

enum Fault : unsigned {
    FAULT_DOSOPEN = 1u << 0,
    FAULT_GETSHIFTSTATE = 1u << 1,
    FAULT_SETSHIFTSTATE = 1u << 2,
    FAULT_DOSCLOSE = 1u << 3,
    FAULT_KEYSTATE_READ = 1u << 4,
    FAULT_KEYSTATE_INSTALL = 1u << 5,
};

struct FaultInfo {
    Fault fault;
    const char *name;
};
extern const FaultInfo FAULTS[6];
constexpr unsigned FAULT_COUNT = sizeof FAULTS / sizeof FAULTS[0];

// Returns the fault named name (as kalveron-desktop spells it), or 0.
unsigned FaultNamed(const char *name);

constexpr std::size_t SHIFT_STATE_SIZE = 3;
constexpr std::size_t KEY_STATE_SIZE = 256;

struct State {
    int32_t sysValue[SYS_VALUE_ROOM];
    bool refused[SYS_VALUE_ROOM];
    uint8_t shiftState[SHIFT_STATE_SIZE];
    uint8_t keyState[KEY_STATE_SIZE];
    unsigned faults;
};

State DefaultState();

// The longest line that a state file may hold, line feed excluded.
constexpr std::size_t MAX_LINE = 200;
// A formatted state always fits in this many bytes: even with every
// key-state entry set, every value refused and every fault, it is under 5000.
constexpr std::size_t MAX_TEXT = 8192;

// Parses a state file's text.  On failure returns false and puts the reason
// (with its line number where there is one) in why.
bool ParseState(const char *text, std::size_t length, State *state,
                char *why, std::size_t whyLength);

// Formats state as a state file's text; returns its length.
std::size_t FormatState(const State &state, char (&text)[MAX_TEXT]);
// Writes byte as two lower-case hex digits at out, with no NUL.
inline void FormatHexByte(uint8_t byte, char *out)
{
    out[0] = "0123456789abcdef"[byte >> 4];
    out[1] = "0123456789abcdef"[byte & 15];
}

// Whole-word number parsing for the state file and kalveron-desktop:
// decimal with an optional '-', or with hexPrefix also "0x" and hex digits.
// Fails on an empty word, trailing bytes or a value outside [min, max].
bool ParseNumber(const char *word, bool hexPrefix, int64_t min, int64_t max,
                 int64_t *value);
// One or two hex digits, no prefix.
bool ParseHexByte(const char *word, uint8_t *value);

} // namespace desktop

#endif
