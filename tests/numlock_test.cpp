// SetNumLock against the simulated keyboard driver and desktop, and the rule
// that keeps its buffers within one 64 KB tile.
#include <gtest/gtest.h>

#include <string>

#include "../settings/settings.h"
#include "support.h"

namespace {

// The three masks apply to shiftState[0], the first byte of the packet exchanged with the keyboard
// driver. The desktop's table keeps NumLock elsewhere, as bit 0x01 of entry 0x1D, so the tests
// check the two places separately.
constexpr uint8_t SHIFT_NUMLOCK = 0x20;
constexpr uint8_t SHIFT_SCROLLLOCK = 0x10;
constexpr uint8_t SHIFT_CAPSLOCK = 0x40;
constexpr unsigned VK_NUMLOCK_ENTRY = 0x1D;

// A buffer crosses when its first and last bytes lie in different 64 KB tiles. 256 bytes at 0xFF00
// end on 0xFFFF and fit; one byte higher, the last falls on 0x10000.
TEST(CrossesTile, TellsABufferThatStraddlesA64KBBoundary)
{
    const struct {
        uintptr_t address;
        std::size_t length;
        bool crosses;
    } cases[] = {
        {0x0, 256, false},          {0xFF00, 256, false}, // ends at the line
        {0xFF01, 256, true},        {0xFFFF, 256, true},
        {0x10000, 256, false},      {0x2FFFD, 3, false},
        {0x2FFFE, 3, true},         {0x2FFFF, 3, true},
        {0x30000, 3, false},        {0x7FFDFFFFFF80, 256, true},
        {0x7FFE00000000, 256, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrossesTile(c.address, c.length) != 0, c.crosses)
            << std::hex << c.address << " + " << std::dec << c.length;
}

// Wherever the stack stands, the buffer that the rule picks of two side by
// side lies within one tile and within the two.
TEST(CrossesTile, PicksABufferWithinOneTileWhereverTheStackStands)
{
    // 3 and 256 are the sizes of the shift-state packet and the key table. The addresses run
    // across the boundary at 0x20000 from both sides.
    for (std::size_t length : {std::size_t(3), std::size_t(256)})
        for (uintptr_t first = 0x1FC00; first < 0x20100; first++) {
            // The result is used as an index, so it must be exactly 0 or 1, not merely nonzero.
            // For 256 bytes at 0x1FF01 it is 1, which picks 0x20001.
            uintptr_t picked =
                first + length * std::size_t(CrossesTile(first, length));
            // Equality is allowed: a buffer at 0x1FF00 gives 0xFF00 + 0x100 = 0x10000 and ends on
            // the tile's last byte.
            EXPECT_LE((picked & 0xFFFF) + length, 0x10000u)
                << std::hex << first << " + " << std::dec << length;
            EXPECT_LE(picked + length, first + 2 * length);
        }
}

class SetNumLockTest : public test::DesktopTest {
protected:
    // CapsLock and ScrollLock on in both places, and every other byte busy,
    // so that a change of any bit but NumLock's shows.
    desktop::State Busy(bool numLockOn) const
    {
        desktop::State state = desktop::DefaultState();
        // Gives 0xD3 with NumLock off and 0xF3 with it on.
        state.shiftState[0] = SHIFT_CAPSLOCK | SHIFT_SCROLLLOCK | 0x83 |
                              (numLockOn ? SHIFT_NUMLOCK : 0);
        state.shiftState[1] = 0xA5;
        state.shiftState[2] = 0x5A;
        // 37 is odd, so values repeat only after 256 entries, and a table shifted by one entry
        // does not match.
        for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
            state.keyState[i] = uint8_t(i * 37 + 11);
        // Must follow the loop, which also fills this entry. Bit 0x80 stays set either way, so
        // code that overwrites the whole byte is noticed.
        state.keyState[VK_NUMLOCK_ENTRY] = numLockOn ? 0x81 : 0x80;
        return state;
    }

    // before with only the NumLock bits changed, as far as each side got.
    static desktop::State Expected(desktop::State before, bool on,
                                   bool driverChanged, bool tableChanged)
    {
        // before is a copy, so the caller can derive several expectations from one starting state.
        // The two flags are separate because either side can change while the other fails.
        if (driverChanged)
            before.shiftState[0] = on ? before.shiftState[0] | SHIFT_NUMLOCK
                                      : before.shiftState[0] & ~SHIFT_NUMLOCK;
        if (tableChanged)
            before.keyState[VK_NUMLOCK_ENTRY] =
                on ? before.keyState[VK_NUMLOCK_ENTRY] | 0x01
                   : before.keyState[VK_NUMLOCK_ENTRY] & ~0x01;
        return before;
    }
};

// Compares the system values too, so a NumLock change that disturbs an unrelated setting fails.
void ExpectSameState(const desktop::State &actual,
                     const desktop::State &expected, const std::string &what)
{
    for (unsigned i = 0; i < desktop::SHIFT_STATE_SIZE; i++)
        EXPECT_EQ(actual.shiftState[i], expected.shiftState[i])
            << what << ": shift-state byte " << i;
    for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++)
        EXPECT_EQ(actual.keyState[i], expected.keyState[i])
            << what << ": key-state entry " << i;
    for (unsigned i = 0; i < desktop::SysValueCount(); i++)
        EXPECT_EQ(actual.sysValue[i], expected.sysValue[i]) << what;
}

TEST_F(SetNumLockTest, ZeroClearsBothBitsAnyOtherValueSetsThem)
{
    // 256 has a zero low byte and INT32_MIN only its top bit set, so narrowing the value or
    // testing its sign would give the wrong answer for some row.
    const struct {
        int32_t value;
        bool on;
    } cases[] = {{0, false}, {1, true}, {2, true}, {-1, true},
                 {INT32_MIN, true}, {256, true}};
    for (auto c : cases) {
        for (bool wasOn : {false, true}) {
            desktop::State before = Busy(wasOn);
            Save(before);
            std::string what = "value " + std::to_string(c.value) +
                               (wasOn ? ", was on" : ", was off");

            EXPECT_NE(SetNumLock(c.value), 0u) << what;
            ExpectSameState(Load(), Expected(before, c.on, true, true), what);
            // A second time leaves the same state: bits are set, not toggled.
            EXPECT_NE(SetNumLock(c.value), 0u) << what;
            ExpectSameState(Load(), Expected(before, c.on, true, true), what);
        }
    }
}

TEST_F(SetNumLockTest, CallsThePlatformInOrderWithThe3BytePacket)
{
    desktop::State before = Busy(false);
    Save(before);

    ASSERT_NE(SetNumLock(1), 0u);

    std::string table;
    desktop::State after = Expected(before, true, true, true);
    for (unsigned i = 0; i < desktop::KEY_STATE_SIZE; i++) {
        // Room for a space, two digits and the terminating NUL. The first entry has no space, to
        // match the trace's format.
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", after.keyState[i]);
        table += hex;
    }
    // The packet is read, changed in one bit (d3 to f3) and written back whole, with a5 5a carried
    // through. The device is closed before the table is read (last argument 0) and installed (1).
    EXPECT_EQ(Trace(), (std::vector<std::string>{
        "DosOpen(\"\\DEV\\KBD$\", out, out, 0, 0, 0x1, 0x40, NULL) = 0 -> 1, 1",
        "DosDevIOCtl(1, 4, 0x73, NULL, 0, NULL, out[3], 3, NULL) = 0 -> d3 a5 5a",
        "DosDevIOCtl(1, 4, 0x53, in[3]=f3 a5 5a, 3, NULL, NULL, 0, NULL) = 0",
        "DosClose(1) = 0",
        "WinSetKeyboardStateTable(1, out[256], 0) = 1",
        "WinSetKeyboardStateTable(1, in[256]=" + table + ", 1) = 1",
    }));
}

// Every combination of the six injectable faults, NumLock on and off.
TEST_F(SetNumLockTest, FaultsSkipOnlyWhatLacksItsInput)
{
    // Each value is a set of faults, one bit apiece. A fault that none of the conditions below
    // names is expected to change neither result, state nor calls.
    for (unsigned faults = 0; faults < 1u << desktop::FAULT_COUNT; faults++) {
        for (bool on : {false, true}) {
            // Starts from the opposite setting, so that a step that ran and one that was skipped
            // leave different states.
            desktop::State before = Busy(!on);
            // The faults travel in the saved state, so they must be set before Save.
            before.faults = faults;
            Save(before);
            ClearTrace();
            auto failing = [&](desktop::Fault f) { return (faults & f) != 0; };
            std::string what = "faults " + std::to_string(faults) +
                               (on ? ", on" : ", off");

            uint32_t result = SetNumLock(on ? 1 : 0);

            // The driver steps form one chain and the table steps another. With DosOpen failing,
            // driverChanged is false, yet installed can still be true.
            bool opened = !failing(desktop::FAULT_DOSOPEN);
            bool read = opened && !failing(desktop::FAULT_GETSHIFTSTATE);
            bool driverChanged = read && !failing(desktop::FAULT_SETSHIFTSTATE);
            bool tableRead = !failing(desktop::FAULT_KEYSTATE_READ);
            bool installed = tableRead &&
                             !failing(desktop::FAULT_KEYSTATE_INSTALL);
            // Success depends on the table alone: a failed driver step still gives a nonzero
            // result.
            EXPECT_EQ(result != 0, installed) << what;
            ExpectSameState(Load(),
                            Expected(before, on, driverChanged, installed),
                            what);

            std::vector<std::string> calls;
            // Cuts each line to the function's name and a word for its direction. The table's
            // bytes are traced without 0x, so they cannot be mistaken for the codes 0x73 and 0x53.
            for (const std::string &line : Trace())
                calls.push_back(line.substr(0, line.find('(')) +
                                (line.find("0x73") != std::string::npos ? " get"
                                 : line.find("0x53") != std::string::npos ? " set"
                                 : line.find(", 1) =") != std::string::npos ? " install"
                                 : line.find(", 0) =") != std::string::npos ? " read"
                                 : ""));
            std::vector<std::string> expected = {"DosOpen"};
            if (opened) {
                expected.push_back("DosDevIOCtl get");
                // Tests read, not driverChanged, because a set that fails is still called and
                // traced. The install below depends on tableRead for the same reason.
                if (read)
                    expected.push_back("DosDevIOCtl set");
                // Once opened, the device is closed even when reading the shift state failed.
                expected.push_back("DosClose");
            }
            expected.push_back("WinSetKeyboardStateTable read");
            if (tableRead)
                expected.push_back("WinSetKeyboardStateTable install");
            EXPECT_EQ(calls, expected) << what;
        }
    }
}

TEST_F(SetNumLockTest, AStateFileThatCannotBeReadFailsAndStaysAsItWas)
{
    // The value is not a number, so the file cannot be parsed. Comparing the text afterwards shows
    // that it was not replaced by a default state.
    const std::string garbage = "sysvalue 9 banana\n";
    test::WriteFile(StatePath(), garbage);

    EXPECT_EQ(SetNumLock(1), 0u);
    EXPECT_EQ(test::ReadFile(StatePath()), garbage);
}

} // namespace
