// The trace of the platform calls: one line a call, appended to the file
// that KALVERON_TRACE names, reached by the walk's rules (walk.h).  A trace
// that cannot be written is said once a process, and the run goes on.
#ifndef KALVERON_DESKTOP_TRACE_H
#define KALVERON_DESKTOP_TRACE_H

#include <cstddef>

#include "store.h"

namespace desktop {

// One line of the trace.
class TraceLine {
public:
    // Nothing is formatted unless a trace is wanted: printf costs more than
    // a whole run may.
    explicit TraceLine(const Environment &environment);
    void Add(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void Bytes(const void *bytes, std::size_t length);
    // A buffer argument: NULL as such, else its length and, for an input,
    // its bytes.
    void Buffer(const void *p, std::size_t length, bool input);
    void Pointer(const void *p) { Add("%s", p ? "out" : "NULL"); }
    void Note(const Error &error) { Add(" # %s", error.message); }
    // Appends the line to the trace file in one write, so that the lines of
    // parallel runs do not interleave.  The open does not wait, on a FIFO
    // that nobody reads or on a device; the write then may.
    void Emit();

private:
    const char *file_;
    // The longest call, the key-state table's with a note, takes about
    // 1,600 bytes; the last byte is kept for the line end.
    char text_[2048];
    std::size_t used_ = 0;
};

} // namespace desktop

#endif
