// The machine's core: time and events, the interrupt controller, the vector table,
// port and memory dispatch, and boot.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "pc/bios.h"
#include "pc/cost.h"
#include "pc/devices.h"
#include "pc/observe.h"

namespace pc {
namespace detail {

Machine machine;

Machine::~Machine() {
    dos_release_all();
}

namespace {

// With no front end: virtual time that jumps to each deadline, polls of about 1 us,
// and no input ever.
struct VirtualClockHost final : Host {
    Ticks wait(Ticks, Ticks deadline) override { return deadline; }
    Ticks poll(Ticks current) override { return current + 1; }
    bool retrace() override { return false; }
    bool input_can_come() override { return false; }
};

VirtualClockHost default_host;
Host* current_host = nullptr;

Host& the_host() {
    return current_host ? *current_host : default_host;
}

std::atomic<int> stop_signal{0};
InputWatcher* input_watcher = nullptr;
observe::WaitWatcher* wait_watcher = nullptr;

// Every call to the host is counted within its tick (pc/input_watch.h), and is where a
// stop that was asked for takes effect.
inline void host_call() {
    Machine& m = machine;
    if (m.call_tick != m.now) {
        m.call_tick = m.now;
        m.calls = 0;
    }
    ++m.calls;
    if (int s = stop_signal.load(std::memory_order_relaxed)) throw Interrupted{s};
}

// The host hands over the input that has arrived.
void pump(Host& h) {
    host_call();
    struct Pumping {
        Pumping() { machine.in_pump = true; }
        ~Pumping() { machine.in_pump = false; }
    } pumping;
    h.pump_input();
}

}  // namespace

void watch_input(TakenInput input) {
    if (!input_watcher) return;
    input.at = input_moment();
    input_watcher->taken(input);
}

void run_due_events() {
    Machine& m = machine;
    if (m.in_events) return;
    m.in_events = true;
    while (m.now >= m.next_due) {
        if (m.pit.irq0_armed && m.pit.next_irq0 <= m.now) {
            pit_event();
        } else if (m.ega.next_toggle <= m.now) {
            retrace_event();
        } else {
            kbd_event();
        }
        reschedule();
        m.idle_polls = 0;
    }
    m.in_events = false;
}

void deliver_interrupts() {
    Machine& m = machine;
    while (m.if_flag) {
        uint8_t requests = m.pic.irr & uint8_t(~m.pic.imr);
        if (requests) {
            int irq = __builtin_ctz(requests);
            // Fully nested mode: nothing of the same or a lower priority while an
            // in-service bit is set at or above this level.
            if (m.pic.isr & ((2u << irq) - 1)) break;
            m.pic.irr &= uint8_t(~(1u << irq));
            m.pic.isr |= uint8_t(1u << irq);
            ++m.deliveries;
            m.idle_polls = 0;
            Handler h = m.vectors[pic::kIrq0Vector + irq];
            if (h) {
                // Entered at its moment with interrupts off; its entry and its own
                // instructions take their time before interrupts are on again.
                const bool saved = m.if_flag;
                m.if_flag = false;
                h();
                charge(CostOp::irq);
                m.if_flag = saved;
            } else {
                // An empty vector would crash a real PC; acknowledge instead.
                m.pic.isr &= uint8_t(~(1u << irq));
            }
            continue;
        }
        if (m.mouse.pending_condition) {
            mouse_deliver();
            continue;
        }
        break;
    }
}

void reschedule() {
    Machine& m = machine;
    Ticks t = m.ega.next_toggle;
    if (m.pit.irq0_armed) t = std::min(t, m.pit.next_irq0);
    if (!m.kbd.full && !m.kbd.disabled && !m.kbd.queue.empty()) t = std::min(t, m.kbd.next_byte);
    if (m.kbd.repeating) t = std::min(t, m.kbd.next_repeat);
    m.next_due = t;
}

Ticks next_timely_event() {
    Machine& m = machine;
    Ticks t = next_capture();
    if (m.pit.irq0_armed) t = std::min(t, m.pit.next_irq0);
    if (!m.kbd.full && !m.kbd.disabled && !m.kbd.queue.empty()) t = std::min(t, m.kbd.next_byte);
    if (m.kbd.repeating) t = std::min(t, m.kbd.next_repeat);
    return std::max(t, m.next_due);
}

void poll(bool input) {
    Machine& m = machine;
    Host& h = the_host();
    host_call();
    m.now = std::max(m.now, h.poll(m.now));
    pump(h);
    m.input_polls = input ? m.input_polls + 1 : 0;
    if (++m.idle_polls >= kIdlePolls) {
        m.idle_polls = 0;
        if (m.next_due > m.now) {
            CostWait waiting;
            host_call();
            if (m.input_polls >= kIdlePolls && !m.wake_every_retrace) {
                const Ticks timely = next_timely_event();
                m.now =
                    std::max(m.now, std::min(timely, h.wait_for_input(m.now, m.next_due, timely)));
            } else {
                m.now = std::max(m.now, h.wait(m.now, m.next_due));
            }
            pump(h);
        }
    }
    step();
}

void wait_for_input() {
    Machine& m = machine;
    CostWait waiting;
    step();
    if (m.next_due > m.now) {
        Host& h = the_host();
        host_call();
        if (m.wake_every_retrace) {
            m.now = std::max(m.now, h.wait(m.now, m.next_due));
        } else {
            const Ticks timely = next_timely_event();
            m.now = std::max(m.now, std::min(timely, h.wait_for_input(m.now, m.next_due, timely)));
        }
        pump(h);
    }
    m.idle_polls = 0;
    step();
}

void wait_until(Ticks limit) {
    Machine& m = machine;
    CostWait waiting;
    step();
    Ticks deadline = std::min(limit, m.next_due);
    if (deadline > m.now) {
        Host& h = the_host();
        host_call();
        m.now = std::max(m.now, std::min(deadline, h.wait(m.now, deadline)));
        pump(h);
    }
    m.idle_polls = 0;
    step();
}

void raise_irq(int irq) {
    machine.pic.irr |= uint8_t(1u << irq);
}

namespace {

// Kept out of a quiet stretch: the last part before the host's next event goes event by
// event, so that the input arrives exactly as it would have.
constexpr Ticks kQuietMargin = kTimerHz;

// Moves the clock on through a stretch in which nothing can happen but timer interrupts
// that only the BIOS's tick handler sees and retraces nobody looks at: the state after it
// is what those events one by one would have left.
void skip_quiet_stretch() {
    Machine& m = machine;
    const Ticks quiet = the_host().quiet_until(m.now);
    if (quiet <= m.now || quiet - m.now < 2 * kQuietMargin) return;
    const PitChannel& c0 = m.pit.ch[0];
    const bool timer_periodic = c0.mode == 2 || c0.mode == 3;
    if (!m.if_flag || m.pic.irr || m.pic.isr || (m.pic.imr & 1) || !m.pit.irq0_armed ||
        !timer_periodic || c0.pending || c0.reload == 0 || !bios_owns_timer() ||
        !m.kbd.queue.empty() || m.kbd.full || m.kbd.repeating || m.mouse.pending_condition)
        return;
    const Ticks until = quiet - kQuietMargin;
    if (m.pit.next_irq0 >= until) return;
    // The interrupts at next_irq0, next_irq0 + reload, ... before `until`.
    const uint64_t n = (until - 1 - m.pit.next_irq0) / c0.reload + 1;
    const Ticks last = m.pit.next_irq0 + (n - 1) * c0.reload;
    bios_count_ticks(n);
    m.deliveries += n;
    m.pit.next_irq0 = last + c0.reload;
    m.now = last;
    // The retrace state at `last`: frame k runs from frame_start(k), in retrace for its
    // first kRetraceTicks.
    Ega& e = m.ega;
    uint64_t k = uint64_t((unsigned __int128)last * 60 / kTimerHz);
    while (frame_start(k + 1) <= last) ++k;
    while (k > 0 && frame_start(k) > last) --k;
    if (last < frame_start(k) + kRetraceTicks) {
        e.in_retrace = true;
        e.frame = k;
        e.next_toggle = frame_start(k) + kRetraceTicks;
    } else {
        e.in_retrace = false;
        e.frame = k + 1;
        e.next_toggle = frame_start(k + 1);
    }
    m.idle_polls = 0;
    reschedule();
}

}  // namespace

void wait_for_key() {
    skip_quiet_stretch();
    wait_for_input();
}

}  // namespace detail

using detail::machine;

void set_host(Host* host) {
    detail::current_host = host;
}
Host* host() {
    return &detail::the_host();
}

Ticks now() {
    return machine.now;
}

Moment input_moment() {
    return Moment{machine.now, machine.in_pump ? machine.calls : 0};
}

Moment last_host_call() {
    return Moment{machine.call_tick, machine.calls};
}

void set_input_watcher(InputWatcher* watcher) {
    detail::input_watcher = watcher;
}

void request_stop(int signal) {
    detail::stop_signal.store(signal, std::memory_order_relaxed);
}

void clear_stop() {
    detail::stop_signal.store(0, std::memory_order_relaxed);
}

namespace observe {

void set_wait_watcher(WaitWatcher* watcher) {
    detail::wait_watcher = watcher;
}

WaitWatcher* wait_watcher() {
    return detail::wait_watcher;
}

uint32_t bios_ticks() {
    if (machine.ram.size() < bda::kLinear + bda::kSize) return 0;  // a state moved away
    const uint8_t* p = &machine.ram[bda::kLinear + bda::kTickCount];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace observe

void service() {
    detail::poll();
}

void hlt() {
    machine.if_flag = true;
    uint64_t before = machine.deliveries;
    detail::step();
    while (machine.deliveries == before) detail::wait_until(detail::kNever);
}

void spin_until(Ticks until) {
    machine.idle_polls = 0;
    while (machine.now < until) detail::wait_until(until);
}

void cli() {
    machine.if_flag = false;
}
void sti() {
    machine.if_flag = true;
    detail::step();
}
bool interrupts_enabled() {
    return machine.if_flag;
}

namespace {

uint8_t pic_read(uint16_t port) {
    auto& pic = machine.pic;
    if (port == pic::kData) return pic.imr;
    return pic.read_isr ? pic.isr : pic.irr;
}

void pic_write(uint16_t port, uint8_t v) {
    auto& pic = machine.pic;
    if (port == pic::kData) {
        if (pic.icw_left > 0) {
            --pic.icw_left;
            return;
        }
        pic.imr = v;
        return;
    }
    if (v & pic::kIcw1) {  // re-initialisation; ICW2 and ICW3/ICW4 follow on the data port
        pic.icw_left = 1 + ((v & pic::kIcw1Single) ? 0 : 1) + ((v & pic::kIcw1NeedsIcw4) ? 1 : 0);
        pic.imr = 0;
        pic.isr = 0;
        pic.irr = 0;
        return;
    }
    if (v & pic::kOcw3) {
        if (v & pic::kOcw3ReadRegister) pic.read_isr = v & pic::kOcw3ReadIsr;
        return;
    }
    // OCW2: end of interrupt.
    uint8_t cmd = v & pic::kOcw2CommandMask;
    if (cmd == pic::kEoi && pic.isr) {
        pic.isr &= uint8_t(pic.isr - 1);  // clears the highest-priority (lowest) bit
    } else if (cmd == pic::kSpecificEoi) {
        pic.isr &= uint8_t(~(1u << (v & pic::kOcw2LevelMask)));
    }
}

uint16_t crtc_base() {
    return uint16_t(machine.ram[bda::kLinear + bda::kCrtcBase] |
                    (machine.ram[bda::kLinear + bda::kCrtcBase + 1] << 8));
}

// The adapter's fixed ports 3C0h-3CFh and the CRT controller's three at its base.
bool is_ega_port(uint16_t port) {
    if (port >= attribute::kPort && port <= graphics::kData) return true;
    uint16_t base = crtc_base();
    return port == base || port == base + crtc::kDataOffset ||
           port == base + crtc::kInputStatus1Offset;
}

uint8_t dispatch_in(uint16_t port) {
    switch (port) {
        case pic::kCommand:
        case pic::kData:
            return pic_read(port);
        case timer::kChannel0:
        case timer::kChannel1:
        case timer::kChannel2:
        case timer::kControl:
            return detail::pit_read(port);
        case kbc::kData:
            return detail::kbd_read_data();
        case system_port::kPort:
            return detail::port61_read();
        case kbc::kStatus:
            return detail::kbd_read_status();
        default:
            if (is_ega_port(port)) return detail::ega_read(port);
            return 0xFF;
    }
}

}  // namespace

uint8_t inp(uint16_t port) {
    detail::poll();
    charge(CostOp::port);
    return dispatch_in(port);
}

void outp(uint16_t port, uint8_t value) {
    detail::touch();
    charge(CostOp::port);
    switch (port) {
        case pic::kCommand:
        case pic::kData:
            pic_write(port, value);
            break;
        case timer::kChannel0:
        case timer::kChannel1:
        case timer::kChannel2:
        case timer::kControl:
            detail::pit_write(port, value);
            detail::reschedule();
            break;
        case system_port::kPort:
            detail::port61_write(value);
            break;
        case kbc::kCommand:
            detail::kbd_command(value);
            break;
        default:
            if (is_ega_port(port)) detail::ega_write(port, value);
            return;
    }
    detail::step();
}

void outpw(uint16_t port, uint16_t value) {
    outp(port, uint8_t(value));
    outp(uint16_t(port + 1), uint8_t(value >> 8));
}

namespace {

// Reads of the vector table show a far pointer for each handler that is set: segment
// F000h, offset 1000h + 4n (nothing in this machine executes it).
uint8_t vector_table_byte(uint32_t addr) {
    uint8_t n = uint8_t(addr / 4);
    if (!machine.vectors[n]) return 0;
    uint16_t off = uint16_t(0x1000 + 4 * n);
    switch (addr % 4) {
        case 0:
            return uint8_t(off);
        case 1:
            return uint8_t(off >> 8);
        case 2:
            return 0x00;
        default:
            return 0xF0;
    }
}

uint8_t raw_read(uint32_t addr) {
    if (addr < 0x400) return vector_table_byte(addr);
    if (addr < 0x10000) return machine.ram[addr];
    if (addr >= 0xA0000 && addr < 0xB0000) return vram_read(uint16_t(addr - 0xA0000));
    return 0xFF;
}

void raw_write(uint32_t addr, uint8_t v) {
    if (addr < 0x400) return;  // vectors are set through set_vector/dos::setvect
    if (addr < 0x10000) {
        machine.ram[addr] = v;
        return;
    }
    if (addr >= 0xA0000 && addr < 0xB0000) vram_write(uint16_t(addr - 0xA0000), v);
}

uint32_t linear(uint16_t seg, uint16_t off) {
    return (uint32_t(seg) << 4) + off;
}

// BIOS data area reads are polls (programs watch the tick count there).
void memory_access(uint32_t addr) {
    if (addr >= bda::kLinear && addr < bda::kLinear + bda::kSize)
        detail::poll();
    else
        detail::touch();
}

}  // namespace

uint8_t peekb(uint16_t seg, uint16_t off) {
    uint32_t a = linear(seg, off);
    memory_access(a);
    return raw_read(a);
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    uint32_t a = linear(seg, off);
    memory_access(a);
    return uint16_t(raw_read(a) | (raw_read(linear(seg, uint16_t(off + 1))) << 8));
}

uint32_t peekd(uint16_t seg, uint16_t off) {
    uint32_t a = linear(seg, off);
    memory_access(a);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | raw_read(linear(seg, uint16_t(off + i)));
    return v;
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    detail::touch();
    raw_write(linear(seg, off), value);
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    detail::touch();
    raw_write(linear(seg, off), uint8_t(value));
    raw_write(linear(seg, uint16_t(off + 1)), uint8_t(value >> 8));
}

Handler vector(uint8_t n) {
    return machine.vectors[n];
}

void set_vector(uint8_t n, Handler handler) {
    detail::touch();
    machine.vectors[n] = handler;
}

void call_as_interrupt(Handler handler) {
    if (!handler) return;
    bool saved = machine.if_flag;
    machine.if_flag = false;
    handler();
    machine.if_flag = saved;
}

Regs& regs() {
    return machine.regs;
}

void int86(uint8_t n, Regs& r) {
    // Not work in itself: a loop of status calls (int 16h function 1, mouse function 3)
    // is a poll loop.
    detail::step();
    Handler h = machine.vectors[n];
    if (!h) return;
    charge(n == vec::kMouse ? CostOp::mouse : CostOp::bios);
    Regs saved = machine.regs;
    machine.regs = r;
    call_as_interrupt(h);
    r = machine.regs;
    machine.regs = saved;
    detail::step();
}

void boot(const BootOptions& options) {
    using namespace detail;
    Machine& m = machine;
    // What the last program held goes back, as DOS does when a program ends; then the
    // machine is made new, every device in its power-on state. What a boot keeps is not in
    // the machine's state (see Machine in pc/devices.h).
    dos_release_all();
    static_cast<MachineState&>(m) = MachineState{};
    m.sound = options.sound;
    m.wake_every_retrace = options.wake_every_retrace;
    cost_boot(options.machine);
    install_bios(options);
    reschedule();
    step();
}

}  // namespace pc
