// A state's text, as a change writes it and kalveron-desktop shows it.
#include "state.h"
#include "../settings/words.h"

#include <cstring>

namespace desktop {

namespace {

// Builds the text by hand: printf costs more than a whole run may.  The
// caller's buffer holds MAX_TEXT bytes, more than the longest state.
class Text {
public:
    explicit Text(char *text) : begin_(text), out_(text) {}
    // A text of this program's, whose length is known as it is compiled.
    template <std::size_t N> void Put(const char (&s)[N])
    {
        std::memcpy(out_, s, N - 1);
        out_ += N - 1;
    }
    void Put(const char *s)
    {
        char *out = out_;
        while (*s != '\0')
            *out++ = *s++;
        out_ = out;
    }
    void Char(char c) { *out_++ = c; }
    void Hex(uint8_t b)
    {
        FormatHexByte(b, out_);
        out_ += 2;
    }
    void Decimal(int32_t v)
    {
        out_ += FormatValue(v, out_);
    }
    std::size_t Finish()
    {
        *out_ = '\0';
        return std::size_t(out_ - begin_);
    }

private:
    char *begin_;
    char *out_;
};

} // namespace

std::size_t FormatState(const State &state, char (&text)[MAX_TEXT])
{
    Text t(text);

    t.Put("# kalveron simulated desktop: see kalveron-desktop(1)\n");
    ForEachSysValue([&](unsigned slot, const Setting &row) {
        t.Put("sysvalue ");
        t.Decimal(row.sysValue);
        t.Char(' ');
        t.Decimal(state.sysValue[slot]);
        t.Char('\n');
    });
    t.Put("shiftstate");
    for (uint8_t b : state.shiftState) {
        t.Char(' ');
        t.Hex(b);
    }
    t.Char('\n');
    for (unsigned key = 0; key < KEY_STATE_SIZE; key++) {
        // Most entries are 00: eight at a time are passed over at once.
        uint64_t eight;
        if (key % 8 == 0 && key + 8 <= KEY_STATE_SIZE) {
            std::memcpy(&eight, &state.keyState[key], sizeof eight);
            if (eight == 0) {
                key += 7;
                continue;
            }
        }
        if (state.keyState[key] != 0) {
            t.Put("keystate ");
            t.Hex(uint8_t(key));
            t.Char(' ');
            t.Hex(state.keyState[key]);
            t.Char('\n');
        }
    }
    ForEachSysValue([&](unsigned slot, const Setting &row) {
        if (state.refused[slot]) {
            t.Put("refuse ");
            t.Decimal(row.sysValue);
            t.Char('\n');
        }
    });
    for (const FaultInfo &f : FAULTS)
        if (state.faults & f.fault) {
            t.Put("fail ");
            t.Put(f.name);
            t.Char('\n');
        }
    t.Put("end\n");
    return t.Finish();
}

} // namespace desktop
