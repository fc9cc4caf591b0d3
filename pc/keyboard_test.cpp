// Keyboard controller codes, typematic repeat and the BIOS key codes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/bios.h"
#include "pc/devices.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/input.h"
#include "pc/output.h"
#include "pc/ports.h"

namespace {

std::vector<uint8_t> received;

// A keyboard handler that records the bytes and acknowledges.
void raw_keyboard() {
    received.push_back(pc::inp(pc::kbc::kData));
    pc::outp(pc::pic::kCommand, pc::pic::kEoi);
}

class PcKeyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        received.clear();
        pc::boot(pc::BootOptions{});
    }
};

// Code set 1 make codes, written out from the keyboard's documentation.
struct Expected {
    pc::Key key;
    const char* name;
    uint8_t make;
    bool e0;
};
const Expected kCodes[] = {
    {pc::Key::Esc, "Esc", 0x01, false},
    {pc::Key::Enter, "Enter", 0x1C, false},
    {pc::Key::Space, "Space", 0x39, false},
    {pc::Key::Tab, "Tab", 0x0F, false},
    {pc::Key::Backspace, "Backspace", 0x0E, false},
    {pc::Key::Up, "Up", 0x48, true},
    {pc::Key::Down, "Down", 0x50, true},
    {pc::Key::Left, "Left", 0x4B, true},
    {pc::Key::Right, "Right", 0x4D, true},
    {pc::Key::PgUp, "PgUp", 0x49, true},
    {pc::Key::PgDn, "PgDn", 0x51, true},
    {pc::Key::Home, "Home", 0x47, true},
    {pc::Key::End, "End", 0x4F, true},
    {pc::Key::Ins, "Ins", 0x52, true},
    {pc::Key::Del, "Del", 0x53, true},
    {pc::Key::KP0, "KP0", 0x52, false},
    {pc::Key::KP1, "KP1", 0x4F, false},
    {pc::Key::KP2, "KP2", 0x50, false},
    {pc::Key::KP3, "KP3", 0x51, false},
    {pc::Key::KP4, "KP4", 0x4B, false},
    {pc::Key::KP5, "KP5", 0x4C, false},
    {pc::Key::KP6, "KP6", 0x4D, false},
    {pc::Key::KP7, "KP7", 0x47, false},
    {pc::Key::KP8, "KP8", 0x48, false},
    {pc::Key::KP9, "KP9", 0x49, false},
    {pc::Key::KPDot, "KP.", 0x53, false},
    {pc::Key::KPPlus, "KP+", 0x4E, false},
    {pc::Key::KPMinus, "KP-", 0x4A, false},
    {pc::Key::KPStar, "KP*", 0x37, false},
    {pc::Key::KPSlash, "KP/", 0x35, true},
    {pc::Key::KPEnter, "KPEnter", 0x1C, true},
    {pc::Key::LShift, "LShift", 0x2A, false},
    {pc::Key::RShift, "RShift", 0x36, false},
    {pc::Key::Ctrl, "Ctrl", 0x1D, false},
    {pc::Key::Alt, "Alt", 0x38, false},
    {pc::Key::CapsLock, "CapsLock", 0x3A, false},
    {pc::Key::NumLock, "NumLock", 0x45, false},
    {pc::Key::ScrollLock, "ScrollLock", 0x46, false},
    {pc::Key::F1, "F1", 0x3B, false},
    {pc::Key::F2, "F2", 0x3C, false},
    {pc::Key::F3, "F3", 0x3D, false},
    {pc::Key::F4, "F4", 0x3E, false},
    {pc::Key::F5, "F5", 0x3F, false},
    {pc::Key::F6, "F6", 0x40, false},
    {pc::Key::F7, "F7", 0x41, false},
    {pc::Key::F8, "F8", 0x42, false},
    {pc::Key::F9, "F9", 0x43, false},
    {pc::Key::F10, "F10", 0x44, false},
    {pc::Key::F11, "F11", 0x57, false},
    {pc::Key::F12, "F12", 0x58, false},
    {pc::Key::A, "A", 0x1E, false},
    {pc::Key::B, "B", 0x30, false},
    {pc::Key::C, "C", 0x2E, false},
    {pc::Key::D, "D", 0x20, false},
    {pc::Key::E, "E", 0x12, false},
    {pc::Key::F, "F", 0x21, false},
    {pc::Key::G, "G", 0x22, false},
    {pc::Key::H, "H", 0x23, false},
    {pc::Key::I, "I", 0x17, false},
    {pc::Key::J, "J", 0x24, false},
    {pc::Key::K, "K", 0x25, false},
    {pc::Key::L, "L", 0x26, false},
    {pc::Key::M, "M", 0x32, false},
    {pc::Key::N, "N", 0x31, false},
    {pc::Key::O, "O", 0x18, false},
    {pc::Key::P, "P", 0x19, false},
    {pc::Key::Q, "Q", 0x10, false},
    {pc::Key::R, "R", 0x13, false},
    {pc::Key::S, "S", 0x1F, false},
    {pc::Key::T, "T", 0x14, false},
    {pc::Key::U, "U", 0x16, false},
    {pc::Key::V, "V", 0x2F, false},
    {pc::Key::W, "W", 0x11, false},
    {pc::Key::X, "X", 0x2D, false},
    {pc::Key::Y, "Y", 0x15, false},
    {pc::Key::Z, "Z", 0x2C, false},
    {pc::Key::D0, "0", 0x0B, false},
    {pc::Key::D1, "1", 0x02, false},
    {pc::Key::D2, "2", 0x03, false},
    {pc::Key::D3, "3", 0x04, false},
    {pc::Key::D4, "4", 0x05, false},
    {pc::Key::D5, "5", 0x06, false},
    {pc::Key::D6, "6", 0x07, false},
    {pc::Key::D7, "7", 0x08, false},
    {pc::Key::D8, "8", 0x09, false},
    {pc::Key::D9, "9", 0x0A, false},
    {pc::Key::Minus, "-", 0x0C, false},
    {pc::Key::Equals, "=", 0x0D, false},
};

TEST_F(PcKeyboard, EveryKeySendsItsMakeAndBreakCodes) {
    static_assert(std::size(kCodes) == size_t(pc::Key::Count));
    dos::setvect(pc::vec::kKeyboard, raw_keyboard);
    for (const Expected& e : kCodes) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(pc::key_from_name(e.name), e.key);
        EXPECT_STREQ(pc::key_info(e.key).name, e.name);
        received.clear();
        pc::key_down(e.key);
        dos::delay(20);
        pc::key_up(e.key);
        dos::delay(20);
        std::vector<uint8_t> want;
        if (e.e0) want.push_back(pc::scan::kExtended);
        want.push_back(e.make);
        if (e.e0) want.push_back(pc::scan::kExtended);
        want.push_back(uint8_t(e.make | pc::scan::kBreak));
        EXPECT_EQ(received, want);
    }
}

TEST_F(PcKeyboard, EachByteIsItsOwnInterrupt) {
    // A handler that never reads port 60h sees only the first byte until it does.
    static int entries;
    entries = 0;
    dos::setvect(pc::vec::kKeyboard, [] {
        ++entries;
        pc::outp(pc::pic::kCommand, pc::pic::kEoi);
    });
    pc::key_down(pc::Key::Up);
    dos::delay(50);
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(pc::inp(pc::kbc::kStatus) & pc::kbc::kOutputFull, pc::kbc::kOutputFull);
    EXPECT_EQ(pc::inp(pc::kbc::kData), pc::scan::kExtended);
    dos::delay(50);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(pc::inp(pc::kbc::kData), 0x48);
    EXPECT_EQ(pc::inp(pc::kbc::kStatus) & pc::kbc::kOutputFull, 0);
}

TEST_F(PcKeyboard, HeldKeyRepeatsAfterHalfASecond) {
    dos::setvect(pc::vec::kKeyboard, raw_keyboard);
    pc::key_down(pc::Key::KP8);
    dos::delay(1000);
    // Makes at 0, 500 ms and then every 91.7 ms: 500, 592, 683, 775, 867, 959.
    EXPECT_EQ(received, std::vector<uint8_t>(7, 0x48));
    // A second key takes over the repeat; releasing the first stops nothing.
    received.clear();
    pc::key_down(pc::Key::A);
    pc::key_up(pc::Key::KP8);
    dos::delay(600);
    EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0xC8, 0x1E, 0x1E}));
    received.clear();
    pc::key_up(pc::Key::A);
    dos::delay(1000);
    EXPECT_EQ(received, (std::vector<uint8_t>{0x9E}));
}

struct BiosCase {
    std::vector<pc::Key> held;  // modifiers held down first
    pc::Key key;
    uint16_t code;
};

uint16_t press_and_read(const BiosCase& c) {
    for (pc::Key m : c.held) pc::key_down(m);
    pc::key_down(c.key);
    pc::key_up(c.key);
    for (pc::Key m : c.held) pc::key_up(m);
    dos::delay(30);
    uint16_t code = 0;
    EXPECT_TRUE(bios::key_ready(&code));
    uint16_t taken = bios::read_key();
    EXPECT_EQ(code, taken);
    EXPECT_FALSE(bios::key_ready());
    return taken;
}

TEST_F(PcKeyboard, BiosKeyCodes) {
    using K = pc::Key;
    const BiosCase cases[] = {
        {{}, K::Esc, 0x011B},         {{}, K::Enter, 0x1C0D},
        {{}, K::KPEnter, 0x1C0D},     {{}, K::Up, 0x4800},
        {{}, K::KP8, 0x4800},         {{}, K::Down, 0x5000},
        {{}, K::KP2, 0x5000},         {{}, K::Left, 0x4B00},
        {{}, K::KP4, 0x4B00},         {{}, K::Right, 0x4D00},
        {{}, K::KP6, 0x4D00},         {{}, K::PgUp, 0x4900},
        {{}, K::KP9, 0x4900},         {{}, K::PgDn, 0x5100},
        {{}, K::KP3, 0x5100},         {{}, K::Home, 0x4700},
        {{}, K::End, 0x4F00},         {{}, K::Ins, 0x5200},
        {{}, K::KP0, 0x5200},         {{}, K::Del, 0x5300},
        {{}, K::KPDot, 0x5300},       {{}, K::KPPlus, 0x4E2B},
        {{}, K::KPMinus, 0x4A2D},     {{}, K::KPStar, 0x372A},
        {{}, K::KPSlash, 0x352F},     {{}, K::Space, 0x3920},
        {{}, K::Tab, 0x0F09},         {{}, K::Backspace, 0x0E08},
        {{}, K::A, 0x1E61},           {{}, K::Z, 0x2C7A},
        {{}, K::D1, 0x0231},          {{}, K::D0, 0x0B30},
        {{}, K::Minus, 0x0C2D},       {{}, K::Equals, 0x0D3D},
        {{}, K::F1, 0x3B00},          {{}, K::F10, 0x4400},
        {{}, K::F12, 0x8600},         {{K::LShift}, K::A, 0x1E41},
        {{K::RShift}, K::D1, 0x0221}, {{K::LShift}, K::Tab, 0x0F00},
        {{K::LShift}, K::F1, 0x5400}, {{K::Ctrl}, K::C, 0x2E03},
        {{K::Ctrl}, K::Left, 0x7300}, {{K::Ctrl}, K::Enter, 0x1C0A},
        {{K::Alt}, K::X, 0x2D00},     {{K::Alt}, K::D1, 0x7800},
        {{K::Alt}, K::F1, 0x6800},    {{K::LShift}, K::Up, 0x4800},
    };
    for (const BiosCase& c : cases) {
        SCOPED_TRACE(pc::key_info(c.key).name);
        EXPECT_EQ(press_and_read(c), c.code);
    }
}

TEST_F(PcKeyboard, LocksToggleButNumLockKeepsTheKeypadArrows) {
    pc::key_down(pc::Key::NumLock);
    pc::key_up(pc::Key::NumLock);
    EXPECT_EQ(press_and_read({{}, pc::Key::KP8, 0}), 0x4800);
    EXPECT_EQ(press_and_read({{}, pc::Key::KP6, 0}), 0x4D00);
    EXPECT_EQ(pc::peekb(pc::bda::kDataSeg, pc::bda::kShiftFlags) & pc::bda::kNumLock,
              pc::bda::kNumLock);
    pc::key_down(pc::Key::CapsLock);
    pc::key_up(pc::Key::CapsLock);
    EXPECT_EQ(press_and_read({{}, pc::Key::Q, 0}), 0x1051);
    EXPECT_EQ(press_and_read({{pc::Key::LShift}, pc::Key::Q, 0}), 0x1071);
    // Modifiers and locks alone put nothing in the buffer.
    pc::key_down(pc::Key::Ctrl);
    pc::key_up(pc::Key::Ctrl);
    dos::delay(30);
    EXPECT_FALSE(bios::key_ready());
}

// Every key waiting in the BIOS buffer, read out; at most 32, so that a buffer whose head
// never meets its tail again ends the test instead of holding it.
std::vector<uint16_t> buffered_keys() {
    std::vector<uint16_t> got;
    while (got.size() < 32 && bios::key_ready()) got.push_back(bios::read_key());
    return got;
}

TEST_F(PcKeyboard, BufferHoldsFifteenKeys) {
    const pc::Key keys[] = {pc::Key::A, pc::Key::B, pc::Key::C, pc::Key::D, pc::Key::E};
    for (int round = 0; round < 4; ++round) {
        for (pc::Key k : keys) {
            pc::key_down(k);
            pc::key_up(k);
        }
        dos::delay(30);
    }
    const std::vector<uint16_t> got = buffered_keys();
    ASSERT_EQ(got.size(), 15u);
    EXPECT_EQ(got[0], 0x1E61);
    EXPECT_EQ(got[14], 0x1265);
}

std::vector<pc::Ticks> int9_entries;
pc::Handler bios_keyboard = nullptr;
void watch_keyboard() {
    int9_entries.push_back(pc::now());
    pc::call_as_interrupt(bios_keyboard);
}

TEST_F(PcKeyboard, EachKeyLostToAFullBufferBeepsWhileTheTimerGoesOn) {
    // 20 letters typed, none read: 15 fit, and each of the other 5 makes the BIOS beep
    // 1760 Hz for 4/64 s plus 1/64 s of silence inside the keyboard interrupt. Meanwhile
    // the timer ticks on and the keyboard keeps its next bytes: the following interrupt
    // comes when the beep is over, not sooner and not later.
    bios_keyboard = dos::getvect(pc::vec::kKeyboard);
    dos::setvect(pc::vec::kKeyboard, watch_keyboard);
    const pc::Key letters[] = {pc::Key::A, pc::Key::B, pc::Key::C, pc::Key::D, pc::Key::E,
                               pc::Key::F, pc::Key::G, pc::Key::H, pc::Key::I, pc::Key::J,
                               pc::Key::K, pc::Key::L, pc::Key::M, pc::Key::N, pc::Key::O,
                               pc::Key::P, pc::Key::Q, pc::Key::R, pc::Key::S, pc::Key::T};
    const uint32_t ticks_before = bios::tick_count();
    const pc::Ticks start = pc::now();
    for (pc::Key k : letters) {
        pc::key_down(k);
        pc::key_up(k);  // make and break queued together, 1 ms apart on the line
        dos::delay(100);
    }
    const pc::Ticks took = pc::now() - start;
    // The system tick kept time through the beeps.
    const double elapsed_ticks = double(took) / 65536.0;
    EXPECT_NEAR(double(bios::tick_count() - ticks_before), elapsed_ticks, 1.0);

    const std::vector<uint16_t> got = buffered_keys();
    ASSERT_EQ(got.size(), 15u);
    EXPECT_EQ(got[0], 0x1E61);   // a
    EXPECT_EQ(got[14], 0x186F);  // o

    // Two interrupts a key (make, break); the makes of p..t are the 31st, 33rd ... 39th.
    ASSERT_EQ(int9_entries.size(), 40u);
    const pc::Ticks unit = 1035 * 18;  // 1/64 s
    std::vector<int16_t> s(size_t(pc::kSampleRate) * 3);
    s.resize(pc::speaker_render(s.data(), s.size(), pc::now()));
    auto magnitude = [&](pc::Ticks from, pc::Ticks length, double f) {
        const size_t a = size_t(from * pc::kSampleRate / pc::kTimerHz);
        const size_t n = size_t(length * pc::kSampleRate / pc::kTimerHz);
        const double w = 2 * M_PI * f / pc::kSampleRate, c = 2 * std::cos(w);
        double p = 0, q = 0;
        for (size_t i = a; i < a + n && i < s.size(); ++i) {
            const double y = s[i] + c * p - q;
            q = p;
            p = y;
        }
        return 2 * std::sqrt(p * p + q * q - p * q * c) / double(n);
    };
    const double hz = 1193182.0 / 678;
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const pc::Ticks make = int9_entries[2 * i], after = int9_entries[2 * i + 1] - make;
        const double tone = magnitude(make + unit / 4, 3 * unit, hz);
        if (i < 15) {
            EXPECT_LT(tone, 100);
            EXPECT_LT(after, pc::ms_to_ticks(2));  // the break 1 ms after the make
        } else {
            EXPECT_GT(tone, 6000);
            EXPECT_LT(magnitude(make + unit / 4, 3 * unit, 1000.0), tone / 20);
            EXPECT_LT(magnitude(make + 4 * unit + unit / 4, unit * 3 / 4, hz), tone / 20);
            EXPECT_GE(after, 5 * unit);
            EXPECT_LT(after, 5 * unit + pc::ms_to_ticks(1));
        }
    }
}

// The BIOS keyboard interrupt, timed: an entry that holds the interrupt for the length of
// the short beep is a beep.
int beeps;
void count_beeps() {
    const pc::Ticks entered = pc::now();
    pc::call_as_interrupt(bios_keyboard);
    if (pc::now() - entered >= 5 * 1035 * 18) ++beeps;  // 5/64 s
}

struct BoundCase {
    const char* what;
    int read_first;  // keys typed and read before: the head and tail start that far in
    int typed;
    size_t kept;
};

TEST_F(PcKeyboard, TheBufferKeepsFifteenKeysAndDropsWithABeepWhatComesAfter) {
    // The BIOS buffer at 0040:001E is 16 words between a head and a tail pointer that wrap
    // at its end; head == tail means empty, so the slot before the head is never filled:
    // 15 keys fit, wherever the head stands. A key that finds the buffer full is lost, not
    // the oldest, and the BIOS gives the short beep (4/64 s of tone, 1/64 s of silence)
    // inside the interrupt.
    const BoundCase cases[] = {
        {"exactly full", 0, 15, 15},
        {"one past", 0, 16, 15},
        {"exactly full across the buffer's end", 7, 15, 15},
        {"one past across the buffer's end", 7, 16, 15},
    };
    using K = pc::Key;
    const K letters[] = {K::A, K::B, K::C, K::D, K::E, K::F, K::G, K::H,
                         K::I, K::J, K::K, K::L, K::M, K::N, K::O, K::P};
    const uint16_t codes[] = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267, 0x2368,
                              0x1769, 0x246A, 0x256B, 0x266C, 0x326D, 0x316E, 0x186F, 0x1970};
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::boot(pc::BootOptions{});
        bios_keyboard = dos::getvect(pc::vec::kKeyboard);
        dos::setvect(pc::vec::kKeyboard, count_beeps);
        for (int i = 0; i < c.read_first; ++i) {
            pc::key_down(K::D1);
            pc::key_up(K::D1);
            EXPECT_EQ(bios::read_key(), 0x0231);
        }
        beeps = 0;
        for (int i = 0; i < c.typed; ++i) {
            pc::key_down(letters[i]);
            pc::key_up(letters[i]);
            dos::delay(100);
        }
        EXPECT_EQ(beeps, int(c.typed - c.kept));
        const std::vector<uint16_t> got = buffered_keys();
        EXPECT_EQ(got, std::vector<uint16_t>(codes, codes + c.kept));
    }
}

TEST_F(PcKeyboard, ReadKeyWaitsForAKeyAndEndsWhenNoneCanCome) {
    pc::key_down(pc::Key::Esc);
    pc::Ticks t0 = pc::now();
    EXPECT_EQ(bios::read_key(), 0x011B);
    EXPECT_LT(pc::now() - t0, pc::ms_to_ticks(10));
    // Esc is still held: its repeat is input that will come.
    EXPECT_EQ(bios::read_key(), 0x011B);
    EXPECT_GE(pc::now() - t0, pc::ms_to_ticks(500));
    pc::key_up(pc::Key::Esc);
    // With the default host no more input can come.
    EXPECT_THROW(bios::read_key(), pc::InputExhausted);
}

// The BIOS keyboard interrupt's key code for every make code, with and without the E0
// prefix, under every state of the shift flags at 0040:0017. The table was taken from
// the machine's translation as it stood when the keyboard tests above were written, so
// that a change to how the codes are produced is checked against all of them, not only
// the keys a test types. Columns: no modifier, Shift, Caps Lock, Shift with Caps Lock,
// Ctrl, Alt; Alt wins over Ctrl, and Ctrl over Shift and Caps Lock. A make code missing
// from the table gives 0 in every state; with E0 it gives what it gives without unless
// it has an E0 row.
struct TranslateRow {
    uint8_t make;
    bool e0;
    uint16_t codes[6];  // normal, shift, caps, shift + caps, ctrl, alt
};
const TranslateRow kTranslate[] = {
    {0x01, false, {0x011B, 0x011B, 0x011B, 0x011B, 0x011B, 0x0100}},
    {0x02, false, {0x0231, 0x0221, 0x0231, 0x0221, 0x0000, 0x7800}},
    {0x03, false, {0x0332, 0x0340, 0x0332, 0x0340, 0x0300, 0x7900}},
    {0x04, false, {0x0433, 0x0423, 0x0433, 0x0423, 0x0000, 0x7A00}},
    {0x05, false, {0x0534, 0x0524, 0x0534, 0x0524, 0x0000, 0x7B00}},
    {0x06, false, {0x0635, 0x0625, 0x0635, 0x0625, 0x0000, 0x7C00}},
    {0x07, false, {0x0736, 0x075E, 0x0736, 0x075E, 0x071E, 0x7D00}},
    {0x08, false, {0x0837, 0x0826, 0x0837, 0x0826, 0x0000, 0x7E00}},
    {0x09, false, {0x0938, 0x092A, 0x0938, 0x092A, 0x0000, 0x7F00}},
    {0x0A, false, {0x0A39, 0x0A28, 0x0A39, 0x0A28, 0x0000, 0x8000}},
    {0x0B, false, {0x0B30, 0x0B29, 0x0B30, 0x0B29, 0x0000, 0x8100}},
    {0x0C, false, {0x0C2D, 0x0C5F, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200}},
    {0x0D, false, {0x0D3D, 0x0D2B, 0x0D3D, 0x0D2B, 0x0000, 0x8300}},
    {0x0E, false, {0x0E08, 0x0E08, 0x0E08, 0x0E08, 0x0E7F, 0x0E00}},
    {0x0F, false, {0x0F09, 0x0F00, 0x0F09, 0x0F00, 0x9400, 0xA500}},
    {0x10, false, {0x1071, 0x1051, 0x1051, 0x1071, 0x1011, 0x1000}},
    {0x11, false, {0x1177, 0x1157, 0x1157, 0x1177, 0x1117, 0x1100}},
    {0x12, false, {0x1265, 0x1245, 0x1245, 0x1265, 0x1205, 0x1200}},
    {0x13, false, {0x1372, 0x1352, 0x1352, 0x1372, 0x1312, 0x1300}},
    {0x14, false, {0x1474, 0x1454, 0x1454, 0x1474, 0x1414, 0x1400}},
    {0x15, false, {0x1579, 0x1559, 0x1559, 0x1579, 0x1519, 0x1500}},
    {0x16, false, {0x1675, 0x1655, 0x1655, 0x1675, 0x1615, 0x1600}},
    {0x17, false, {0x1769, 0x1749, 0x1749, 0x1769, 0x1709, 0x1700}},
    {0x18, false, {0x186F, 0x184F, 0x184F, 0x186F, 0x180F, 0x1800}},
    {0x19, false, {0x1970, 0x1950, 0x1950, 0x1970, 0x1910, 0x1900}},
    {0x1A, false, {0x1A5B, 0x1A7B, 0x1A5B, 0x1A7B, 0x1A1B, 0x0000}},
    {0x1B, false, {0x1B5D, 0x1B7D, 0x1B5D, 0x1B7D, 0x1B1D, 0x0000}},
    {0x1C, false, {0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}},
    {0x1E, false, {0x1E61, 0x1E41, 0x1E41, 0x1E61, 0x1E01, 0x1E00}},
    {0x1F, false, {0x1F73, 0x1F53, 0x1F53, 0x1F73, 0x1F13, 0x1F00}},
    {0x20, false, {0x2064, 0x2044, 0x2044, 0x2064, 0x2004, 0x2000}},
    {0x21, false, {0x2166, 0x2146, 0x2146, 0x2166, 0x2106, 0x2100}},
    {0x22, false, {0x2267, 0x2247, 0x2247, 0x2267, 0x2207, 0x2200}},
    {0x23, false, {0x2368, 0x2348, 0x2348, 0x2368, 0x2308, 0x2300}},
    {0x24, false, {0x246A, 0x244A, 0x244A, 0x246A, 0x240A, 0x2400}},
    {0x25, false, {0x256B, 0x254B, 0x254B, 0x256B, 0x250B, 0x2500}},
    {0x26, false, {0x266C, 0x264C, 0x264C, 0x266C, 0x260C, 0x2600}},
    {0x27, false, {0x273B, 0x273A, 0x273B, 0x273A, 0x0000, 0x0000}},
    {0x28, false, {0x2827, 0x2822, 0x2827, 0x2822, 0x0000, 0x0000}},
    {0x29, false, {0x2960, 0x297E, 0x2960, 0x297E, 0x0000, 0x0000}},
    {0x2B, false, {0x2B5C, 0x2B7C, 0x2B5C, 0x2B7C, 0x2B1C, 0x0000}},
    {0x2C, false, {0x2C7A, 0x2C5A, 0x2C5A, 0x2C7A, 0x2C1A, 0x2C00}},
    {0x2D, false, {0x2D78, 0x2D58, 0x2D58, 0x2D78, 0x2D18, 0x2D00}},
    {0x2E, false, {0x2E63, 0x2E43, 0x2E43, 0x2E63, 0x2E03, 0x2E00}},
    {0x2F, false, {0x2F76, 0x2F56, 0x2F56, 0x2F76, 0x2F16, 0x2F00}},
    {0x30, false, {0x3062, 0x3042, 0x3042, 0x3062, 0x3002, 0x3000}},
    {0x31, false, {0x316E, 0x314E, 0x314E, 0x316E, 0x310E, 0x3100}},
    {0x32, false, {0x326D, 0x324D, 0x324D, 0x326D, 0x320D, 0x3200}},
    {0x33, false, {0x332C, 0x333C, 0x332C, 0x333C, 0x0000, 0x0000}},
    {0x34, false, {0x342E, 0x343E, 0x342E, 0x343E, 0x0000, 0x0000}},
    {0x35, false, {0x352F, 0x353F, 0x352F, 0x353F, 0x0000, 0x0000}},
    {0x37, false, {0x372A, 0x372A, 0x372A, 0x372A, 0x9600, 0x0000}},
    {0x39, false, {0x3920, 0x3920, 0x3920, 0x3920, 0x3920, 0x3920}},
    {0x3B, false, {0x3B00, 0x5400, 0x3B00, 0x5400, 0x5E00, 0x6800}},
    {0x3C, false, {0x3C00, 0x5500, 0x3C00, 0x5500, 0x5F00, 0x6900}},
    {0x3D, false, {0x3D00, 0x5600, 0x3D00, 0x5600, 0x6000, 0x6A00}},
    {0x3E, false, {0x3E00, 0x5700, 0x3E00, 0x5700, 0x6100, 0x6B00}},
    {0x3F, false, {0x3F00, 0x5800, 0x3F00, 0x5800, 0x6200, 0x6C00}},
    {0x40, false, {0x4000, 0x5900, 0x4000, 0x5900, 0x6300, 0x6D00}},
    {0x41, false, {0x4100, 0x5A00, 0x4100, 0x5A00, 0x6400, 0x6E00}},
    {0x42, false, {0x4200, 0x5B00, 0x4200, 0x5B00, 0x6500, 0x6F00}},
    {0x43, false, {0x4300, 0x5C00, 0x4300, 0x5C00, 0x6600, 0x7000}},
    {0x44, false, {0x4400, 0x5D00, 0x4400, 0x5D00, 0x6700, 0x7100}},
    {0x47, false, {0x4700, 0x4700, 0x4700, 0x4700, 0x7700, 0x0000}},
    {0x48, false, {0x4800, 0x4800, 0x4800, 0x4800, 0x8D00, 0x0000}},
    {0x49, false, {0x4900, 0x4900, 0x4900, 0x4900, 0x8400, 0x0000}},
    {0x4A, false, {0x4A2D, 0x4A2D, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00}},
    {0x4B, false, {0x4B00, 0x4B00, 0x4B00, 0x4B00, 0x7300, 0x0000}},
    {0x4C, false, {0x0000, 0x0000, 0x0000, 0x0000, 0x8F00, 0x0000}},
    {0x4D, false, {0x4D00, 0x4D00, 0x4D00, 0x4D00, 0x7400, 0x0000}},
    {0x4E, false, {0x4E2B, 0x4E2B, 0x4E2B, 0x4E2B, 0x9000, 0x4E00}},
    {0x4F, false, {0x4F00, 0x4F00, 0x4F00, 0x4F00, 0x7500, 0x0000}},
    {0x50, false, {0x5000, 0x5000, 0x5000, 0x5000, 0x9100, 0x0000}},
    {0x51, false, {0x5100, 0x5100, 0x5100, 0x5100, 0x7600, 0x0000}},
    {0x52, false, {0x5200, 0x5200, 0x5200, 0x5200, 0x9200, 0x0000}},
    {0x53, false, {0x5300, 0x5300, 0x5300, 0x5300, 0x9300, 0x0000}},
    {0x57, false, {0x8500, 0x8700, 0x8500, 0x8700, 0x8900, 0x8B00}},
    {0x58, false, {0x8600, 0x8800, 0x8600, 0x8800, 0x8A00, 0x8C00}},
    {0x1C, true, {0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600}},
    {0x35, true, {0x352F, 0x352F, 0x352F, 0x352F, 0x9500, 0xA400}},
    {0x47, true, {0x4700, 0x4700, 0x4700, 0x4700, 0x7700, 0x9700}},
    {0x48, true, {0x4800, 0x4800, 0x4800, 0x4800, 0x8D00, 0x9800}},
    {0x49, true, {0x4900, 0x4900, 0x4900, 0x4900, 0x8400, 0x9900}},
    {0x4B, true, {0x4B00, 0x4B00, 0x4B00, 0x4B00, 0x7300, 0x9B00}},
    {0x4D, true, {0x4D00, 0x4D00, 0x4D00, 0x4D00, 0x7400, 0x9D00}},
    {0x4F, true, {0x4F00, 0x4F00, 0x4F00, 0x4F00, 0x7500, 0x9F00}},
    {0x50, true, {0x5000, 0x5000, 0x5000, 0x5000, 0x9100, 0xA000}},
    {0x51, true, {0x5100, 0x5100, 0x5100, 0x5100, 0x7600, 0xA100}},
    {0x52, true, {0x5200, 0x5200, 0x5200, 0x5200, 0x9200, 0xA200}},
    {0x53, true, {0x5300, 0x5300, 0x5300, 0x5300, 0x9300, 0xA300}},
};

TEST(BiosTranslate, EveryMakeCodeUnderEveryShiftState) {
    auto row_of = [](uint8_t make, bool e0) -> const TranslateRow* {
        for (const TranslateRow& r : kTranslate)
            if (r.make == make && r.e0 == e0) return &r;
        return nullptr;
    };
    constexpr uint8_t kKeypad5 = 0x4C;
    int wrong = 0;
    for (int e0 = 0; e0 < 2; ++e0) {
        for (int make = 0; make < 0x80; ++make) {
            const TranslateRow* row = row_of(uint8_t(make), e0 != 0);
            if (!row && e0) row = row_of(uint8_t(make), false);
            for (int flags = 0; flags < 0x100; ++flags) {
                const bool shift = flags & (pc::bda::kRightShift | pc::bda::kLeftShift);
                const bool ctrl = flags & pc::bda::kCtrl, alt = flags & pc::bda::kAlt;
                const bool caps = flags & pc::bda::kCapsLock;
                const int column = alt ? 5 : ctrl ? 4 : (shift ? 1 : 0) + (caps ? 2 : 0);
                uint16_t want = row ? row->codes[column] : 0;
                // Keypad 5 answers Ctrl even when Alt is held too.
                if (make == kKeypad5 && ctrl) want = row->codes[4];
                const uint16_t got = pc::detail::translate(uint8_t(make), e0 != 0, uint8_t(flags));
                if (got != want && ++wrong <= 10)
                    ADD_FAILURE() << std::hex << "make " << make << (e0 ? " after E0" : "")
                                  << ", flags " << flags << ": " << got << ", not " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
