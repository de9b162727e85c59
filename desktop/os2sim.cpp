// The six OS/2 operations, answered by the simulated desktop: Presentation
// Manager's system values and key-state table, and the keyboard driver
// behind \DEV\KBD$, all kept in the state file.  Every call is traced
// (trace.h), one line each, arguments as passed.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "../settings/os2api.h"
#include "../settings/words.h"
#include "store.h"
#include "trace.h"
#include "face.h"

namespace {

using desktop::TraceLine;

// OS/2 error codes that the simulated calls return.
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_INVALID_CATEGORY = 117;

// The keyboard device's handles last as long as the process, as on OS/2,
// and the threads of one process share them: a slot is taken and given
// back atomically.
constexpr HFILE FIRST_HANDLE = 1;
constexpr unsigned HANDLE_COUNT = 8;
std::atomic<bool> handleOpen[HANDLE_COUNT];

bool IsHandle(HFILE h)
{
    return h >= FIRST_HANDLE && h - FIRST_HANDLE < HANDLE_COUNT;
}

bool IsOpen(HFILE h)
{
    return IsHandle(h) && handleOpen[h - FIRST_HANDLE].load();
}

// Takes a free slot; HANDLE_COUNT when every one is taken.
unsigned TakeHandleSlot()
{
    for (unsigned slot = 0; slot < HANDLE_COUNT; slot++) {
        bool free = false;
        if (handleOpen[slot].compare_exchange_strong(free, true))
            return slot;
    }
    return HANDLE_COUNT;
}

// OS/2 device names are matched without regard to the case of A to Z.
bool IsKeyboardDevice(const char *name)
{
    const char *device = "\\dev\\kbd$";
    for (; *device != '\0'; name++, device++)
        if (FoldLetter(*name) != *device)
            return false;
    return *name == '\0';
}

// The driver reads exactly its packet; a longer or shorter claim is refused.
bool IsShiftPacket(const void *p, ULONG length)
{
    return p && length == sizeof(SHIFTSTATE);
}

APIRET GetShiftState(const desktop::Environment &environment, void *data,
                     ULONG dataLength, PULONG pcbDataLen,
                     desktop::Error *error, bool *noted)
{
    desktop::State state;
    if (!IsShiftPacket(data, dataLength))
        return ERROR_INVALID_PARAMETER;
    if (!desktop::LoadState(environment, &state, error)) {
        *noted = true;
        return ERROR_GEN_FAILURE;
    }
    if (state.faults & desktop::FAULT_GETSHIFTSTATE)
        return ERROR_GEN_FAILURE;
    std::memcpy(data, state.shiftState, sizeof(SHIFTSTATE));
    if (pcbDataLen)
        *pcbDataLen = sizeof(SHIFTSTATE);
    return NO_ERROR;
}

APIRET SetShiftState(const desktop::Environment &environment,
                     const void *params, ULONG paramLength,
                     PULONG pcbParmLen, desktop::Error *error, bool *noted)
{
    if (!IsShiftPacket(params, paramLength))
        return ERROR_INVALID_PARAMETER;
    bool failed = false;
    auto change = [&](desktop::State *state) {
        failed = state->faults & desktop::FAULT_SETSHIFTSTATE;
        if (!failed)
            std::memcpy(state->shiftState, params, sizeof(SHIFTSTATE));
        return !failed;
    };
    if (!desktop::Update(environment, change, error)) {
        *noted = true;
        return ERROR_GEN_FAILURE;
    }
    if (failed)
        return ERROR_GEN_FAILURE;
    if (pcbParmLen)
        *pcbParmLen = sizeof(SHIFTSTATE);
    return NO_ERROR;
}

// What every call does first and last: it reads the environment as it is
// then and traces itself, one line.  Where the simulated desktop itself
// could not be used (its file, folder, lock or path), which no refusal or
// injected fault stands for, that line notes why, and the program says it
// in its own voice (face.h).
class Call {
public:
    Call() : environment(desktop::ReadEnvironment()), line(environment) {}
    ~Call()
    {
        if (noted) {
            line.Note(error);
            desktop::SayUnusable(error.message, error.broken);
        }
        line.Emit();
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    desktop::Environment environment;
    TraceLine line;
    desktop::Error error;
    bool noted = false;
};

} // namespace

extern "C" {

BOOL APIENTRY WinSetSysValue(HWND hwndDesktop, LONG iSysValue, LONG lValue)
{
    Call call;
    bool refused = true;
    int slot = desktop::SysValueSlot(iSysValue);

    if (hwndDesktop == HWND_DESKTOP && slot >= 0) {
        auto change = [&](desktop::State *state) {
            refused = state->refused[slot];
            if (!refused)
                state->sysValue[slot] = lValue;
            return !refused;
        };
        call.noted = !desktop::Update(call.environment, change, &call.error);
    }
    BOOL result = !call.noted && !refused;
    call.line.Add("WinSetSysValue(%u, %d, %d) = %u", unsigned(hwndDesktop),
                  int(iSysValue), int(lValue), unsigned(result));
    return result;
}

// An index that the desktop does not know reads as 0, as on OS/2.
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue)
{
    Call call;
    LONG value = 0;
    int slot = desktop::SysValueSlot(iSysValue);

    if (hwndDesktop == HWND_DESKTOP) {
        desktop::State state;
        call.noted = !desktop::LoadState(call.environment, &state, &call.error);
        if (!call.noted && slot >= 0)
            value = state.sysValue[slot];
    }
    call.line.Add("WinQuerySysValue(%u, %d) = %d", unsigned(hwndDesktop),
                  int(iSysValue), int(value));
    return value;
}

BOOL APIENTRY WinSetKeyboardStateTable(HWND hwndDesktop, PBYTE pKeyStateTable,
                                       BOOL fSet)
{
    Call call;
    BOOL result = FALSE;

    call.line.Add("WinSetKeyboardStateTable(%u, ", unsigned(hwndDesktop));
    call.line.Buffer(pKeyStateTable, KEYSTATE_TABLE_SIZE, fSet != FALSE);
    call.line.Add(", %u)", unsigned(fSet));

    if (hwndDesktop == HWND_DESKTOP && pKeyStateTable && !fSet) {
        desktop::State state;
        call.noted = !desktop::LoadState(call.environment, &state, &call.error);
        if (!call.noted && !(state.faults & desktop::FAULT_KEYSTATE_READ)) {
            std::memcpy(pKeyStateTable, state.keyState, KEYSTATE_TABLE_SIZE);
            result = TRUE;
        }
    } else if (hwndDesktop == HWND_DESKTOP && pKeyStateTable) {
        bool failed = false;
        auto change = [&](desktop::State *state) {
            failed = state->faults & desktop::FAULT_KEYSTATE_INSTALL;
            if (!failed)
                std::memcpy(state->keyState, pKeyStateTable,
                            KEYSTATE_TABLE_SIZE);
            return !failed;
        };
        call.noted = !desktop::Update(call.environment, change, &call.error);
        result = !call.noted && !failed;
    }
    call.line.Add(" = %u", unsigned(result));
    return result;
}

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction,
                        ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
                        ULONG fsOpenMode, PEAOP2 peaop2)
{
    Call call;
    APIRET result = ERROR_OPEN_FAILED;
    unsigned slot = 0;

    call.line.Add("DosOpen(");
    if (pszFileName)
        call.line.Add("\"%s\", ", pszFileName);
    else
        call.line.Add("NULL, ");
    call.line.Pointer(phf);
    call.line.Add(", ");
    call.line.Pointer(pulAction);
    call.line.Add(", %u, %u, 0x%x, 0x%x, ", unsigned(cbFile),
                  unsigned(ulAttribute), unsigned(fsOpenFlags),
                  unsigned(fsOpenMode));
    call.line.Pointer(peaop2);
    call.line.Add(")");

    if (!pszFileName || !phf || !pulAction)
        result = ERROR_INVALID_PARAMETER;
    else if (!IsKeyboardDevice(pszFileName))
        result = ERROR_FILE_NOT_FOUND;
    else if ((slot = TakeHandleSlot()) < HANDLE_COUNT) {
        desktop::State state;
        call.noted = !desktop::LoadState(call.environment, &state, &call.error);
        if (!call.noted && !(state.faults & desktop::FAULT_DOSOPEN)) {
            *phf = FIRST_HANDLE + slot;
            *pulAction = 1; // FILE_EXISTED
            result = NO_ERROR;
        } else
            handleOpen[slot].store(false);
    }
    call.line.Add(" = %u", unsigned(result));
    if (result == NO_ERROR)
        call.line.Add(" -> %u, %u", unsigned(*phf), unsigned(*pulAction));
    return result;
}

APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function,
                            PVOID pParams, ULONG cbParmLenMax,
                            PULONG pcbParmLen, PVOID pData,
                            ULONG cbDataLenMax, PULONG pcbDataLen)
{
    Call call;
    APIRET result;

    // The driver reads no more of the parameter packet than its own 3 bytes.
    call.line.Add("DosDevIOCtl(%u, %u, 0x%02x, ", unsigned(hDevice),
                  unsigned(category), unsigned(function));
    call.line.Buffer(pParams, std::min<ULONG>(cbParmLenMax, sizeof(SHIFTSTATE)),
                     true);
    call.line.Add(", %u, ", unsigned(cbParmLenMax));
    call.line.Pointer(pcbParmLen);
    call.line.Add(", ");
    call.line.Buffer(pData, cbDataLenMax, false);
    call.line.Add(", %u, ", unsigned(cbDataLenMax));
    call.line.Pointer(pcbDataLen);
    call.line.Add(")");

    if (!IsOpen(hDevice))
        result = ERROR_INVALID_HANDLE;
    else if (category != IOCTL_KEYBOARD)
        result = ERROR_INVALID_CATEGORY;
    else if (function == KBD_GETSHIFTSTATE)
        result = GetShiftState(call.environment, pData, cbDataLenMax,
                               pcbDataLen, &call.error, &call.noted);
    else if (function == KBD_SETSHIFTSTATE)
        result = SetShiftState(call.environment, pParams, cbParmLenMax,
                               pcbParmLen, &call.error, &call.noted);
    else
        result = ERROR_INVALID_FUNCTION;

    call.line.Add(" = %u", unsigned(result));
    if (result == NO_ERROR && function == KBD_GETSHIFTSTATE) {
        call.line.Add(" -> ");
        call.line.Bytes(pData, sizeof(SHIFTSTATE));
    }
    return result;
}

APIRET APIENTRY DosClose(HFILE hFile)
{
    Call call;
    APIRET result = ERROR_INVALID_HANDLE;

    // The handle is gone whatever the answer; nothing can use it again.
    if (IsHandle(hFile) && handleOpen[hFile - FIRST_HANDLE].exchange(false)) {
        desktop::State state;
        call.noted = !desktop::LoadState(call.environment, &state, &call.error);
        result = call.noted || (state.faults & desktop::FAULT_DOSCLOSE)
                     ? ERROR_GEN_FAILURE : NO_ERROR;
    }
    call.line.Add("DosClose(%u) = %u", unsigned(hFile), unsigned(result));
    return result;
}

} // extern "C"
