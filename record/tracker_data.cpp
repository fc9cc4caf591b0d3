// The tracker's data: rec-samples (a row per pass and per transition step) and rec-events.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/input.h"
#include "pc/machine.h"
#include "pc/observe.h"
#include "pc/ports.h"
#include "record/csv.h"
#include "record/row_queue.h"
#include "record/run.h"
#include "tracker/game.h"
#include "tracker/observer.h"
#include "tracker/operator_keys.h"
#include "tracker/scoring.h"

namespace record {

namespace {

using tracker::game;

// The name of a key state as use_key takes it (modifier byte high, scan code low).
std::string key_name(uint16_t key) {
    static constexpr struct {
        uint8_t bit;
        const char* name;
    } kModifiers[] = {{pc::bda::kRightShift, "RShift"},
                      {pc::bda::kLeftShift, "LShift"},
                      {pc::bda::kCtrl, "Ctrl"},
                      {pc::bda::kAlt, "Alt"},
                      {pc::bda::kScrollLock, "ScrollLock"},
                      {pc::bda::kNumLock, "NumLock"},
                      {pc::bda::kCapsLock, "CapsLock"}};
    std::string name;
    for (const auto& m : kModifiers)
        if ((key >> 8) & m.bit) name += std::string(m.name) + "+";
    const uint8_t scan = uint8_t(key);
    // The keypad's codes, as the test knows its keys; other keys by their main key's name.
    switch (scan) {
        case 0:
            return name + "none";
        case tracker::kScanUp:
            return name + "Up";
        case tracker::kScanDown:
            return name + "Down";
        case tracker::kScanLeft:
            return name + "Left";
        case tracker::kScanRight:
            return name + "Right";
        case tracker::kScanPgUp:
            return name + "PgUp";
        case tracker::kScanPgDn:
            return name + "PgDn";
        case tracker::kScanIns:
            return name + "Ins";
        case tracker::kScanDel:
            return name + "Del";
        default:
            break;
    }
    for (size_t k = 0; k < size_t(pc::Key::Count); ++k) {
        const pc::KeyInfo& info = pc::key_info(pc::Key(k));
        if (info.make == scan && !info.e0) return name + info.name;
    }
    return name + "scan" + std::to_string(scan);
}

// A row of rec-samples as plain values; kNA where the row has no value.
constexpr int32_t kNA = std::numeric_limits<int32_t>::min();
struct Sample {
    int64_t pass;
    pc::Ticks time;
    int32_t system_ticks, test_time, path_centi, target_x, target_y, cursor_x, cursor_y, cursor2_x,
        cursor2_y, distance, on_target, credited, in_transition, frq_div, incr;
};

void format_sample(const Sample& s, Row& row) {
    auto value = [&](int32_t v) {
        if (v == kNA)
            row.na();
        else
            row.integer(v);
    };
    row.integer(s.pass).seconds(s.time).integer(s.system_ticks);
    value(s.test_time);
    row.hundredths(double(s.path_centi) / 100);
    value(s.target_x);
    value(s.target_y);
    value(s.cursor_x);
    value(s.cursor_y);
    value(s.cursor2_x);
    value(s.cursor2_y);
    value(s.distance);
    value(s.on_target);
    value(s.credited);
    value(s.in_transition);
    value(s.frq_div);
    value(s.incr);
}

class TrackerData final : public TaskData, public tracker::Observer {
  public:
    explicit TrackerData(Run& run)
        : run_(run), events_(run.data("events")), samples_(run.data("samples"), format_sample) {}

    void attach() override { tracker::observer = this; }
    void detach() override {
        if (tracker::observer == this) tracker::observer = nullptr;
    }

    void finish(const std::string& end) override {
        if (!ended_) {
            // The test did not reach its own end: what the pass had done so far, and why.
            if (in_transition_) transition_ends();
            flush_steps();
            if (started_) event(pc::now(), "abort").word(end == "failed" ? "failed" : end);
            if (started_) path_fields(false).end_row();
        }
        flush_events();
        samples_.close();
    }

    // --- tracker::Observer

    void test_started() override {
        started_ = true;
        Facts& f = run_.facts();
        f.seed = uint16_t(game.my_time);
        f.level = game.Level;
        f.mode = game.Par;
        event(pc::now(), "start").na();
        path_fields(false).end_row();
        event(pc::now(), "path").word("first");
        path_fields(true).end_row();
        run_.test_started();
    }

    void paused() override {
        paused_at_ = pc::now();
        paused_ticks_ = system_ticks();
        if (!in_transition_) {
            ++pass_;
            scored_ = false;
            credited_before_ = tracker::score.XOKsc;
            pass_at_ = paused_at_;
            pass_ticks_ = paused_ticks_;
            cursor_taken_ = false;
        }
    }

    void scored(int16_t distance, bool on_target) override {
        take_cursor();
        scored_ = true;
        distance_ = distance;
        on_target_ = on_target;
    }

    void pass_done() override {
        Sample s = sample(pass_at_, pass_ticks_);
        // The cursor as the pass scored it: a transition's steps hold where it went then.
        if (cursor_taken_) set_cursor(s, pass_cursor_);
        s.test_time = tracker::score.TIME_GAME;
        s.target_x = game.Xsc;
        s.target_y = two_tracks() ? game.Ysc : kNA;
        s.distance = scored_ ? distance_ : kNA;
        s.on_target = scored_ && on_target_;
        s.credited = tracker::score.XOKsc != credited_before_;
        s.in_transition = 0;
        samples_.push(s);
        flush_steps();
    }

    void path_redrawn() override {
        event(pc::now(), "path").word("redraw");
        path_fields(true).end_row();
    }

    void transition_begins(int16_t x0, int16_t y0, int16_t x1, int16_t y1) override {
        take_cursor();
        in_transition_ = true;
        transition_at_ = {pc::now(), ++order_};
        lasting_.push_back(transition_at_);
        from_x_ = x0, from_y_ = y0, to_x_ = x1, to_y_ = y1;
    }

    void transition_step(int phase, int16_t i) override {
        Sample s = sample(paused_at_, paused_ticks_);
        s.test_time = kNA;
        s.target_x = phase == 0 ? i : to_x_;
        s.target_y = two_tracks() ? (phase == 0 ? from_y_ : i) : kNA;
        s.distance = kNA;
        s.on_target = kNA;
        s.credited = 0;
        s.in_transition = 1;
        steps_.push_back(s);
    }

    void transition_ends() override {
        in_transition_ = false;
        event(transition_at_, "transition", pc::now()).na();
        row_.hundredths(game.path.t).na().na().na().na().na();
        row_.integer(from_x_).integer(from_y_).integer(to_x_).integer(to_y_);
        row_.na().na().na();
        lasting_ended(transition_at_);
    }

    void eyes_begin() override {
        eyes_at_ = {pc::now(), ++order_};
        lasting_.push_back(eyes_at_);
    }

    void eyes_moved(tracker::EyeMove move, int frames) override {
        const char* word = move == tracker::EyeMove::blink  ? "blink"
                           : move == tracker::EyeMove::turn ? "turn"
                                                            : "turn_back";
        event(eyes_at_, "watcher", pc::now()).word(word);
        row_.hundredths(game.path.t).na().na().na().na().na().na().na().na().na();
        row_.integer(frames).na().na();
        lasting_ended(eyes_at_);
    }

    void key_begins(uint16_t key) override {
        key_ = key;
        key_at_ = pc::now();
        before_ = {game.Xcur[0],          game.Ycur[0],
                   game.Ycur[1],          int32_t(tracker::keys.incr),
                   int32_t(game.FrqDiv),  int32_t(game.SobDlFKey),
                   int32_t(game.SobDlRep)};
    }

    void key_done() override {
        const char* effect = "none";
        int64_t value = 0;
        if (game.Xcur[0] != before_.x) {
            effect = "cursor_x", value = game.Xcur[0];
        } else if (game.Ycur[0] != before_.y) {
            effect = "cursor_y", value = game.Ycur[0];
        } else if (game.Ycur[1] != before_.y2) {
            effect = "cursor2_y", value = game.Ycur[1];
        } else if (tracker::keys.incr != before_.incr) {
            effect = "incr", value = tracker::keys.incr;
        } else if (game.FrqDiv != before_.frq_div) {
            effect = "frq_div", value = game.FrqDiv;
        } else if (game.SobDlFKey != before_.first || game.SobDlRep != before_.repeat) {
            effect = "key_repeat", value = game.SobDlFKey;
        }
        key_row(effect, value);
    }

    void test_ended(bool completed) override {
        if (!completed) key_row("none", 0);  // Esc, the key that ends it
        if (in_transition_) transition_ends();
        flush_steps();
        ended_ = true;
        run_.facts().ending = completed ? Facts::Ending::completed : Facts::Ending::esc;
        event(pc::now(), completed ? "end" : "abort").word(completed ? "completed" : "esc");
        path_fields(false).end_row();
        flush_events();
    }

    void results(const std::string& line, bool written) override {
        run_.facts().results_line = results_text(line, run_.code_page());
        run_.facts().results_written = written;
        if (!written) run_.facts().message = "results.fnr could not be written";
    }

    void failed(const std::string& what) override {
        run_.facts().ending = Facts::Ending::failed;
        run_.facts().message = what;
    }

  private:
    // When an event began: machine time, then the order of events begun at that time.
    struct Onset {
        pc::Ticks at = 0;
        uint64_t order = 0;
        bool operator<(const Onset& o) const { return at != o.at ? at < o.at : order < o.order; }
        bool operator==(const Onset& o) const = default;
    };
    struct Before {
        int16_t x, y, y2;
        int32_t incr, frq_div, first, repeat;
    };

    // A row being written, with the method that adds it to a file.
    struct Builder {
        Row& row;
        TrackerData& data;
        void end_row() { data.add_event(row.end()); }
    };

    bool two_tracks() const { return game.Par > 1; }

    int64_t system_ticks() const {
        // The BIOS count returns to 0 at midnight.
        const uint32_t now = pc::observe::bios_ticks();
        return now >= game.start_ticks ? int64_t(now - game.start_ticks)
                                       : int64_t(now) + bios::kTicksPerDay - game.start_ticks;
    }

    // The fields every row of rec-samples takes from the game as it is now.
    Sample sample(pc::Ticks time, int64_t ticks) const {
        Sample s{};
        s.pass = pass_;
        s.time = time;
        s.system_ticks = int32_t(ticks);
        s.path_centi = int32_t(std::llround(game.path.t * 100));
        set_cursor(s, cursor_now());
        s.frq_div = game.FrqDiv;
        s.incr = tracker::keys.incr;
        return s;
    }

    // Both cursors as they are now.
    struct Cursor {
        int32_t x, y, x2, y2;
    };
    Cursor cursor_now() const {
        return {game.Xcur[0], game.Ycur[0], two_tracks() ? game.Xcur[1] : kNA,
                two_tracks() ? game.Ycur[1] : kNA};
    }
    static void set_cursor(Sample& s, const Cursor& c) {
        s.cursor_x = c.x;
        s.cursor_y = c.y;
        s.cursor2_x = c.x2;
        s.cursor2_y = c.y2;
    }
    // The pass's cursor, once it has been scored or its transition begins, whichever is
    // first (nothing moves it in between).
    void take_cursor() {
        if (in_transition_ || cursor_taken_) return;
        pass_cursor_ = cursor_now();
        cursor_taken_ = true;
    }

    void flush_steps() {
        for (const Sample& s : steps_) samples_.push(s);
        steps_.clear();
    }

    // onset, duration, pass, event: the first four columns, for an event that begins now.
    Row& event(pc::Ticks onset, const char* what, pc::Ticks until = ~pc::Ticks(0)) {
        return event(Onset{onset, ++order_}, what, until);
    }
    // ... for a lasting one that began at `onset`.
    Row& event(Onset onset, const char* what, pc::Ticks until = ~pc::Ticks(0)) {
        row_onset_ = onset;
        row_.seconds(onset.at);
        if (until == ~pc::Ticks(0))
            row_.na();
        else
            row_.seconds(until - onset.at);
        if (pass_ == 0)
            row_.na();
        else
            row_.integer(pass_);
        return row_.word(what);
    }

    // path_t and the path's columns (filled for path rows), then the rest as NA.
    Builder path_fields(bool path) {
        row_.hundredths(game.path.t);
        if (path)
            row_.real(game.path.T1)
                .real(game.path.T2)
                .real(game.path.X0)
                .real(game.path.Y0)
                .real(game.CritRad);
        else
            row_.na().na().na().na().na();
        row_.na().na().na().na().na().na().na();
        return Builder{row_, *this};
    }

    // Rows of rec-events go out in the order of their onsets. A lasting event (a transition,
    // a watcher movement) is written when it ends, with its onset at its start; what
    // happened meanwhile (a key read during a transition) waits for it, and follows it even
    // at the very same machine time (a key read in its first step): events of one moment
    // are in the order they began.
    void add_event(std::string_view row) {
        auto at = held_.end();
        while (at != held_.begin() && row_onset_ < std::prev(at)->first) --at;
        held_.insert(at, {row_onset_, std::string(row)});
        const Onset open = lasting_.empty() ? Onset{~pc::Ticks(0), ~uint64_t(0)}
                                            : *std::min_element(lasting_.begin(), lasting_.end());
        size_t n = 0;
        while (n < held_.size() && held_[n].first < open) events_.add(held_[n++].second);
        held_.erase(held_.begin(), held_.begin() + long(n));
    }

    // The test is over: a lasting event cut short keeps nothing back.
    void flush_events() {
        lasting_.clear();
        for (const auto& [onset, row] : held_) events_.add(row);
        held_.clear();
    }

    // The row of the lasting event that began at `onset` is built in row_.
    void lasting_ended(Onset onset) {
        lasting_.erase(std::find(lasting_.begin(), lasting_.end(), onset));
        add_event(row_.end());
    }

    void key_row(const char* effect, int64_t value) {
        event(key_at_, "key").word(key_name(key_));
        row_.hundredths(game.path.t).na().na().na().na().na().na().na().na().na().na();
        row_.word(effect);
        if (std::string_view(effect) == "none")
            row_.na();
        else
            row_.integer(value);
        add_event(row_.end());
    }

    Run& run_;
    DataFile& events_;
    RowQueue<Sample> samples_;
    Row row_;
    Onset row_onset_{};                                // of the event row in row_
    uint64_t order_ = 0;                               // events begun so far
    std::vector<Onset> lasting_;                       // onsets of the lasting events under way
    std::vector<std::pair<Onset, std::string>> held_;  // rows after a lasting one's onset
    std::vector<Sample> steps_;  // the transition steps of this pass, written after its own row

    bool started_ = false, ended_ = false;
    int64_t pass_ = 0;
    pc::Ticks paused_at_ = 0, pass_at_ = 0;  // the latest pause; the pass's own
    int64_t paused_ticks_ = 0, pass_ticks_ = 0;
    bool scored_ = false, on_target_ = false;
    bool cursor_taken_ = false;  // pass_cursor_ holds this pass's cursor
    Cursor pass_cursor_{};
    int16_t distance_ = 0;
    int16_t credited_before_ = 0;
    bool in_transition_ = false;
    Onset transition_at_{};
    int16_t from_x_ = 0, from_y_ = 0, to_x_ = 0, to_y_ = 0;
    Onset eyes_at_{};
    uint16_t key_ = 0;
    pc::Ticks key_at_ = 0;
    Before before_{};
};

}  // namespace

std::unique_ptr<TaskData> make_tracker_data(Run& run) {
    return std::make_unique<TrackerData>(run);
}

}  // namespace record
