// The BIOS: start-up (vector table, data area), the timer tick (int 8 and 1Ch), the
// keyboard interrupt (int 9) with its 16-slot key buffer, int 10h video and int 16h
// keyboard services.
#include "pc/bios.h"

#include <cstring>
#include <iterator>

#include "pc/clock.h"
#include "pc/devices.h"
#include "pc/observe.h"

namespace pc::detail {

namespace {

uint8_t* bda() {
    return &machine.ram[bda::kLinear];
}

uint16_t bda_word(uint16_t off) {
    return uint16_t(bda()[off] | (bda()[off + 1] << 8));
}
void set_bda_word(uint16_t off, uint16_t v) {
    bda()[off] = uint8_t(v);
    bda()[off + 1] = uint8_t(v >> 8);
}

void eoi() {
    outp(pic::kCommand, pic::kEoi);
}

// --- the beep ---
//
// The BIOS's BEEP routine as the IBM Personal Computer AT and XT Model 286 Technical
// Reference BIOS listings give it (TEST4.ASM, "BEEP" and "WAITF"): timer channel 2 in
// mode 3 at the divisor given, gate and speaker on through port 61h, then the duration
// count in units of 1/64 second (each 1035 refresh half-cycles of 15.085737 us read from
// port 61h bit 4, that is 1035 x 18 timer clocks: 15.61 ms), the speaker bits put back,
// and one more unit of silence, the minimum delay between two beeps. The interrupt flag is
// the caller's while it waits.
constexpr Ticks kBeepUnit = 1035 * 18;

void beep(uint16_t divisor, uint8_t units) {
    using system_port::kSpeakerBits;
    uint8_t original;
    {
        InterruptsOff off;
        outp(timer::kControl, timer::kSelectChannel2 | timer::kAccessLowHigh | timer::kMode3);
        outp(timer::kChannel2, uint8_t(divisor));
        outp(timer::kChannel2, uint8_t(divisor >> 8));
        original = inp(system_port::kPort);
        outp(system_port::kPort, uint8_t(original | kSpeakerBits));
    }
    spin_until(machine.now + units * kBeepUnit);
    {
        InterruptsOff off;
        // A speaker bit someone turned off during the beep stays off.
        const uint8_t now = inp(system_port::kPort);
        original = uint8_t(original & (now | ~kSpeakerBits));
        outp(system_port::kPort, uint8_t(now & ~kSpeakerBits));
    }
    spin_until(machine.now + kBeepUnit);
    {
        InterruptsOff off;
        // And one someone turned on meanwhile stays on.
        outp(system_port::kPort, uint8_t((inp(system_port::kPort) & kSpeakerBits) | original));
    }
}

// --- int 8 and 1Ch ---

void int08() {
    uint32_t t =
        uint32_t(bda_word(bios::kTickCount)) | (uint32_t(bda_word(bios::kTickCount + 2)) << 16);
    ++t;
    if (t >= bios::kTicksPerDay) {
        t = 0;
        bda()[bios::kMidnightFlag] = 1;
    }
    set_bda_word(bios::kTickCount, uint16_t(t));
    set_bda_word(bios::kTickCount + 2, uint16_t(t >> 16));
    call_as_interrupt(machine.vectors[vec::kUserTick]);
    eoi();
}

void int1c() {}

// --- int 9: scan codes to key codes ---

// The key codes of each make code: with no modifier, with Shift, with Ctrl and with Alt;
// 0 where the key gives none. Alt wins over Ctrl and Ctrl over Shift; Caps Lock swaps the
// first two columns of the letters. Keypad keys always act as cursor keys: Num Lock does
// not turn them into digits.
struct KeyCodes {
    uint16_t normal, shift, ctrl, alt;
};

constexpr KeyCodes kKeyTable[] = {
    {0x0000, 0x0000, 0x0000, 0x0000},  // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0x0000, 0x7800},  // 02 1
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2
    {0x0433, 0x0423, 0x0000, 0x7A00},  // 04 3
    {0x0534, 0x0524, 0x0000, 0x7B00},  // 05 4
    {0x0635, 0x0625, 0x0000, 0x7C00},  // 06 5
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6
    {0x0837, 0x0826, 0x0000, 0x7E00},  // 08 7
    {0x0938, 0x092A, 0x0000, 0x7F00},  // 09 8
    {0x0A39, 0x0A28, 0x0000, 0x8000},  // 0A 9
    {0x0B30, 0x0B29, 0x0000, 0x8100},  // 0B 0
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C -
    {0x0D3D, 0x0D2B, 0x0000, 0x8300},  // 0D =
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x0000},  // 1A [
    {0x1B5D, 0x1B7D, 0x1B1D, 0x0000},  // 1B ]
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // 1C Enter
    {0x0000, 0x0000, 0x0000, 0x0000},  // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0x0000, 0x0000},  // 27 ;
    {0x2827, 0x2822, 0x0000, 0x0000},  // 28 '
    {0x2960, 0x297E, 0x0000, 0x0000},  // 29 `
    {0x0000, 0x0000, 0x0000, 0x0000},  // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x0000},  // 2B backslash
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0x0000, 0x0000},  // 33 ,
    {0x342E, 0x343E, 0x0000, 0x0000},  // 34 .
    {0x352F, 0x353F, 0x0000, 0x0000},  // 35 /
    {0x0000, 0x0000, 0x0000, 0x0000},  // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x0000},  // 37 keypad *
    {0x0000, 0x0000, 0x0000, 0x0000},  // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0x0000, 0x0000, 0x0000, 0x0000},  // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0x0000, 0x0000, 0x0000, 0x0000},  // 45 Num Lock
    {0x0000, 0x0000, 0x0000, 0x0000},  // 46 Scroll Lock
    {0x4700, 0x4700, 0x7700, 0x0000},  // 47 keypad 7 / Home
    {0x4800, 0x4800, 0x8D00, 0x0000},  // 48 keypad 8 / Up
    {0x4900, 0x4900, 0x8400, 0x0000},  // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // 4A keypad -
    {0x4B00, 0x4B00, 0x7300, 0x0000},  // 4B keypad 4 / Left
    {0x0000, 0x0000, 0x8F00, 0x0000},  // 4C keypad 5
    {0x4D00, 0x4D00, 0x7400, 0x0000},  // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // 4E keypad +
    {0x4F00, 0x4F00, 0x7500, 0x0000},  // 4F keypad 1 / End
    {0x5000, 0x5000, 0x9100, 0x0000},  // 50 keypad 2 / Down
    {0x5100, 0x5100, 0x7600, 0x0000},  // 51 keypad 3 / PgDn
    {0x5200, 0x5200, 0x9200, 0x0000},  // 52 keypad 0 / Ins
    {0x5300, 0x5300, 0x9300, 0x0000},  // 53 keypad . / Del
    {0x0000, 0x0000, 0x0000, 0x0000},  // 54
    {0x0000, 0x0000, 0x0000, 0x0000},  // 55
    {0x0000, 0x0000, 0x0000, 0x0000},  // 56 (102nd key)
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
};

// The grey keys that send E0 first: the keypad's Enter and slash, and the cursor block,
// which alone has key codes with Alt. Any other key is the same with E0 as without.
struct GreyKey {
    uint8_t make;
    KeyCodes codes;
};

constexpr GreyKey kGreyKeys[] = {
    {0x1C, {0x1C0D, 0x1C0D, 0x1C0A, 0xA600}},  // keypad Enter
    {0x35, {0x352F, 0x352F, 0x9500, 0xA400}},  // keypad /
    {0x47, {0x4700, 0x4700, 0x7700, 0x9700}},  // Home
    {0x48, {0x4800, 0x4800, 0x8D00, 0x9800}},  // Up
    {0x49, {0x4900, 0x4900, 0x8400, 0x9900}},  // PgUp
    {0x4B, {0x4B00, 0x4B00, 0x7300, 0x9B00}},  // Left
    {0x4D, {0x4D00, 0x4D00, 0x7400, 0x9D00}},  // Right
    {0x4F, {0x4F00, 0x4F00, 0x7500, 0x9F00}},  // End
    {0x50, {0x5000, 0x5000, 0x9100, 0xA000}},  // Down
    {0x51, {0x5100, 0x5100, 0x7600, 0xA100}},  // PgDn
    {0x52, {0x5200, 0x5200, 0x9200, 0xA200}},  // Ins
    {0x53, {0x5300, 0x5300, 0x9300, 0xA300}},  // Del
};

constexpr uint8_t kKeypad5 = 0x4C;

bool is_letter(uint8_t make) {
    return (make >= 0x10 && make <= 0x19) || (make >= 0x1E && make <= 0x26) ||
           (make >= 0x2C && make <= 0x32);
}

}  // namespace

uint16_t translate(uint8_t make, bool e0, uint8_t flags) {
    const KeyCodes* k = nullptr;
    if (e0) {
        for (const GreyKey& g : kGreyKeys)
            if (g.make == make) k = &g.codes;
    }
    if (!k) {
        if (make >= std::size(kKeyTable)) return 0;
        k = &kKeyTable[make];
    }
    const bool ctrl = flags & bda::kCtrl;
    // Keypad 5 answers Ctrl even with Alt held too.
    if ((flags & bda::kAlt) && !(ctrl && make == kKeypad5)) return k->alt;
    if (ctrl) return k->ctrl;
    bool shift = flags & (bda::kLeftShift | bda::kRightShift);
    if ((flags & bda::kCapsLock) && is_letter(make)) shift = !shift;
    return shift ? k->shift : k->normal;
}

namespace {

// False when the buffer is full (15 keys: one slot always stays free): the key is lost.
bool buffer_put(uint16_t key) {
    uint16_t tail = bda_word(bda::kBufferTail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= bda::kBufferEnd) next = bda::kBufferStart;
    if (next == bda_word(bda::kBufferHead)) return false;
    set_bda_word(tail, key);
    set_bda_word(bda::kBufferTail, next);
    return true;
}

bool buffer_peek(uint16_t* key) {
    uint16_t head = bda_word(bda::kBufferHead);
    if (head == bda_word(bda::kBufferTail)) return false;
    *key = bda_word(head);
    return true;
}

uint16_t buffer_take() {
    uint16_t head = bda_word(bda::kBufferHead);
    uint16_t key = bda_word(head);
    head = uint16_t(head + 2);
    if (head >= bda::kBufferEnd) head = bda::kBufferStart;
    set_bda_word(bda::kBufferHead, head);
    return key;
}

// A key lost to a full buffer: the short beep, 1760 Hz (divisor 678) for 4/64 s and the
// 1/64 s after it, as the BIOS listing's keyboard interrupt does at K62 (KYBD.ASM): end of
// interrupt first, so that the timer goes on ticking, interrupts enabled (the handler runs
// with them enabled), and the keyboard interface still disabled, so that the keys typed
// meanwhile wait in the keyboard. The interrupt is held for those 78 ms.
void buffer_full_beep() {
    eoi();
    sti();
    beep(678, 4);
    cli();
}

void int09_body();

void int09() {
    // As the BIOS does: the keyboard interface disabled while a byte is handled, enabled
    // again on the way out.
    outp(kbc::kCommand, kbc::kDisableKeyboard);
    int09_body();
    outp(kbc::kCommand, kbc::kEnableKeyboard);
}

void int09_body() {
    uint8_t byte = inp(kbc::kData);
    uint8_t& mode = bda()[bda::kKeyboardMode];
    if (byte == scan::kExtended) {
        mode |= bda::kLastWasE0;
        eoi();
        return;
    }
    bool e0 = mode & bda::kLastWasE0;
    mode &= uint8_t(~bda::kLastWasE0);
    bool release = byte & scan::kBreak;
    uint8_t make = byte & scan::kMakeMask;
    uint8_t& flags = bda()[bda::kShiftFlags];
    uint8_t& held = bda()[bda::kHeldFlags];
    auto shift_key = [&](uint8_t bit) {
        if (release)
            flags &= uint8_t(~bit);
        else
            flags |= bit;
    };
    auto lock_key = [&](uint8_t bit) {
        if (release) {
            held &= uint8_t(~bit);
        } else if (!(held & bit)) {
            held |= bit;
            flags ^= bit;  // a lock toggles once per press, not on repeats
        }
    };
    switch (make) {
        case scan::kLeftShift:
        case scan::kRightShift:
            // E0 2A / E0 36 are the keyboard's fake shifts around grey keys.
            if (!e0) shift_key(make == scan::kLeftShift ? bda::kLeftShift : bda::kRightShift);
            break;
        case scan::kCtrl:
            shift_key(bda::kCtrl);
            break;
        case scan::kAlt:
            shift_key(bda::kAlt);
            break;
        case scan::kCapsLock:
            lock_key(bda::kCapsLock);
            break;
        case scan::kNumLock:
            lock_key(bda::kNumLock);
            break;
        case scan::kScrollLock:
            lock_key(bda::kScrollLock);
            break;
        default:
            if (!release) {
                uint16_t key = translate(make, e0, flags);
                if (key && !buffer_put(key)) {
                    buffer_full_beep();  // acknowledges the interrupt itself
                    return;
                }
            }
            break;
    }
    eoi();
}

// --- int 10h ---

void attr_write(uint8_t index, uint8_t value) {
    machine.ega.attr_data = false;
    ega_write(attribute::kPort, index);
    ega_write(attribute::kPort, value);
}

void int10() {
    Regs& r = regs();
    switch (r.ah()) {
        case 0x00:
            mode_set(r.al());
            break;
        case 0x05:  // select the display page: pages of 8000h bytes in mode 10h
            if (!machine.ega.text_mode) {
                uint16_t start = uint16_t((r.al() & 1) * 0x8000);
                machine.ega.frame_dirty = true;
                machine.ega.crtc[crtc::kStartHigh] = uint8_t(start >> 8);
                machine.ega.crtc[crtc::kStartLow] = uint8_t(start);
                bda()[bda::kActivePage] = r.al() & 1;
                set_bda_word(bda::kPageStart, start);
            }
            break;
        case 0x0E:
            // Teletype output. The bell sounds the beep, 896 Hz (divisor 1331) for 31/64 s
            // (the listing's WRITE_TTY, VIDEO1.ASM), with interrupts enabled as the video
            // BIOS runs, and returns when it is over. This machine draws no text: other
            // characters reach the host's console through DOS.
            if (r.al() == 0x07) {
                sti();
                beep(1331, 31);
            }
            break;
        case 0x0F:
            r.set_al(bda()[bios::kVideoMode]);
            r.set_ah(bda()[bda::kColumns]);
            r.bx = uint16_t((r.bx & 0x00FF) | (bda()[bda::kActivePage] << 8));
            break;
        case 0x10:
            if (r.al() == 0x00) {
                attr_write(r.bl() & attribute::kIndexMask, r.bh());
                ega_write(attribute::kPort, attribute::kVideoEnable);
            } else if (r.al() == 0x01) {
                attr_write(attribute::kOverscan, r.bh());
                ega_write(attribute::kPort, attribute::kVideoEnable);
            } else if (r.al() == 0x02 && r.ptr) {
                auto* table = static_cast<const uint8_t*>(r.ptr);
                for (uint8_t i = 0; i < attribute::kPaletteCount; ++i)
                    attr_write(uint8_t(attribute::kPalette + i), table[i]);
                attr_write(attribute::kOverscan, table[attribute::kPaletteCount]);
                ega_write(attribute::kPort, attribute::kVideoEnable);
            }
            break;
        default:
            break;
    }
}

// --- int 16h ---

void int16() {
    Regs& r = regs();
    switch (r.ah()) {
        case 0x00:
        case 0x10: {
            uint16_t key;
            machine.kbd.empty_polls_since = kNever;
            while (!buffer_peek(&key)) {
                if (!host()->input_can_come() && kbd_idle()) throw InputExhausted{};
                machine.if_flag = true;  // the BIOS waits with interrupts enabled
                wait_for_key();
            }
            r.ax = buffer_take();
            break;
        }
        case 0x01:
        case 0x11: {
            poll(true);
            uint16_t key;
            if (buffer_peek(&key)) {
                machine.kbd.empty_polls_since = kNever;
                r.ax = key;
                r.flags &= uint16_t(~Regs::kZeroFlag);
            } else {
                r.flags |= Regs::kZeroFlag;
                auto& since = machine.kbd.empty_polls_since;
                if (host()->input_can_come() || !kbd_idle()) {
                    since = kNever;
                } else if (since == kNever) {
                    since = machine.now;
                } else if (machine.now - since >= Ticks(60) * kTimerHz) {
                    throw InputExhausted{};
                }
            }
            break;
        }
        case 0x02:
            r.set_al(bda()[bda::kShiftFlags]);
            break;
        default:
            break;
    }
}

}  // namespace

bool bios_owns_timer() {
    return machine.vectors[0x08] == int08 && machine.vectors[0x1C] == int1c;
}

void bios_count_ticks(uint64_t n) {
    const uint64_t t =
        uint64_t(bda_word(bios::kTickCount)) | (uint64_t(bda_word(bios::kTickCount + 2)) << 16);
    const uint64_t after = t + n;
    const uint64_t count = after % bios::kTicksPerDay;
    if (after >= bios::kTicksPerDay) bda()[bios::kMidnightFlag] = 1;
    set_bda_word(bios::kTickCount, uint16_t(count));
    set_bda_word(bios::kTickCount + 2, uint16_t(count >> 16));
}

void install_bios(const BootOptions& options) {
    Machine& m = machine;
    m.vectors[vec::kTimer] = int08;
    m.vectors[vec::kKeyboard] = int09;
    m.vectors[vec::kVideo] = int10;
    m.vectors[vec::kKeyboardBios] = int16;
    m.vectors[vec::kUserTick] = int1c;
    uint8_t* d = bda();
    set_bda_word(bda::kEquipment, 0x0021);  // diskette, EGA (bits 4-5 zero), 80 columns
    set_bda_word(bda::kMemorySize, 640);    // KiB of conventional memory
    set_bda_word(bda::kBufferHead, bda::kBufferStart);
    set_bda_word(bda::kBufferTail, bda::kBufferStart);
    set_bda_word(bda::kBufferStartPtr, bda::kBufferStart);
    set_bda_word(bda::kBufferEndPtr, bda::kBufferEnd);
    d[bda::kEgaInfo] = 0x60;      // EGA with 256 KiB, active
    d[bda::kEgaSwitches] = 0xF9;  // switches: enhanced colour display
    mode_set(0x03);               // the machine starts in text mode
    // The time of day and date of the DOS clock.
    int64_t cs = options.start_time_cs;
    CivilTime ct = civil_from_cs(cs);
    m.dos.year = uint16_t(ct.year);
    m.dos.month = uint8_t(ct.month);
    m.dos.day = uint8_t(ct.day);
    int64_t day_cs = cs % 8640000;
    if (day_cs < 0) day_cs += 8640000;
    // Ticks since midnight, rounded up so that the time read back is not earlier
    // than the start time.
    uint64_t ticks = (uint64_t(day_cs) * kTimerHz + 6553600 - 1) / 6553600;
    if (ticks >= bios::kTicksPerDay) ticks = bios::kTicksPerDay - 1;
    set_bda_word(bios::kTickCount, uint16_t(ticks));
    set_bda_word(bios::kTickCount + 2, uint16_t(ticks >> 16));
    // Channel 0 at divisor 65536 in mode 3, as the BIOS leaves it.
    PitChannel& c0 = m.pit.ch[0];
    c0.mode = 3;
    c0.access = timer::kAccessLowHigh;
    c0.reload = 65536;
    c0.loaded = true;
    c0.start = 0;
    m.pit.irq0_armed = true;
    m.pit.next_irq0 = 65536;
    m.pit.ch[2].mode = 3;
    m.pit.ch[2].reload = 1331;  // the BIOS beep tone
    m.dos.memory_budget = options.memory;
    m.dos.dir = options.dir;
    m.dos.data_dir = options.data_dir;
    m.dos.code_page = options.code_page;
    m.dos.files_cp866 = options.files_cp866;
    m.mouse.present = options.mouse;
    if (options.mouse) install_mouse_driver();
}

}  // namespace pc::detail

namespace bios {

void set_mode(uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    pc::int86(pc::vec::kVideo, r);
}

void set_all_palette(const uint8_t* table17) {
    pc::Regs r;
    r.ax = 0x1002;
    r.ptr = table17;
    pc::int86(pc::vec::kVideo, r);
}

void teletype(uint8_t character) {
    pc::Regs r;
    r.ax = uint16_t(0x0E00 | character);
    pc::int86(pc::vec::kVideo, r);
}

uint16_t read_key() {
    if (pc::observe::WaitWatcher* watcher = pc::observe::wait_watcher()) watcher->key_wait_begins();
    pc::Regs r;
    r.ax = 0x0000;
    pc::int86(pc::vec::kKeyboardBios, r);
    return r.ax;
}

bool key_ready(uint16_t* code) {
    pc::Regs r;
    r.ax = 0x0100;
    pc::int86(pc::vec::kKeyboardBios, r);
    if (r.flags & pc::Regs::kZeroFlag) return false;
    if (code) *code = r.ax;
    return true;
}

uint32_t tick_count() {
    return pc::peekd(kDataSeg, kTickCount);
}

}  // namespace bios
