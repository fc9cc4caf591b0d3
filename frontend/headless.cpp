// The headless front end: virtual time, input from a script or a test driver,
// screenshots and the speaker as WAV.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "frontend/media_files.h"
#include "frontend/platform.h"
#include "frontend/run_outputs.h"
#include "frontend/run_record.h"
#include "frontend/script.h"
#include "hostio/files.h"
#include "pc/dos.h"
#include "pc/input_watch.h"
#include "pc/output.h"
#include "pc/transliterate.h"

namespace pc {

std::string insert_before_extension(const std::string& name, const std::string& text) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!has_ext) return name + text;
    return name.substr(0, dot) + text + name.substr(dot);
}

std::string numbered_frame_name(const std::string& name, uint64_t frame) {
    char number[24];
    std::snprintf(number, sizeof number, "-%06llu", (unsigned long long)frame);
    return insert_before_extension(name, number);
}

namespace {

// One poll costs one timer tick (0.84 us) unless the options say otherwise.
constexpr Ticks kPollTicks = 1;

// Whether a script event is due at moment `m` of the machine.
bool due(const ScriptEvent& e, const Moment& m) {
    return !(m < Moment{e.at, e.call});
}

// Thrown by the host when machine time reaches --max-time.
struct TimeLimitReached {};

// A stop signal during a run (SIGINT, SIGTERM, SIGHUP): the run stops at the program's
// next call into the machine, as a closed window stops it, and the outputs are given up
// rather than left half-written. The handler is taken back after one signal, so that a
// second one ends the process at once.
std::atomic<int> stop_signal{0};
struct Stopped {};

extern "C" void note_stop_signal(int sig) {
    stop_signal.store(sig, std::memory_order_relaxed);
}

class HeadlessHost final : public Host {
  public:
    HeadlessHost(Script script, Driver* driver, RunOutputs* outputs, const Options& options,
                 Ticks poll_ticks)
        : script_(std::move(script)),
          driver_(driver),
          outputs_(outputs),
          frames_every_(options.screenshot_every),
          limit_(options.max_time_ticks),
          poll_ticks_(poll_ticks) {
        last_input_ = 0;
        for (size_t i = 0; i < script_.events.size(); ++i) {
            auto k = script_.events[i].kind;
            if (k != ScriptEvent::Kind::screenshot && k != ScriptEvent::Kind::end)
                last_input_ = i + 1;
        }
    }

    Ticks wait(Ticks current, Ticks deadline) override { return wait_to(current, deadline); }

    // Nothing but input and the timely events can end this wait, as in the window: the
    // retraces with nothing new to show that it passes run late, in order.
    Ticks wait_for_input(Ticks current, Ticks deadline, Ticks timely) override {
        (void)deadline;
        return wait_to(current, timely);
    }

    Ticks wait_to(Ticks current, Ticks deadline) {
        check_limit(current);
        if (limit_ != 0 && deadline > limit_) deadline = limit_;
        // A program that goes on waiting (hlt, pauses) for an hour of machine time after
        // its input has ended would otherwise never stop.
        if (!input_can_come()) {
            if (idle_since_ == kNoTime) idle_since_ = current;
            if (current - idle_since_ > kIdleLimit) throw InputExhausted{};
        } else {
            idle_since_ = kNoTime;
        }
        // Input for the retrace comes with the retrace, a scheduled event: it never ends a
        // wait early.
        for (size_t i = next_; i < script_.events.size(); ++i) {
            if (script_.events[i].call == 0) continue;
            Ticks at = script_.events[i].at;
            if (at < deadline) return std::max(current, at);
            break;
        }
        return deadline;
    }

    Ticks poll(Ticks current) override {
        check_limit(current);
        return current + poll_ticks_;
    }

    bool retrace() override {
        // Input that a test driver gave at this retrace, when the run is replayed.
        while (next_ < script_.events.size() && script_.events[next_].call == 0 &&
               script_.events[next_].at <= now())
            apply(script_.events[next_++]);
        render_sound(now());
        ++frames_;
        if (frames_every_ != 0 && frames_ % frames_every_ == 0)
            outputs_->series_screenshot(frames_);
        // Only a driver looks at the pictures; the machine marks them seen all the same,
        // as the window takes them, so a run wakes at the same retraces in both.
        return driver_ != nullptr;
    }

    void frame(const Frame& frame) override {
        if (driver_) driver_->on_frame(frame);
    }

    void pump_input() override {
        if (next_ >= script_.events.size()) return;
        check_stop();
        const Moment m = input_moment();
        while (next_ < script_.events.size()) {
            const ScriptEvent& e = script_.events[next_];
            // Retrace input waits for its retrace unless that has passed.
            if (e.call == 0 ? e.at >= m.tick : !due(e, m)) break;
            if (e.kind == ScriptEvent::Kind::stop) throw Interrupted{0};
            ++next_;
            apply(e);
        }
    }

    void apply(const ScriptEvent& e) {
        {
            switch (e.kind) {
                case ScriptEvent::Kind::key_down:
                    key_down(e.key);
                    break;
                case ScriptEvent::Kind::key_up:
                    key_up(e.key);
                    break;
                case ScriptEvent::Kind::mouse_move:
                    mouse_move(e.x, e.y);
                    break;
                case ScriptEvent::Kind::button_down:
                    mouse_button(e.button, true);
                    break;
                case ScriptEvent::Kind::button_up:
                    mouse_button(e.button, false);
                    break;
                case ScriptEvent::Kind::screenshot:
                    outputs_->screenshot(e.file);
                    break;
                case ScriptEvent::Kind::stop:
                case ScriptEvent::Kind::end:
                    break;
            }
        }
    }

    // Until the next line of the script (or --max-time), unless a driver or the frame
    // series wants every retrace.
    Ticks quiet_until(Ticks current) override {
        if (driver_ || frames_every_ != 0 || next_ >= script_.events.size()) return current;
        Ticks until = script_.events[next_].at;
        if (limit_ != 0) until = std::min(until, limit_);
        return std::max(current, until);
    }

    // Events of the script the run has taken so far.
    size_t taken() const { return next_; }

    bool input_can_come() override {
        if (driver_) return !driver_->input_ended();
        return next_ < last_input_;
    }

    // Sound up to `until` goes to the WAV as it is rendered; nothing is held in memory.
    void render_sound(Ticks until) {
        if (!outputs_->recording_sound()) {
            speaker_skip(until);
            return;
        }
        int16_t buf[4096];
        size_t n;
        while ((n = speaker_render(buf, sizeof buf / sizeof buf[0], until)) > 0) {
            outputs_->sound(buf, n);
            if (!outputs_->recording_sound()) {
                speaker_skip(until);
                return;
            }
        }
    }

  private:
    void check_limit(Ticks current) {
        if (stop_signal.load(std::memory_order_relaxed) != 0) throw Stopped{};
        if (limit_ != 0 && current >= limit_) throw TimeLimitReached{};
        check_stop();
    }

    // A `stop` line stops the run at the host call it names.
    void check_stop() {
        if (next_ < script_.events.size() &&
            script_.events[next_].kind == ScriptEvent::Kind::stop &&
            due(script_.events[next_], last_host_call()))
            throw Interrupted{0};
    }

    Script script_;
    Driver* driver_;
    RunOutputs* outputs_;
    size_t next_ = 0;
    size_t last_input_ = 0;  // events before this index are input
    static constexpr Ticks kNoTime = ~Ticks(0);
    static constexpr Ticks kIdleLimit = Ticks(3600) * kTimerHz;
    Ticks idle_since_ = kNoTime;  // when input_can_come() was first seen false
    uint32_t frames_every_;
    uint64_t frames_ = 0;  // retraces since boot
    Ticks limit_;          // --max-time, 0 for none
    Ticks poll_ticks_;
};

// The name that starts the front end's lines on standard error.
const char* who(const Program& program) {
    return program.name ? program.name : "headless";
}

// The command line as the program sees it on DOS: "C:\\NAME.EXE", then the arguments in
// the machine's code page (a letter that has no place there transliterated, another
// character as '?', with a warning).
std::vector<std::string> dos_command_line(const Program& program, const Options& options,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string name = program.name ? program.name : "PROGRAM";
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    words.push_back("C:\\" + name + ".EXE");
    for (size_t i = 0; i < args.size(); ++i) {
        std::string warning;
        words.push_back(argument_in_code_page(args[i], options.code_page, &warning));
        if (!warning.empty())
            std::fprintf(stderr, "%s: warning: argument %zu: %s\n", who(program), i + 1,
                         warning.c_str());
    }
    return words;
}

// Runs the outer shell's part and the program's main on the booted machine to its end,
// however it ends; each end the platform brings about is said on standard error.
RunResult run_to_end(const Program& program, const Options& options,
                     std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* name = who(program);
    try {
        if (program.prepare) program.prepare(options);
        return {RunEnd::exited, program.main(int(words.size()), argv.data())};
    } catch (const dos::ProgramExit& e) {
        return {RunEnd::exited, e.status};
    } catch (const InputExhausted&) {
        std::fprintf(stderr,
                     "%s: the input has ended and the program is waiting for input; stopped "
                     "(status 124)\n",
                     name);
        return {RunEnd::input_exhausted, 124};
    } catch (const TimeLimitReached&) {
        std::fprintf(stderr,
                     "%s: the run reached --max-time (%.3f s of machine time); stopped "
                     "(status 124)\n",
                     name, double(options.max_time_ticks) / kTimerHz);
        return {RunEnd::time_limit, 124};
    } catch (const Stopped&) {
        const int sig = stop_signal.load();
        std::fprintf(stderr, "%s: stopped by signal %d; nothing more is written (status 130)\n",
                     name, sig);
        return {RunEnd::interrupted, 130, "stopped by signal " + std::to_string(sig)};
    } catch (const Interrupted& e) {
        // A stop asked for through the machine, or a `stop` line where a recorded run was
        // stopped.
        RunResult result{RunEnd::interrupted, 130,
                         e.signal ? "stopped by signal " + std::to_string(e.signal)
                                  : "stopped where the input script says"};
        std::fprintf(stderr, "%s: %s (status 130)\n", name, result.message.c_str());
        return result;
    }
}

}  // namespace

RunResult run_headless(const Program& program, const Options& options_in,
                       const std::vector<std::string>& args, Driver* driver) {
    // A test driver sees every retrace and may give input at any of them, so machine time
    // stops at each while the program waits for input; the record keeps that, and so its
    // replay does the same.
    Options options = options_in;
    if (driver) options.wake_every_retrace = true;
    options.code_page = machine_code_page(program, options);
    // Everything the options name is checked before the machine starts: a bad name is a
    // platform error, not a file lost at the end.
    Script script;
    std::string error;
    if (!check_run(program, options, &error, &script)) {
        std::fprintf(stderr, "%s: %s\n", who(program), error.c_str());
        return {RunEnd::failed, 2};
    }
    const Ticks poll_ticks = options.poll_ticks != 0 ? options.poll_ticks : kPollTicks;
    std::unique_ptr<RunRecord> record;
    RunOutputs outputs(who(program));
    if (!open_run_record({&program, &options, &args, "headless", poll_ticks}, &record, &error) ||
        !outputs.start(options, &error)) {
        std::fprintf(stderr, "%s: %s\n", who(program), error.c_str());
        return {RunEnd::failed, 2, error};
    }
    outputs.attach(record.get());
    auto h =
        std::make_unique<HeadlessHost>(std::move(script), driver, &outputs, options, poll_ticks);
    set_host(h.get());
    struct Unset {
        ~Unset() { set_host(nullptr); }
    } unset;  // also when the program throws something else
    boot(options);
    if (record) record->started();
    if (driver) driver->on_start();

    std::vector<std::string> words = dos_command_line(program, options, args);
    stop_signal.store(0, std::memory_order_relaxed);
    const hostio::StopSignals stop_signals(note_stop_signal);  // until the outputs are done with
    RunResult result = run_to_end(program, options, words);
    result.input_taken = h->taken();
    // Files the program left open are closed by DOS when it ends: their data is written.
    flush_open_files();
    if (result.end == RunEnd::interrupted) {
        outputs.abandon();
    } else {
        h->render_sound(now());
        outputs.finish();
    }
    // The record hears of the outputs that failed, then how the run ended. The status is
    // the program's, whatever the outputs did.
    if (record) record->ended(result);
    return result;
}

}  // namespace pc
