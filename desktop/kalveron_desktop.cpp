// kalveron-desktop: shows and sets the simulated desktop that kalveron runs
// against on hosts other than OS/2.  Its output is fixed for scripts.
#include <cstdio>
#include <cstring>

#include "../settings/os2api.h"
#include "../settings/settings.h"
#include "../settings/words.h"
#include "state.h"
#include "store.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_STATE = 1;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: kalveron-desktop [show]\n"
    "       kalveron-desktop get sysvalue S | get shiftstate | get keystate N\n"
    "       kalveron-desktop set sysvalue S V | set shiftstate B0 B1 B2\n"
    "       kalveron-desktop set keystate N B\n"
    "       kalveron-desktop refuse sysvalue S | fail OP | heal | reset\n"
    "S: a system value's index or its keyword (BlinkRate); N, V: decimal or\n"
    "0x hex; B: a hex byte, 00 to ff, with or without 0x\n";
const char NOT_A_SYSVALUE[] =
    "not a system value of this desktop: give its keyword (BlinkRate) or "
    "its index (9, 10, 11, 13 to 18, 64, 65)";

// The driver's shift flags and the keys whose toggles show shows.
constexpr uint8_t SHIFT_SCROLLLOCK = 0x10;
constexpr uint8_t SHIFT_CAPSLOCK = 0x40;
constexpr unsigned VK_CAPSLOCK = 0x0E;
constexpr unsigned VK_SCRLLOCK = 0x1E;

struct LockKey {
    const char *name;
    uint8_t shiftFlag;
    unsigned virtualKey;
};
const LockKey LOCK_KEYS[] = {
    {"NumLock", KBDSTF_NUMLOCK_ON, VK_NUMLOCK},
    {"CapsLock", SHIFT_CAPSLOCK, VK_CAPSLOCK},
    {"ScrollLock", SHIFT_SCROLLLOCK, VK_SCRLLOCK},
};

int Usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "kalveron-desktop: %s\n", why);
    else
        std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

int StateFailure(const desktop::Error &error)
{
    std::fprintf(stderr, "kalveron-desktop: %s%s\n", error.message,
                 error.broken ? desktop::RESET_MENDS_IT : "");
    return EXIT_STATE;
}

const char *OnOff(bool on) { return on ? "on" : "off"; }

int Show(const desktop::State &state)
{
    char path[desktop::MAX_PATH];
    desktop::Error error;

    // Shown as messages show it: a path can hold any byte but NUL.
    char shown[4 * desktop::MAX_PATH];
    if (desktop::StatePath(path, sizeof path, &error)) {
        desktop::ShowName(path, shown, sizeof shown);
        std::printf("state file: %s\n", shown);
    }
    std::printf("system values:\n");
    desktop::ForEachSysValue([&](unsigned slot, const Setting &row) {
        std::printf("  %-16s %-21s %3d  %d%s\n", row.displayName,
                    row.sysValueName, int(row.sysValue),
                    int(state.sysValue[slot]),
                    state.refused[slot] ? "  (refused)" : "");
    });
    std::printf("keyboard driver shift state: %02x %02x %02x\n",
                state.shiftState[0], state.shiftState[1], state.shiftState[2]);
    for (const LockKey &key : LOCK_KEYS)
        std::printf("  %-10s %s\n", key.name,
                    OnOff(state.shiftState[0] & key.shiftFlag));
    std::printf("desktop key-state toggles:\n");
    for (const LockKey &key : LOCK_KEYS)
        std::printf("  %-10s %s (entry 0x%02x = %02x)\n", key.name,
                    OnOff(state.keyState[key.virtualKey] & KEYSTATE_TOGGLED),
                    key.virtualKey, state.keyState[key.virtualKey]);
    std::printf("faults:");
    bool any = false;
    desktop::ForEachSysValue([&](unsigned slot, const Setting &row) {
        if (state.refused[slot]) {
            std::printf(" refuse sysvalue %d", int(row.sysValue));
            any = true;
        }
    });
    for (const desktop::FaultInfo &f : desktop::FAULTS)
        if (state.faults & f.fault) {
            std::printf(" fail %s", f.name);
            any = true;
        }
    std::printf("%s\n", any ? "" : " none");
    return EXIT_OK;
}

// A system value by its index, or by the keyword of its setting in any
// letter case, as kalveron takes it.
bool SysValueOperand(char *word, int *slot)
{
    int64_t index;
    const Setting *row = nullptr;
    if (!desktop::ParseNumber(word, true, 0, 0xFFFF, &index)) {
        FoldKeyword(word);
        row = FindSetting(word);
        index = row && row->handler == HANDLER_SYSVALUE ? row->sysValue : -1;
    }
    *slot = desktop::SysValueSlot(index);
    return *slot >= 0;
}

// A byte in hex, written as a number may be, with or without 0x.
bool ByteOperand(const char *word, uint8_t *byte)
{
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word += 2;
    return desktop::ParseHexByte(word, byte);
}

bool KeyOperand(const char *word, unsigned *key)
{
    int64_t n;
    if (!desktop::ParseNumber(word, true, 0, 255, &n))
        return false;
    *key = unsigned(n);
    return true;
}

int Get(int argc, char **argv)
{
    desktop::State state;
    desktop::Error error;
    int slot;
    unsigned key;

    if (argc == 2 && std::strcmp(argv[0], "sysvalue") == 0) {
        if (!SysValueOperand(argv[1], &slot))
            return Usage(NOT_A_SYSVALUE);
        if (!desktop::LoadState(&state, &error))
            return StateFailure(error);
        std::printf("%d\n", int(state.sysValue[slot]));
        return EXIT_OK;
    }
    if (argc == 1 && std::strcmp(argv[0], "shiftstate") == 0) {
        if (!desktop::LoadState(&state, &error))
            return StateFailure(error);
        std::printf("%02x %02x %02x\n", state.shiftState[0],
                    state.shiftState[1], state.shiftState[2]);
        return EXIT_OK;
    }
    if (argc == 2 && std::strcmp(argv[0], "keystate") == 0) {
        if (!KeyOperand(argv[1], &key))
            return Usage("key-state entry must be 0 to 255");
        if (!desktop::LoadState(&state, &error))
            return StateFailure(error);
        std::printf("%02x\n", state.keyState[key]);
        return EXIT_OK;
    }
    return Usage(nullptr);
}

template <class Edit>
int Change(Edit change)
{
    desktop::Error error;
    auto changeAndWrite = [&](desktop::State *state) {
        change(state);
        return true;
    };
    return desktop::Update(changeAndWrite, &error) ? EXIT_OK
                                                    : StateFailure(error);
}

int Set(int argc, char **argv)
{
    int slot;
    unsigned key;
    int64_t value;
    uint8_t bytes[desktop::SHIFT_STATE_SIZE];

    if (argc == 3 && std::strcmp(argv[0], "sysvalue") == 0) {
        if (!SysValueOperand(argv[1], &slot))
            return Usage(NOT_A_SYSVALUE);
        if (!desktop::ParseNumber(argv[2], true, INT32_MIN, INT32_MAX,
                                  &value))
            return Usage("value must be a 32-bit number");
        return Change([&](desktop::State *s) { s->sysValue[slot] = int32_t(value); });
    }
    if (argc == 4 && std::strcmp(argv[0], "shiftstate") == 0) {
        for (unsigned i = 0; i < desktop::SHIFT_STATE_SIZE; i++)
            if (!ByteOperand(argv[1 + i], &bytes[i]))
                return Usage("shift-state bytes must be hex, 00 to ff");
        return Change([&](desktop::State *s) {
            std::memcpy(s->shiftState, bytes, sizeof bytes);
        });
    }
    if (argc == 3 && std::strcmp(argv[0], "keystate") == 0) {
        if (!KeyOperand(argv[1], &key))
            return Usage("key-state entry must be 0 to 255");
        if (!ByteOperand(argv[2], &bytes[0]))
            return Usage("key-state byte must be hex, 00 to ff");
        return Change([&](desktop::State *s) { s->keyState[key] = bytes[0]; });
    }
    return Usage(nullptr);
}

int Run(int argc, char **argv)
{
    const char *verb = argc > 1 ? argv[1] : "show";
    int operands = argc > 2 ? argc - 2 : 0;
    char **operand = argv + 2;

    // Asked for, the usage is the answer: on standard output, status 0.
    if (argc == 2 && (std::strcmp(verb, "--help") == 0 ||
                      std::strcmp(verb, "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return EXIT_OK;
    }

    if (std::strcmp(verb, "show") == 0 && operands == 0) {
        desktop::State state;
        desktop::Error error;
        return desktop::LoadState(&state, &error) ? Show(state)
                                                   : StateFailure(error);
    }
    if (std::strcmp(verb, "get") == 0)
        return Get(operands, operand);
    if (std::strcmp(verb, "set") == 0)
        return Set(operands, operand);
    if (std::strcmp(verb, "refuse") == 0 && operands == 2 &&
        std::strcmp(operand[0], "sysvalue") == 0) {
        int slot;
        if (!SysValueOperand(operand[1], &slot))
            return Usage(NOT_A_SYSVALUE);
        return Change([&](desktop::State *s) { s->refused[slot] = true; });
    }
    if (std::strcmp(verb, "fail") == 0 && operands == 1) {
        unsigned fault = desktop::FaultNamed(operand[0]);
        if (fault == 0)
            return Usage("fail takes DosOpen, KBD_GETSHIFTSTATE, "
                         "KBD_SETSHIFTSTATE, DosClose, KEYSTATE_READ or "
                         "KEYSTATE_INSTALL");
        return Change([&](desktop::State *s) { s->faults |= fault; });
    }
    if (std::strcmp(verb, "heal") == 0 && operands == 0)
        return Change([](desktop::State *s) {
            s->faults = 0;
            std::memset(s->refused, 0, sizeof s->refused);
        });
    // The one change that may replace a file that holds no state.
    if (std::strcmp(verb, "reset") == 0 && operands == 0) {
        desktop::Error error;
        return desktop::ResetState(&error) ? EXIT_OK : StateFailure(error);
    }
    return Usage(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    int status = Run(argc, argv);
    if (std::fflush(stdout) != 0 && status == EXIT_OK) {
        std::perror("kalveron-desktop: standard output");
        status = EXIT_STATE;
    }
    return status;
}
