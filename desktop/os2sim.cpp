// The six OS/2 operations, answered by the simulated desktop: Presentation
// Manager's system values and key-state table, and the keyboard driver
// behind \DEV\KBD$, all kept in the state file.  Every call is appended to
// the file that KALVERON_TRACE names, one line each, arguments as passed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../settings/os2api.h"
#include "../settings/words.h"
#include "store.h"
#include "face.h"


namespace {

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

// Whether the trace st, in folder, may be written: a regular file, a FIFO
// or a device of the caller's or root's, with no other name, and where
// another user may have put it (see Exposed), the caller's own.
bool IsTrustedTrace(const struct stat &st, const struct stat &folder,
                    const char *path, desktop::Error *error)
{
    char reason[100];
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return desktop::FailWhatItIs(error, path,
                                     "not a file, a FIFO or a device",
                                     nullptr, "", st);
    if (!desktop::OwnedByCallerOrRoot(st.st_uid)) {
        std::snprintf(reason, sizeof reason,
                      "owned by uid %u, not by you or root",
                      unsigned(st.st_uid));
        return desktop::Fail(error, path, reason);
    }
    if (st.st_nlink != 1) {
        std::snprintf(reason, sizeof reason,
                      "has %u names: another user may have linked it there",
                      unsigned(st.st_nlink));
        return desktop::Fail(error, path, reason);
    }
    if (desktop::Exposed(folder) && st.st_uid != ::geteuid())
        return desktop::FailPlanted(error, path, "it", nullptr, st.st_uid,
                                    folder);
    return true;
}

// Opens the trace by the walk's rules, as the state file is reached; its
// own name may be the caller's or root's link (/dev/stderr is one).  What
// is there is examined before it is opened, and must be trusted as above,
// but a file that this process has open already, reached through /proc,
// is its own whatever it is.  A missing trace is made, exclusively and
// private; nothing that exists is opened to be created.
int OpenTrace(const char *path, desktop::Error *error)
{
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    desktop::Place place;
    if (!desktop::FindFolder(path, false, &place, error))
        return -1;
    // Made only in its own folder, where it is missing: not at the end of
    // a link, nor in a folder that is missing on the way.
    bool creatable = !place.missing;
    for (;;) {
        struct stat st;
        int handle = desktop::OpenHandle(&place, &st, true, path, error);
        if (handle >= 0) {
            int fd = -1;
            if ((place.openFile ||
                 IsTrustedTrace(st, place.held, path, error)) &&
                (fd = desktop::Reopen(place.folder, place.Name(), handle,
                                      flags)) < 0)
                desktop::FailErrno(error, path, "cannot open");
            ::close(handle);
            return fd;
        }
        if (!place.missing)
            return -1;
        if (creatable && !place.linked) {
            int fd = ::openat(
                place.folder, place.Name(),
                flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            if (fd >= 0 || errno != EEXIST) {
                if (fd < 0)
                    desktop::FailErrnoIn(error, path, "cannot open",
                                         place.held);
                return fd;
            }
            place.missing = false; // made meanwhile: examined as it is
            continue;
        }
        errno = ENOENT;
        desktop::FailErrno(error, path, "cannot open");
        return -1;
    }
}

// A trace that cannot be written is said once a process, on standard error,
// and the run goes on without it.
void TellOnce(const desktop::Error &error)
{
    static std::atomic<bool> told(false);
    if (told.exchange(true))
        return;
    char line[sizeof error.message + 40];
    int n = std::snprintf(line, sizeof line, "KALVERON_TRACE: %s\n",
                          error.message);
    if (n > 0) {
        ssize_t ignored = ::write(
            STDERR_FILENO, line, std::min(std::size_t(n), sizeof line - 1));
        (void)ignored;
    }
}

// One line of the trace.
class TraceLine {
public:
    // Nothing is formatted unless a trace is wanted: printf costs more than
    // a whole run may.
    explicit TraceLine(const desktop::Environment &environment)
        : file_(environment.trace)
    {
        if (file_ && !*file_)
            file_ = nullptr;
    }
    void Add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!file_)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format,
                               args);
        va_end(args);
        // A line too long for the buffer is cut, and keeps its line end.
        if (n > 0)
            used_ += std::min(std::size_t(n), sizeof text_ - used_ - 1);
    }
    void Bytes(const void *bytes, std::size_t length)
    {
        if (!file_)
            return;
        const BYTE *b = static_cast<const BYTE *>(bytes);
        for (std::size_t i = 0; i < length; i++)
            Add(i == 0 ? "%02x" : " %02x", b[i]);
    }
    // A buffer argument: NULL as such, else its length and, for an input,
    // its bytes.
    void Buffer(const void *p, std::size_t length, bool input)
    {
        if (!p) {
            Add("NULL");
            return;
        }
        Add("%s[%zu]", input ? "in" : "out", length);
        if (input && length > 0) {
            Add("=");
            Bytes(p, length);
        }
    }
    void Pointer(const void *p) { Add("%s", p ? "out" : "NULL"); }
    void Note(const desktop::Error &error) { Add(" # %s", error.message); }
    // Appends the line to the trace file in one write, so that the lines of
    // parallel runs do not interleave.  The open does not wait, on a FIFO
    // that nobody reads or on a device; the write then may.
    void Emit()
    {
        if (!file_)
            return;
        text_[used_] = '\n';
        desktop::Error error;
        int fd = OpenTrace(file_, &error);
        if (fd < 0) {
            TellOnce(error);
            return;
        }
        // The status flags that F_SETFL sets: O_APPEND kept, O_NONBLOCK off.
        if (::fcntl(fd, F_SETFL, O_APPEND) != -1) {
            ssize_t ignored = ::write(fd, text_, used_ + 1);
            (void)ignored;
        }
        ::close(fd);
    }

private:
    const char *file_;
    // The longest call, the key-state table's with a note, takes about
    // 1,600 bytes; the last byte is kept for the line end.
    char text_[2048];
    std::size_t used_ = 0;
};

// The simulated desktop itself could not be used (its file, folder, lock
// or path), which no refusal or injected fault stands for: the trace notes
// why, and the program says it in its own voice (face.h).
void Unusable(TraceLine &line, const desktop::Error &error)
{
    line.Note(error);
    desktop::SayUnusable(error.message, error.broken);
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

} // namespace

extern "C" {

BOOL APIENTRY WinSetSysValue(HWND hwndDesktop, LONG iSysValue, LONG lValue)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    bool refused = true;
    int slot = desktop::SysValueSlot(iSysValue);

    if (hwndDesktop == HWND_DESKTOP && slot >= 0) {
        auto change = [&](desktop::State *state) {
            refused = state->refused[slot];
            if (!refused)
                state->sysValue[slot] = lValue;
            return !refused;
        };
        noted = !desktop::Update(environment, change, &error);
    }
    BOOL result = !noted && !refused;
    line.Add("WinSetSysValue(%u, %d, %d) = %u", unsigned(hwndDesktop),
             int(iSysValue), int(lValue), unsigned(result));
    if (noted)
        Unusable(line, error);
    line.Emit();
    return result;
}

// An index that the desktop does not know reads as 0, as on OS/2.
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    LONG value = 0;
    int slot = desktop::SysValueSlot(iSysValue);

    if (hwndDesktop == HWND_DESKTOP) {
        desktop::State state;
        noted = !desktop::LoadState(environment, &state, &error);
        if (!noted && slot >= 0)
            value = state.sysValue[slot];
    }
    line.Add("WinQuerySysValue(%u, %d) = %d", unsigned(hwndDesktop),
             int(iSysValue), int(value));
    if (noted)
        Unusable(line, error);
    line.Emit();
    return value;
}

BOOL APIENTRY WinSetKeyboardStateTable(HWND hwndDesktop, PBYTE pKeyStateTable,
                                       BOOL fSet)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    BOOL result = FALSE;

    line.Add("WinSetKeyboardStateTable(%u, ", unsigned(hwndDesktop));
    line.Buffer(pKeyStateTable, KEYSTATE_TABLE_SIZE, fSet != FALSE);
    line.Add(", %u)", unsigned(fSet));

    if (hwndDesktop == HWND_DESKTOP && pKeyStateTable && !fSet) {
        desktop::State state;
        noted = !desktop::LoadState(environment, &state, &error);
        if (!noted && !(state.faults & desktop::FAULT_KEYSTATE_READ)) {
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
        noted = !desktop::Update(environment, change, &error);
        result = !noted && !failed;
    }
    line.Add(" = %u", unsigned(result));
    if (noted)
        Unusable(line, error);
    line.Emit();
    return result;
}

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction,
                        ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
                        ULONG fsOpenMode, PEAOP2 peaop2)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    APIRET result = ERROR_OPEN_FAILED;
    unsigned slot = 0;

    line.Add("DosOpen(");
    if (pszFileName)
        line.Add("\"%s\", ", pszFileName);
    else
        line.Add("NULL, ");
    line.Pointer(phf);
    line.Add(", ");
    line.Pointer(pulAction);
    line.Add(", %u, %u, 0x%x, 0x%x, ", unsigned(cbFile), unsigned(ulAttribute),
             unsigned(fsOpenFlags), unsigned(fsOpenMode));
    line.Pointer(peaop2);
    line.Add(")");

    if (!pszFileName || !phf || !pulAction)
        result = ERROR_INVALID_PARAMETER;
    else if (!IsKeyboardDevice(pszFileName))
        result = ERROR_FILE_NOT_FOUND;
    else if ((slot = TakeHandleSlot()) < HANDLE_COUNT) {
        desktop::State state;
        noted = !desktop::LoadState(environment, &state, &error);
        if (!noted && !(state.faults & desktop::FAULT_DOSOPEN)) {
            *phf = FIRST_HANDLE + slot;
            *pulAction = 1; // FILE_EXISTED
            result = NO_ERROR;
        } else
            handleOpen[slot].store(false);
    }
    line.Add(" = %u", unsigned(result));
    if (result == NO_ERROR)
        line.Add(" -> %u, %u", unsigned(*phf), unsigned(*pulAction));
    if (noted)
        Unusable(line, error);
    line.Emit();
    return result;
}

APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function,
                            PVOID pParams, ULONG cbParmLenMax,
                            PULONG pcbParmLen, PVOID pData,
                            ULONG cbDataLenMax, PULONG pcbDataLen)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    APIRET result;

    // The driver reads no more of the parameter packet than its own 3 bytes.
    line.Add("DosDevIOCtl(%u, %u, 0x%02x, ", unsigned(hDevice),
             unsigned(category), unsigned(function));
    line.Buffer(pParams, std::min<ULONG>(cbParmLenMax, sizeof(SHIFTSTATE)),
                true);
    line.Add(", %u, ", unsigned(cbParmLenMax));
    line.Pointer(pcbParmLen);
    line.Add(", ");
    line.Buffer(pData, cbDataLenMax, false);
    line.Add(", %u, ", unsigned(cbDataLenMax));
    line.Pointer(pcbDataLen);
    line.Add(")");

    if (!IsOpen(hDevice))
        result = ERROR_INVALID_HANDLE;
    else if (category != IOCTL_KEYBOARD)
        result = ERROR_INVALID_CATEGORY;
    else if (function == KBD_GETSHIFTSTATE)
        result = GetShiftState(environment, pData, cbDataLenMax, pcbDataLen,
                               &error, &noted);
    else if (function == KBD_SETSHIFTSTATE)
        result = SetShiftState(environment, pParams, cbParmLenMax, pcbParmLen,
                               &error, &noted);
    else
        result = ERROR_INVALID_FUNCTION;

    line.Add(" = %u", unsigned(result));
    if (result == NO_ERROR && function == KBD_GETSHIFTSTATE) {
        line.Add(" -> ");
        line.Bytes(pData, sizeof(SHIFTSTATE));
    }
    if (noted)
        Unusable(line, error);
    line.Emit();
    return result;
}

APIRET APIENTRY DosClose(HFILE hFile)
{
    desktop::Environment environment = desktop::ReadEnvironment();
    TraceLine line(environment);
    desktop::Error error;
    bool noted = false;
    APIRET result = ERROR_INVALID_HANDLE;

    // The handle is gone whatever the answer; nothing can use it again.
    if (IsHandle(hFile) && handleOpen[hFile - FIRST_HANDLE].exchange(false)) {
        desktop::State state;
        noted = !desktop::LoadState(environment, &state, &error);
        result = noted || (state.faults & desktop::FAULT_DOSCLOSE)
                     ? ERROR_GEN_FAILURE : NO_ERROR;
    }
    line.Add("DosClose(%u) = %u", unsigned(hFile), unsigned(result));
    if (noted)
        Unusable(line, error);
    line.Emit();
    return result;
}

} // extern "C"
