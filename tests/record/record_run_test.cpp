// Whole headless runs with their research record: what the data files hold against what the
// program did and wrote in its results line, the session file, the folder and its names,
// and replays of scripted and driven runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "frontend/platform.h"
#include "frontend/run_record.h"
#include "hostio/test_files.h"
#include "labyrinth/model.h"
#include "labyrinth/run.h"
#include "record/columns.h"
#include "record/record.h"
#include "report/records.h"
#include "shell/battery.h"
#include "shell/live_report.h"
#include "shell/tracker_screen.h"
#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"
#include "tests/record/record_files.h"
#include "tests/support/run_folder.h"
#include "tests/tracker/run_helpers.h"
#include "tests/tracker/subject.h"
#include "tracker/game.h"
#include "tracker/scoring.h"

namespace record_tests {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Writes to the same name, input.txt, on each call, so a test that scripts a second run in one
// session puts the new text in place of the old. The path comes back as a string because that is
// the form Options::input_file takes.
std::string write_script(const fs::path& dir, const std::string& text) {
    const fs::path p = dir / "input.txt";
    hostio::fixtures::write_fixture(p, text);
    return p.string();
}

// Returns a reference into r.session, so r must outlive its use. A key that is absent yields a
// static string value instead of a null pointer, so a test reports a mismatch and goes on. As that
// fallback is a string, an is_null() check through this helper also demands that the key be
// present with the value null.
const hostio::json::Value& key(const RecordedRun& r, const char* name) {
    static const hostio::json::Value missing = hostio::json::Value::string("<missing>");
    const hostio::json::Value* v = r.session.find(name);
    return v ? *v : missing;
}

// The tracker's score from its rows: credited seconds over the seconds of the test,
// weighted by the level, as the results line computes it.
double score_from_rows(const Table& samples, int level) {
    // Step rows of transitions are passed over, so the seconds come from the last pass row. With
    // level 5, 45 credited seconds and a last second of 60, the result is 45 / 60 * 100 * 5 / 4 =
    // 93.75. The casts to double come first, which keeps the whole chain out of integer division.
    // Without a pass row it is 0 / 0, a NaN, which no EXPECT_NEAR accepts.
    long long credited = 0, last_second = 0;
    for (size_t i = 0; i < samples.rows.size(); ++i) {
        if (samples.at(i, "in_transition") != "0") continue;
        credited += samples.number(i, "credited");
        last_second = samples.number(i, "test_time_s");
    }
    return double(credited) / double(last_second) * 100 * level / 4;
}

// The score: the third field from the end of the line.
double score_in_line(const std::string& line) {
    // The pattern is tied to the end of the line, CR LF included, so a number in the subject's
    // name cannot be taken for the score. A line that does not end this way gives -1, which cannot
    // agree with a score computed from rows, as that one is not negative.
    const std::regex score(R"( ([0-9.]+) \d\d:\d\d:\d\d\.\d\d \d\d\.\d\d\.\d+\r\n$)");
    std::smatch m;
    return std::regex_search(line, m, score) ? std::stod(m[1]) : -1;
}

// The run's own globals, such as tracker::game, still hold its final state when s.run returns. The
// checks that read them therefore come before the replay and before anything else that could run
// the program again.
TEST(TrackerRecord, AScriptedRunKeepsEveryPassAndReplaysIdentically) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    // A plain number is a time from the start and a plus sign counts from the line before: Right
    // at 1 s, KP+ down at 1.3 and up at 1.5, PgUp at 2, PgDn at 2.5, Del at 3, Left at 3.5, then
    // the mouse at 4.5 and 6.5 s. The gaps keep the keys apart, so that each has an effect of its
    // own to look for below.
    o.input_file = write_script(s.dir(),
                                "1 press Right\n"
                                "+0.3 down KP+\n+0.2 up KP+\n"
                                "+0.5 press PgUp\n+0.5 press PgDn\n+0.5 press Del\n"
                                "+0.5 press Left\n+1 mouse 400 300\n+2 mouse 420 330\n");
    const tracker_tests::RunOutput r = s.run(o, {"5", "Иванов Иван"});
    ASSERT_EQ(r.result.status, 0) << r.err;
    const std::vector<RecordedRun> runs = runs_in(s.dir() / "records");
    // An ASSERT, since runs[0] below is not defined for an empty vector. It also shows that one
    // run leaves one record.
    ASSERT_EQ(runs.size(), 1u);
    const RecordedRun& run = runs[0];
    EXPECT_TRUE(key(run, "completed").as_bool());
    EXPECT_EQ(key(run, "end").text(), "completed");
    EXPECT_EQ(key(run, "exit_status").as_int(), 0);
    EXPECT_TRUE(key(run, "record_complete").as_bool());
    EXPECT_TRUE(key(run, "record_errors").is_array() && key(run, "record_errors").items().empty());
    EXPECT_TRUE(key(run, "output_errors").is_array() && key(run, "output_errors").items().empty());
    EXPECT_EQ(key(run, "level").as_int(), 5);
    EXPECT_EQ(key(run, "mode").as_int(), 1);
    // The seed is the low 16 bits of my_time, so the cast to uint16_t has to come before the
    // widening: a my_time of 70000 would be recorded as 70000 - 65536 = 4464.
    EXPECT_EQ(key(run, "seed").as_int(), int64_t(uint16_t(tracker::game.my_time)));
    EXPECT_EQ(key(run, "results_line").text(), r.results);  // UTF-8 with CR LF, as appended
    EXPECT_EQ(key(run, "results_file").text(), "results.fnr");
    EXPECT_TRUE(key(run, "timing").find("virtual_time")->as_bool());
    EXPECT_TRUE(key(run, "files").find("pics.dat"));
    EXPECT_TRUE(key(run, "files").find("input_script"));

    const Table samples = table(run, "samples");
    ASSERT_TRUE(samples.whole);
    std::vector<std::string> names;
    // The expected names come from the table of columns the record code itself uses. Comparing the
    // whole vectors checks the order of the columns as well as their names, so a new column needs
    // no change here.
    for (const record::Column& c : record::data_kind("samples").columns) names.push_back(c.name);
    EXPECT_EQ(samples.header, names);
    const size_t passes = samples.count("in_transition", "0");
    // One pass stands for 0.01 s of the path, so a path of 60 s must leave 6000 pass rows. The
    // division is rounded because 0.01 has no exact binary form and the quotient may fall just
    // beside the whole number.
    EXPECT_EQ(double(passes), std::round(tracker::game.path.t / 0.01));
    // Together with the count above, this shows that in_transition holds nothing but 0 and 1: a
    // row with any other value would be missing from both counts.
    EXPECT_EQ(samples.count("in_transition", "1"), samples.rows.size() - passes);
    // The score worked out from the rows must agree with the printed one to within half a unit of
    // the third decimal, which leaves room for rounding but not for a whole second credited
    // wrongly in a run of ordinary length.
    EXPECT_NEAR(score_from_rows(samples, 5), score_in_line(r.results), 0.0005);
    // Each pass's own row first, then the steps of its transition, if any.
    for (size_t i = 1; i < samples.rows.size(); ++i) {
        // A sequence such as 7, 7, 7, 8 is right when the middle two rows are steps: a step
        // repeats the pass number before it and a pass row adds exactly one, so no pass may be
        // lost or written twice. The ASSERT stops at the first break, where later rows would only
        // repeat the message.
        const long long p0 = samples.number(i - 1, "pass"), p1 = samples.number(i, "pass");
        const bool step = samples.at(i, "in_transition") == "1";
        ASSERT_TRUE(step ? p1 == p0 : p1 == p0 + 1) << "row " << i;
    }

    const Table events = table(run, "events");
    // The rows are indexed from both ends below. With an empty table, rows.size() - 1 would wrap
    // round to a huge index, so the size is settled first.
    ASSERT_GE(events.rows.size(), 3u);
    EXPECT_EQ(events.at(0, "event"), "start");
    EXPECT_EQ(events.at(1, "event"), "path");
    EXPECT_EQ(events.at(1, "value"), "first");
    EXPECT_EQ(events.at(events.rows.size() - 1, "event"), "end");
    EXPECT_EQ(events.at(events.rows.size() - 1, "value"), "completed");
    // Each key of the script and what it did.
    std::set<std::string> effects;
    // Value and effect are joined into one text and kept in a set, so repeats of a held key
    // collapse into one entry. The check is that each key had its effect at least once, not how
    // often or in which order.
    for (size_t i = 0; i < events.rows.size(); ++i)
        if (events.at(i, "event") == "key")
            effects.insert(events.at(i, "value") + ":" + events.at(i, "effect"));
    for (const char* e : {"Right:cursor_x", "KP+:incr", "PgUp:frq_div", "PgDn:frq_div",
                          "Del:key_repeat", "Left:cursor_x"})
        EXPECT_TRUE(effects.count(e)) << e;
    // A transition glides one pixel a step: its step rows are its length.
    long long glided = 0;
    // A transition from x 300 to x 312 adds 12, and must have left 12 step rows. The distance is
    // taken without its sign, as a glide may go either way, and the sum over the run is compared
    // with the rows that are not pass rows.
    for (size_t i = 0; i < events.rows.size(); ++i)
        if (events.at(i, "event") == "transition")
            glided += std::llabs(events.number(i, "to_x_px") - events.number(i, "from_x_px"));
    EXPECT_EQ(glided, (long long)(samples.rows.size() - passes));

    // The replay is given the session file and the program's folder, not the options of the first
    // run, so an identical outcome shows that the record alone holds what the run depended on.
    const Replayed again = replay(run.session_path(), s.dir());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("identical"), std::string::npos) << again.out;
}

// A transition (like a watcher movement) is written when it ends, with its onset at its
// start: keys read meanwhile still come after it in rec-events, which is in the order of
// its onsets.
TEST(TrackerRecord, EventsAreInTheOrderOfTheirOnsetsWithKeysDuringLastingEvents) {
    // Two runs with the same arguments: the first, without keys, shows when the transitions come,
    // and the second presses keys at those times. This rests on the second run taking the same
    // path as the first. A key may shift what follows it, so the end of the test asks for at least
    // one key inside a lasting event, not for all three.
    tracker_tests::Session s;
    pc::Options o = s.options();
    o.input_file = write_script(s.dir(), "# no keys\n");
    const tracker_tests::RunOutput plain = s.run(o, {"5", "Order"});
    ASSERT_EQ(plain.result.status, 0) << plain.err;
    std::string script;  // a key in the middle of each of three transitions
    {
        const Table first = table(runs_in(s.dir() / "records").back(), "events");
        for (size_t i = 0, n = 0; i < first.rows.size() && n < 3; ++i) {
            // Long ones, past the start: a key pressed in the middle is read in them.
            if (first.at(i, "event") != "transition") continue;
            const double onset = std::stod(first.at(i, "onset_s"));
            const double duration = std::stod(first.at(i, "duration_s"));
            if (onset < 2 || duration < 0.1) continue;
            // A transition with onset 2.5 and duration 0.2 gets its key at 2.6 s. The middle
            // leaves the most room on both sides if the second run's times move a little.
            const double mid = onset + duration / 2;
            script += std::to_string(mid) + " press KP+\n";
            ++n;
        }
    }
    ASSERT_FALSE(script.empty());
    // Clears the record of the plain run, so that at(0) below is the run with the keys.
    fs::remove_all(s.dir() / "records");
    o.input_file = write_script(s.dir(), script);
    ASSERT_EQ(s.run(o, {"5", "Order"}).result.status, 0);

    const Table events = table(runs_in(s.dir() / "records").at(0), "events");
    std::set<size_t> inside;  // key rows read during a lasting event
    for (size_t i = 0; i < events.rows.size(); ++i) {
        if (i > 0) {
            // Equal onsets are allowed: a key read in the first step of a transition has the
            // transition's own time. The order of such a pair is the subject of the next test.
            EXPECT_LE(std::stod(events.at(i - 1, "onset_s")), std::stod(events.at(i, "onset_s")))
                << "row " << i + 1;
        }
        // Events without a duration hold NA there, which std::stod would answer with an exception,
        // so they are skipped before the conversion.
        if (events.at(i, "duration_s") == "NA") continue;
        const double from = std::stod(events.at(i, "onset_s"));
        const double to = from + std::stod(events.at(i, "duration_s"));
        // Looks through the whole table rather than the rows after i, so the search does not lean
        // on the order that this test is checking. Both bounds are strict: a key at the very start
        // or end of an event does not count as inside it.
        for (size_t j = 0; j < events.rows.size(); ++j)
            if (events.at(j, "event") == "key" && std::stod(events.at(j, "onset_s")) > from &&
                std::stod(events.at(j, "onset_s")) < to)
                inside.insert(j);
    }
    // Without this the test could pass with no key inside a lasting event, and the order check
    // would have proved nothing about such keys. The script is printed to show which times were
    // tried.
    EXPECT_FALSE(inside.empty()) << script;
}

// A key read in the first step of a transition is read at the very machine time the
// transition began (without a mouse nothing is polled before it): it still follows the
// transition's row, as every key read during it does.
TEST(TrackerRecord, AKeyReadInATransitionsFirstStepFollowsItsRow) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    // With the mouse on, a poll would take time between the start of the transition and the
    // reading of the key, and the two onsets could not be equal.
    o.mouse = false;
    o.input_file = write_script(s.dir(), "# no keys\n");
    ASSERT_EQ(s.run(o, {"5", "First"}).result.status, 0);
    std::string onset;  // a transition past the first
    {
        const Table plain = table(runs_in(s.dir() / "records").at(0), "events");
        for (size_t i = 0; i < plain.rows.size() && onset.empty(); ++i)
            if (plain.at(i, "event") == "transition" && std::stod(plain.at(i, "onset_s")) > 0.5)
                onset = plain.at(i, "onset_s");
    }
    ASSERT_FALSE(onset.empty());
    // The onset is a decimal text in seconds, so it is turned back into timer ticks by rounding to
    // the nearest one. Cutting off the fraction could land one tick early.
    const long long tick = std::llround(std::stod(onset) * double(pc::kTimerHz));
    // The key comes in just before the transition, at one of the ticks around it: where the
    // pass has already looked for keys, the transition's first step reads it.
    int same_moment = 0;
    // Six runs, with the key set from four ticks before the transition to one tick after. Which of
    // them puts the key into the transition's first step depends on where the pass last looked for
    // keys, so the test tries them all and counts the hits.
    for (long long t = tick - 4; t <= tick + 1; ++t) {
        fs::remove_all(s.dir() / "records");
        // The times are given in ticks after the @ sign, since seconds written as decimals may not
        // name a single tick. The key is let go 30000 ticks later, well after the moment under
        // test.
        o.input_file = write_script(s.dir(), "@" + std::to_string(t) + "/0 down KP+\n@" +
                                                 std::to_string(t + 30000) + " up KP+\n");
        ASSERT_EQ(s.run(o, {"5", "First"}).result.status, 0);
        const Table events = table(runs_in(s.dir() / "records").at(0), "events");
        size_t key = 0;
        for (size_t i = 0; i < events.rows.size(); ++i)
            if (events.at(i, "event") == "key") key = i;
        // A key read by the pass itself takes a poll: the transition then begins later.
        for (size_t i = 0; i < events.rows.size(); ++i) {
            if (events.at(i, "event") != "transition" ||
                events.at(i, "onset_s") != events.at(key, "onset_s"))
                continue;
            // Reached only when a transition has exactly the onset text of the key. Only these
            // runs say something about the order of equal times; the others are passed over.
            ++same_moment;
            // The key must be the very next row, not just a later one: with the transition in row
            // index 12, the key belongs in index 13.
            EXPECT_EQ(key, i + 1) << "key at @" << t;
        }
    }
    // Keeps the test from passing by default. If a change in timing moved the key out of all six
    // ticks, the row check above would not have run once.
    EXPECT_GT(same_moment, 0) << "no key was read at the transition's own moment";
}

// The pass's row holds the cursor as the pass scored it, also when the mouse moves it on in
// the pass's transition (whose steps hold where it went): its distance_px comes out of the
// row's own cursor and the target of the previous pass row, as the program computes it.
TEST(TrackerRecord, APassRowHoldsTheCursorAsItWasScored) {
    for (const char* mode : {"1", "2"}) {
        tracker_tests::Session s;
        pc::Options o = s.options();
        std::string script;  // the mouse on the move all the time, a pixel every 10 ms
        // 600 moves at 10 ms cover six seconds. x runs from 200 to 439 in steps of 7 and then
        // wraps: i = 34 gives 438, i = 35 gives 205. y wraps in the same way between 120 and 319,
        // so the cursor keeps changing in both directions while transitions are under way.
        for (int i = 0; i < 600; ++i)
            script += "+0.01 mouse " + std::to_string(200 + (i * 7) % 240) + " " +
                      std::to_string(120 + (i * 3) % 200) + "\n";
        o.input_file = write_script(s.dir(), script);
        ASSERT_EQ(s.run(o, {"5", "Scored", mode}).result.status, 0);
        const Table t = table(runs_in(s.dir() / "records").at(0), "samples");
        long long prev_x = 0, prev_y = 0;  // the target of the previous pass row
        bool first = true;
        size_t moved_in_transition = 0, checked = 0;
        for (size_t i = 0; i < t.rows.size(); ++i) {
            if (t.at(i, "in_transition") == "1") {
                // Compares with the row just above, which may be the pass row or an earlier step,
                // since the steps of a transition follow their pass. The count shows that the
                // mouse did move during transitions, which is the case this test is about.
                if (t.at(i, "cursor_x_px") != t.at(i - 1, "cursor_x_px")) ++moved_in_transition;
                continue;
            }
            // The first pass has no previous target to measure from, and rows with NA hold no
            // distance, so neither can be checked.
            if (!first && t.at(i, "distance_px") != "NA") {
                const long long cx = t.number(i, "cursor_x_px");
                long long want;
                if (std::string(mode) == "1") {
                    // In mode 1 the vertical part is measured from the fixed height 330, and the
                    // straight-line distance is cut to a whole pixel: 30 and 40 give 50, while 10
                    // and 10 give 14.14 and so 14. Rounding instead of cutting would miss many
                    // rows.
                    const double dx = double(std::llabs(prev_x - cx));
                    const double dy = double(std::llabs(330 - t.number(i, "cursor_y_px")));
                    want = (long long)std::sqrt(dx * dx + dy * dy);
                } else {
                    // In mode 2 the distance is the mean of the horizontal and vertical parts, in
                    // whole numbers: 5 and 4 give 9 / 2 = 4. The vertical part comes from the
                    // second cursor, so both cursors must be those of the moment of scoring.
                    want = (std::llabs(prev_x - cx) +
                            std::llabs(prev_y - t.number(i, "cursor2_y_px"))) /
                           2;
                }
                ASSERT_EQ(t.number(i, "distance_px"), want) << "mode " << mode << " row " << i + 1;
                ++checked;
            }
            // Updated after the check, so that the next pass is measured against this row's
            // target. Step rows have left the loop body before this point and so do not change it.
            prev_x = t.number(i, "target_x_px");
            // Read in mode 2 only, where the vertical track is scored. In mode 1 prev_y has no
            // part in the expected distance.
            if (std::string(mode) == "2") prev_y = t.number(i, "target_y_px");
            first = false;
        }
        // Both counts guard against an empty success: over 1000 passes were compared, and the
        // cursor moved in more than ten transition steps. Without the second, a row that held the
        // cursor after the transition could go unnoticed.
        EXPECT_GT(checked, 1000u) << mode;
        EXPECT_GT(moved_in_transition, 10u) << mode;
    }
}

TEST(TrackerRecord, ModeTwoRowsHoldBothTracks) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    // Without the mouse the second cursor moves by the arrow keys alone, so its last position can
    // be worked out by hand.
    o.mouse = false;
    // Each key held 20 ms: one event, no repeat.
    o.input_file = write_script(s.dir(),
                                "1 down Up\n+0.02 up Up\n+0.5 down Down\n+0.02 up Down\n"
                                "+0.5 down Down\n+0.02 up Down\n");
    // The arguments are the level, the name and the mode, here level 2 in mode 2. Without the
    // third one the run is in mode 1, as the first test shows.
    const tracker_tests::RunOutput r = s.run(o, {"2", "Two", "2"});
    ASSERT_EQ(r.result.status, 0) << r.err;
    const RecordedRun run = runs_in(s.dir() / "records").at(0);
    const Table samples = table(run, "samples");
    ASSERT_FALSE(samples.rows.empty());
    const size_t last = samples.rows.size() - 1;
    EXPECT_NE(samples.at(last, "target_y_px"), "NA");
    EXPECT_EQ(samples.number(last, "cursor2_x_px"), 14);
    EXPECT_EQ(samples.number(last, "cursor2_y_px"), 171);  // 170, up 1, down 2
    const Table events = table(run, "events");
    // Three presses, three events. A fourth would mean that a key held for 20 ms had begun to
    // repeat, and the position 171 above would be wrong too.
    EXPECT_EQ(events.count("effect", "cursor2_y"), 3u);
    EXPECT_EQ(replay(run.session_path(), s.dir()).status, 0);
}

// A run on a period machine is replayed on that machine: its words carry the profile.
TEST(TrackerRecord, ARunOnAPeriodMachineReplaysOnThatMachine) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    o.machine = "at286-8";
    o.input_file = write_script(s.dir(), "1 mouse 400 300\n2 press Right\n");
    const tracker_tests::RunOutput r = s.run(o, {"9", "Period"});
    ASSERT_EQ(r.result.status, 0) << r.err;
    const RecordedRun run = runs_in(s.dir() / "records").at(0);
    // The replay below is not told of any machine, so the profile name in the session file is what
    // it has to go by.
    EXPECT_EQ(key(run, "machine_profile").text(), "at286-8");
    const Replayed again = replay(run.session_path(), s.dir());
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST(TrackerRecord, EscKeepsTheRowsUpToItAndSaysHowTheTestEnded) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    o.input_file = write_script(s.dir(), "3 press Esc\n");
    const tracker_tests::RunOutput r = s.run(o, {"9", "Quitter"});
    // Leaving with Esc is not a failure: the status is 0. What sets such a run apart is that no
    // results file is written and that the session file says so.
    EXPECT_EQ(r.result.status, 0);
    EXPECT_FALSE(r.results_exist);
    const RecordedRun run = runs_in(s.dir() / "records").at(0);
    EXPECT_FALSE(key(run, "completed").as_bool());
    EXPECT_EQ(key(run, "end").text(), "esc");
    // The key must be there and hold null: an absent one would come back from the helper as a
    // string and fail here too.
    EXPECT_TRUE(key(run, "results_line").is_null());
    const Table events = table(run, "events");
    const size_t n = events.rows.size();
    // The last two rows are read by counting back from n, which would wrap below zero on a shorter
    // table. The key row comes before the abort it causes.
    ASSERT_GE(n, 2u);
    EXPECT_EQ(events.at(n - 2, "value"), "Esc");
    EXPECT_EQ(events.at(n - 1, "event"), "abort");
    EXPECT_EQ(events.at(n - 1, "value"), "esc");
    const Table samples = table(run, "samples");
    ASSERT_FALSE(samples.rows.empty());
    // The last row before three seconds of machine time.
    EXPECT_LT(std::stod(samples.at(samples.rows.size() - 1, "time_s")), 3.1);
    EXPECT_EQ(replay(run.session_path(), s.dir()).status, 0);
}

// Input a test driver gives at the retraces replays as exactly as a script's.
TEST(TrackerRecord, ARunDrivenFrameByFrameReplaysIdentically) {
    // The same test with both ways of steering, as mouse moves and key strokes are different kinds
    // of input and each has to be written down exactly.
    for (auto hand : {tracker_tests::SubjectSettings::Hand::mouse,
                      tracker_tests::SubjectSettings::Hand::keys}) {
        tracker_tests::Session s;
        tracker_tests::SubjectSettings settings;
        settings.hand = hand;
        tracker_tests::Subject subject(settings);
        const tracker_tests::RunOutput r = s.run({"4", "Driven"}, &subject);
        ASSERT_EQ(r.result.status, 0) << r.err;
        const RecordedRun run = runs_in(s.dir() / "records").at(0);
        // There is no script here: the subject decides what to do while the run goes on. The input
        // file written by the run is the one thing from which the replay can repeat those
        // decisions.
        const std::string input = read_file(run.file("_input.txt"));
        EXPECT_NE(input.find("/0 "), std::string::npos) << "no input at a retrace";
        const Replayed again = replay(run.session_path(), s.dir());
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

TEST(LabyrinthRecord, ASubjectsWalkAndDrawingAreItsRowsAndReplay) {
    struct Case {
        bool mouse;
        int forget;
        const char* level;
    };
    // The cases differ in the device, the size and the memory of the subject: level 1 by mouse,
    // level 2 by keys, and level 3 by mouse with three walls forgotten, so that there are errors
    // to count.
    for (const Case c : {Case{true, 0, "1"}, Case{false, 0, "2"}, Case{true, 3, "3"}}) {
        labyrinth_tests::Session s;
        labyrinth_tests::SubjectConfig config = labyrinth_tests::config_for_built_sounds();
        config.use_mouse = c.mouse;
        config.forget_walls = c.forget;
        labyrinth_tests::BlindSubject subject(config);
        const labyrinth_tests::RunOutput r = s.run({c.level, "Петров_Пётр"}, &subject);
        // The counts below are compared with the subject's own. These only match a walk that came
        // to its end, so a subject that got stuck stops the test here.
        ASSERT_TRUE(subject.finished()) << c.level;
        const RecordedRun run = runs_in(s.dir() / "records").at(0);
        EXPECT_EQ(key(run, "results_line").text(), r.results) << c.level;
        EXPECT_EQ(key(run, "end").text(), "completed");
        EXPECT_EQ(key(run, "exit_status").as_int(), r.result.status);
        // The side of the labyrinth is the level plus 3: level "1" gives 4 and level "3" gives 6.
        EXPECT_EQ(key(run, "size").as_int(), std::stoi(c.level) + 3);
        ASSERT_TRUE(key(run, "entrance").is_array());
        // The pair is written row first, so item 0 is compared with InY and item 1 with InX.
        // labyrinth::lab still holds the labyrinth of this run, which is why these checks come
        // before the replay.
        EXPECT_EQ(key(run, "entrance").items()[0].as_int(), labyrinth::lab.InY);
        EXPECT_EQ(key(run, "entrance").items()[1].as_int(), labyrinth::lab.InX);
        EXPECT_EQ(key(run, "exit").items()[1].as_int(), labyrinth::lab.OutX);
        EXPECT_TRUE(key(run, "walk_start_s").is_number());

        // The three counts of the results line, from the rows.
        const std::regex counts(R"(^.*   +(\d+) +(\d+) +(\d+)  \d\d:)");
        // The match keeps iterators into r.results, so that string has to stay unchanged while m
        // is read below.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.results, m, counts)) << r.results;
        const Table recall = table(run, "recall");
        // The first count is the number of recall rows, the second those marked visited and the
        // third those counted wrong. Each row thus has to appear in the printed line exactly once
        // per mark it carries.
        EXPECT_EQ(recall.rows.size(), size_t(std::stoi(m[1])));
        EXPECT_EQ(recall.count("visited", "1"), size_t(std::stoi(m[2])));
        EXPECT_EQ(recall.count("counted_wrong", "1"), size_t(std::stoi(m[3])));
        // A subject that forgets walls must show errors in the drawing; otherwise the third count
        // could agree at zero and prove little. For a subject that forgets nothing, the agreement
        // with the results line is enough.
        if (c.forget > 0) {
            EXPECT_GT(recall.count("counted_wrong", "1"), 0u);
        }

        const Table moves = table(run, "moves");
        // The subject keeps its own tally of steps and bumps while it walks, so these numbers do
        // not come from the program whose record is being checked.
        EXPECT_EQ(moves.count("outcome", "step"), size_t(subject.steps()));
        EXPECT_EQ(moves.count("outcome", "bump"), size_t(subject.bumps()));
        // The move through the exit has an outcome of its own and is neither a step nor a bump. It
        // is the 1 added below: 20 steps and 5 bumps make 26 codes.
        EXPECT_EQ(moves.count("outcome", "exit"), 1u);
        // Every arrow key that reached a move left a code in the route record.
        EXPECT_EQ(moves.count("outcome", "step") + moves.count("outcome", "bump") + 1,
                  size_t(labyrinth::labgo.MarshPoint));
        for (size_t i = 0; i < moves.rows.size(); ++i) {
            if (moves.at(i, "outcome") != "step") continue;
            // Row and column differences are added, so a step to a neighbouring cell gives 1, no
            // movement gives 0 and a diagonal gives 2. Only the first is a legal step.
            const long long d =
                std::llabs(moves.number(i, "row_after") - moves.number(i, "row_before")) +
                std::llabs(moves.number(i, "col_after") - moves.number(i, "col_before"));
            EXPECT_EQ(d, 1) << "move " << i;
            EXPECT_GT(std::stod(moves.at(i, "sound_s")), 0.0);
        }

        const Table edits = table(run, "edits");
        // Each toggle turns one wall on or off and leaves one row, so the two kinds together make
        // up the subject's toggles, also when the same wall is changed twice.
        EXPECT_EQ(edits.count("change", "wall_on") + edits.count("change", "wall_off"),
                  size_t(subject.toggles()));
        EXPECT_EQ(edits.count("change", "finish"), 1u);
        // The same total, now by device. The finish row must carry some other input, as it would
        // otherwise make this count one too high.
        EXPECT_EQ(edits.count("input", c.mouse ? "mouse_left" : "Enter"),
                  size_t(subject.toggles()));

        const Replayed again = replay(run.session_path(), s.dir());
        EXPECT_EQ(again.status, 0) << c.level << "\n" << again.err;
    }
}

// The run that a test makes first, for the tests below that damage or move its record.
struct RecordedTrackerRun {
    // The session comes first, as the constructor uses its folder for the run and the tests go on
    // changing files there. The folder is needed for as long as this struct is in use.
    tracker_tests::Session s;
    tracker_tests::RunOutput r;
    RecordedRun run;
    RecordedTrackerRun() {
        pc::Options o = s.options();
        o.input_file = write_script(s.dir(), "1 press Right\n2 press KP+\n");
        // The name and level come out in the results line as "Damaged 3", and several tests below
        // change exactly that text to "Damaged 4". A change of either argument has to be made
        // there too.
        r = s.run(o, {"3", "Damaged"});
        // at(0) throws if the run left no record, which ends the test at once instead of letting
        // it go on with an empty one.
        run = runs_in(s.dir() / "records").at(0);
    }
};

// Changes the first occurrence only, so the text looked for must be long enough to single out the
// right place. The ASSERT makes a search that finds nothing fail the test, but it returns from
// this helper alone: the calling test goes on.
void replace_in_file(const fs::path& p, const std::string& from, const std::string& to) {
    std::string text = read_file(p);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    hostio::fixtures::write_fixture(p, text);
}

TEST(Replay, NamesTheFirstRowThatComesOutDifferent) {
    RecordedTrackerRun t;
    const fs::path samples = t.run.file("_rec-samples_data.csv");
    const Table before = read_table(samples);
    ASSERT_GT(before.rows.size(), 200u);
    // Index 199 is row 200, as the message counts data rows from 1. The search text begins with a
    // line break and holds the first two fields, so it can match only at the start of a row.
    const std::string time = before.at(199, "time_s");
    replace_in_file(samples, "\n" + before.rows[199][0] + "," + time + ",",
                    "\n" + before.rows[199][0] + "," + time.substr(0, time.size() - 1) + "9,");
    const Replayed r = replay(t.run.session_path(), t.s.dir());
    // The replay's statuses, as these tests use them: 0 for a run that came out the same, 1 for
    // one that came out different, and 2 for a record that is refused.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rec-samples row 200 differs in time_s"), std::string::npos) << r.err;
}

// A row with one field changed, as the file holds it.
std::string changed_row(const std::vector<std::string>& fields, size_t column,
                        const std::string& value) {
    // Joins the fields with bare commas and no quotes, so it gives back a row of the file only if
    // its fields were written that way. With the fields a, b, c, column 1 and the value x, the row
    // is a,x,c.
    std::string row;
    for (size_t c = 0; c < fields.size(); ++c)
        row += (c ? "," : "") + (c == column ? value : fields[c]);
    return row;
}

std::string joined(const std::vector<std::string>& fields) {
    // A column index one past the last field matches none of them, so the row comes out unchanged.
    return changed_row(fields, fields.size(), "");
}

// Of several differences the replay names the one earliest in the run, in whichever file
// it is (the results line comes last), and shows no more of a row than a line can hold.
TEST(Replay, NamesTheEarliestDifferenceOfAnyFile) {
    // The two times decide which file holds the earlier difference, and said is the start of the
    // message that must follow from it. With a sample at 0.5 s and an event at 1.0 s, the sample
    // has to be named.
    struct Case {
        const char* what;
        double samples_at, events_at;  // machine time of the changed rows
        bool long_row;
        const char* said;
    };
    const Case cases[] = {
        {"a sample first", 0.5, 1.0, false, "the first difference: rec-samples row "},
        {"an event first", 1.5, 1.0, false, "the first difference: rec-events row "},
        {"a long row", 0.5, 1.0, true, "the first difference: rec-samples row "},
    };
    for (const Case& c : cases) {
        // A new run for each case, since the changes are made in the record's own files and would
        // otherwise pile up.
        RecordedTrackerRun t;
        const fs::path samples = t.run.file("_rec-samples_data.csv");
        const fs::path events = t.run.file("_rec-events_data.csv");
        const Table st = read_table(samples), et = read_table(events);
        // Each index moves on to the first row at or after the wanted time. The run has to last
        // longer than the latest of these times for such a row to exist.
        size_t si = 0, ei = 0;
        while (std::stod(st.at(si, "time_s")) < c.samples_at) ++si;
        while (std::stod(et.at(ei, "onset_s")) < c.events_at) ++ei;
        const std::string value = c.long_row ? std::string(20000, '7') : "999";
        // The whole row between its line breaks is the search text, so it must be rebuilt byte for
        // byte by joined(). This keeps the change from hitting another row that merely begins or
        // ends alike.
        replace_in_file(samples, "\n" + joined(st.rows[si]) + "\n",
                        "\n" + changed_row(st.rows[si], size_t(st.column("incr")), value) + "\n");
        replace_in_file(
            events, "\n" + joined(et.rows[ei]) + "\n",
            "\n" + changed_row(et.rows[ei], size_t(et.column("new_value")), "999") + "\n");
        // A third difference, in the results line. It must not be mentioned, because a row that
        // differs comes earlier in the run than the line written at its end.
        replace_in_file(t.run.session_path(), "Damaged 3", "Damaged 4");
        const Replayed r = replay(t.run.session_path(), t.s.dir());
        EXPECT_EQ(r.status, 1) << c.what;
        // The row of whichever change comes first in time, counted from 1: an index si of 49 has
        // to be reported as row 50.
        const std::string row = std::to_string(c.samples_at < c.events_at ? si + 1 : ei + 1);
        EXPECT_NE(r.err.find(c.said + row + " differs in "), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("results line"), std::string::npos) << c.what << ": " << r.err;
        // The long case puts 20000 digits into one field. The limit of 2000 characters for all the
        // error output shows that the row was shortened and not printed whole.
        EXPECT_LT(r.err.size(), 2000u) << c.what;
    }
}

// A changed input changes rows long before the results line: the replay names the row, even
// when the results line (here made to) differs as well.
TEST(Replay, AChangedInputIsNamedByItsEarliestRow) {
    RecordedTrackerRun t;
    // The script's single press was recorded as a down and an up. Both are changed, so that the
    // key that goes down is also the one that is let go.
    replace_in_file(t.run.file("_input.txt"), " down Right", " down Left");
    replace_in_file(t.run.file("_input.txt"), " up Right", " up Left");
    replace_in_file(t.run.session_path(), "Damaged 3", "Damaged 4");
    const Replayed r = replay(t.run.session_path(), t.s.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the first difference: rec-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("results line"), std::string::npos) << r.err;
}

TEST(Replay, ADifferentResultsLineIsADifference) {
    RecordedTrackerRun t;
    // The rows and the input are left as they were, so the results line is the one thing that can
    // differ, and here it has to be named.
    replace_in_file(t.run.session_path(), "Damaged 3", "Damaged 4");
    const Replayed r = replay(t.run.session_path(), t.s.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("results line differs"), std::string::npos) << r.err;
}

TEST(Replay, ARecordOfAnotherVersionIsSaidToBeSoAndReplayed) {
    RecordedTrackerRun t;
    // Puts a prefix in front of the recorded version, whatever that is, so this test needs no
    // change when the program's version does. The status stays 0: another version is worth a
    // notice but is not a difference in the run.
    replace_in_file(t.run.session_path(), "\"version\": \"", "\"version\": \"v0.other-");
    const Replayed r = replay(t.run.session_path(), t.s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("made by version v0.other-"), std::string::npos) << r.err;
}

TEST(Replay, ADamagedRecordIsRefusedWithAClearMessage) {
    // One row per kind of damage: a label for failures, the function that spoils a fresh record,
    // and a part of the message expected. The functions must leave everything else intact, so that
    // the message can only be about the damage meant.
    struct Damage {
        const char* what;
        std::function<void(const RecordedRun&)> damage;
        const char* said;
    };
    const Damage damages[] = {
        {"session not JSON",
         [](const RecordedRun& r) {
             hostio::fixtures::write_fixture(r.session_path(), "{\"program\": \"trac");
         },
         "damaged: not JSON"},
        {"a key missing",
         [](const RecordedRun& r) { replace_in_file(r.session_path(), "\"stem\"", "\"stam\""); },
         "\"stem\" is missing"},
        {"a data file missing",
         [](const RecordedRun& r) { fs::remove(r.file("_rec-events_data.csv")); }, "incomplete"},
        {"another header row",
         [](const RecordedRun& r) {
             replace_in_file(r.file("_rec-samples_data.csv"), "pass,time_s", "pass,time_z");
         },
         "header row"},
        {"the input missing", [](const RecordedRun& r) { fs::remove(r.file("_input.txt")); },
         "incomplete"},
        {"a data file from elsewhere",
         [](const RecordedRun& r) {
             replace_in_file(r.session_path(), "_rec-events_data.csv", "_rec-events_data.csv/../x");
         },
         "data_files"},
        {"the archive gone",
         [](const RecordedRun& r) { fs::remove(r.data_dir / ".." / ".." / "pics.dat"); },
         "cannot find pics.dat"},
        {"a data file that is a link",
         [](const RecordedRun& r) {
             // The link leads to an existing, readable data file, so the refusal is due to its
             // being a link and not to a target that cannot be opened.
             fs::remove(r.file("_rec-events_data.csv"));
             fs::create_symlink(r.file("_rec-samples_data.csv"), r.file("_rec-events_data.csv"));
         },
         "not a regular file"},
        {"an input that is a link",
         [](const RecordedRun& r) {
             // The content is the same as before and only reached through a link. This shows that
             // the kind of file is looked at, not just what can be read from it.
             fs::rename(r.file("_input.txt"), r.data_dir / "elsewhere.txt");
             fs::create_symlink(r.data_dir / "elsewhere.txt", r.file("_input.txt"));
         },
         "not a regular file"},
        {"completed, yet ended otherwise",
         [](const RecordedRun& r) {
             replace_in_file(r.session_path(), "\"completed\": true", "\"completed\": false");
         },
         "contradicts itself: \"completed\" is false but \"end\" is \"completed\""},
        {"an exit status while running",
         [](const RecordedRun& r) {
             // Two changes are needed: a run that is not completed and still running agrees with
             // itself, and that leaves the exit status as the one fact that does not fit.
             replace_in_file(r.session_path(), "\"completed\": true", "\"completed\": false");
             replace_in_file(r.session_path(), "\"end\": \"completed\"", "\"end\": \"running\"");
         },
         "contradicts itself: \"exit_status\""},
        {"a level in words",
         [](const RecordedRun& r) {
             replace_in_file(r.session_path(), "\"level\": 3", "\"level\": \"nine\"");
         },
         "\"level\" is missing or of the wrong kind"},
        {"no data files",
         [](const RecordedRun& r) {
             // The old list is kept under the key "x", so the text remains well-formed JSON and
             // the empty list is the only thing to complain about.
             replace_in_file(r.session_path(), "\"data_files\": [", "\"data_files\": [], \"x\": [");
         },
         "\"data_files\" is missing or of the wrong kind"},
        {"a stem of another run",
         [](const RecordedRun& r) {
             // One second later than the time in the stem. The stem is made from fields of the
             // session, so the two must tell the same run.
             replace_in_file(r.session_path(), "\"run\": \"19940321T140000\"",
                             "\"run\": \"19940321T140001\"");
         },
         "contradicts itself: \"stem\""},
        {"errors in a complete record",
         [](const RecordedRun& r) {
             // A record that calls itself complete may not list errors, so one entry beside the
             // true value is enough to make it contradict itself.
             replace_in_file(r.session_path(), "\"record_complete\": true",
                             "\"record_complete\": true, \"record_errors\": [{\"file\": \"x\", "
                             "\"reason\": \"y\"}]");
         },
         "contradicts itself: \"record_complete\""},
    };
    for (const Damage& d : damages) {
        // Each damage gets a run of its own, as it cannot be undone for the next one.
        RecordedTrackerRun t;
        d.damage(t.run);
        const Replayed r = replay(t.run.session_path(), t.s.dir() / "elsewhere");
        // A refused record is told apart from a run that came out different, which would give 1.
        // The last check makes sure that no verdict of identical is printed along with the
        // refusal.
        EXPECT_EQ(r.status, 2) << d.what;
        EXPECT_NE(r.err.find(d.said), std::string::npos) << d.what << ": " << r.err;
        EXPECT_EQ(r.err.find("identical"), std::string::npos) << d.what;
    }
}

// Outputs that failed once the program had started (told by the front end before the run
// ends, or after it, as the report page of a window run) are kept in the session file.
TEST(SessionFile, KeepsTheOutputsThatFailed) {
    tracker_tests::Session s;
    test_support::install_records();
    pc::Options o = s.options();
    const std::vector<std::string> args = {"1", "Outputs"};
    std::unique_ptr<pc::RunRecord> record;
    std::string error;
    // No test is run here: the record is opened by hand and told of a start, two failures and an
    // end, in the order a front end would do it. The failures can thus be given without a full
    // disk or a folder that cannot be written.
    ASSERT_TRUE(pc::open_run_record({&shell::tracker_program(), &o, &args}, &record, &error))
        << error;
    ASSERT_TRUE(record);
    record->started();
    record->output_failed({"wav", "walk.wav", "No space left on device"});
    record->output_failed({"script_screenshot", "shots/a.png", "File too large"});
    record->ended({pc::RunEnd::exited, 0, ""});
    // The record is let go before its folder is read, so that the later failure is added to a
    // session file nobody holds open here any more.
    record.reset();
    const RecordedRun run = runs_in(s.dir() / "records").at(0);
    ASSERT_TRUE(record::add_output_error(
        (s.dir() / "records").string(), run.stem,
        {"report", "records/report/x.html", "Read-only file system"}, &error))
        << error;
    // Read from disk again, since the session in run was parsed before the last failure was added
    // and does not change with the file.
    const RecordedRun again = runs_in(s.dir() / "records").at(0);
    const hostio::json::Value* failed = again.session.find("output_errors");
    ASSERT_TRUE(failed && failed->is_array());
    const char* want[][3] = {{"wav", "walk.wav", "No space left on device"},
                             {"script_screenshot", "shots/a.png", "File too large"},
                             {"report", "records/report/x.html", "Read-only file system"}};
    // The size is settled before the loop indexes three items. The order is part of the check: the
    // two failures told during the run come first, and the one added after its end comes last.
    ASSERT_EQ(failed->items().size(), 3u) << again.session.dump();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(failed->items()[i].find("output")->text(), want[i][0]);
        EXPECT_EQ(failed->items()[i].find("file")->text(), want[i][1]);
        EXPECT_EQ(failed->items()[i].find("reason")->text(), want[i][2]);
    }
    // The rest of the session is as the run left it.
    EXPECT_EQ(again.session.find("stem")->text(), run.stem);
    EXPECT_EQ(again.session.find("exit_status")->as_int(), 0);
    EXPECT_TRUE(again.session.find("record_complete")->as_bool());
}

// The report page written at the end of a window run that cannot be written is one of the
// session's output_errors.
TEST(SessionFile, KeepsAReportPageThatFailed) {
    tracker_tests::Session s;
    test_support::install_records();
    shell::report_window_runs();
    // The hook set by report_window_runs is global. Its removal sits in a destructor so that it
    // also happens when an ASSERT leaves the test early; otherwise the tests that follow would try
    // to write report pages too.
    struct Unhook {
        ~Unhook() { record::set_record_closed(nullptr); }
    } unhook;
    fs::create_directories(s.dir() / "records");
    // A plain file takes the name that the report folder needs, so the page cannot be written
    // whatever the rights of the user running the tests.
    hostio::fixtures::write_fixture(s.dir() / "records" / "report", "a file where the folder goes");
    pc::Options o = s.options();
    const std::vector<std::string> args = {"1", "Page"};
    std::unique_ptr<pc::RunRecord> record;
    std::string error;
    ASSERT_TRUE(
        pc::open_run_record({&shell::tracker_program(), &o, &args, "window"}, &record, &error))
        << error;
    testing::internal::CaptureStderr();
    record->started();
    // The end of the run closes the record and then sets off the page, whose failure is written
    // back into the session file. Stderr is therefore captured around this call, and the output is
    // fetched before the first check can leave the test.
    record->ended({pc::RunEnd::exited, 0, ""});
    const std::string err = testing::internal::GetCapturedStderr();
    record.reset();
    EXPECT_NE(err.find("the run's page was not written"), std::string::npos) << err;
    const RecordedRun run = runs_in(s.dir() / "records").at(0);
    const hostio::json::Value* failed = run.session.find("output_errors");
    ASSERT_TRUE(failed && failed->is_array() && failed->items().size() == 1) << run.session.dump();
    EXPECT_EQ(failed->items()[0].find("output")->text(), "report");
    const std::string file = failed->items()[0].find("file")->text();
    EXPECT_NE(file.find(run.stem + ".html"), std::string::npos) << file;
    EXPECT_FALSE(failed->items()[0].find("reason")->text().empty());
}

TEST(RecordFolder, IsInTheProgramsFolderUnlessMovedOrTurnedOff) {
    tracker_tests::Session s;
    const fs::path elsewhere = s.dir() / "study" / "records";
    pc::Options o = s.options();
    // Esc after one second keeps the runs short. A run left this way still has a record, which is
    // all that is counted here.
    o.input_file = write_script(s.dir(), "1 press Esc\n");
    s.run(o, {"1"});
    EXPECT_EQ(runs_in(s.dir() / "records").size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(s.dir() / "records" / "dataset_description.json"));
    o.record_dir = elsewhere.string();
    s.run(o, {"1"});
    EXPECT_EQ(runs_in(elsewhere).size(), 1u);
    // The folder named before is still set, so this shows that turning the record off wins over
    // naming a place for it: both counts stay at one.
    o.record = false;
    s.run(o, {"1"});
    EXPECT_EQ(runs_in(s.dir() / "records").size(), 1u);
    EXPECT_EQ(runs_in(elsewhere).size(), 1u);
    // Runs in a folder of their own leave nothing where the tests run.
    EXPECT_FALSE(fs::exists(fs::current_path() / "records"));
}

TEST(RecordFolder, OneThatCannotBeMadeStopsTheRunBeforeItStarts) {
    tracker_tests::Session s;
    // A folder cannot be made below a plain file, so the path fails for any user, also one with
    // full rights.
    hostio::fixtures::write_fixture(s.dir() / "plain", "a file");
    pc::Options o = s.options();
    o.record_dir = (s.dir() / "plain" / "records").string();
    const tracker_tests::RunOutput r = s.run(o, {"1", "Nobody"});
    // The run ends as failed with status 2 and without a results file: a test whose record could
    // not be kept must not be given to a subject at all.
    EXPECT_EQ(r.result.end, pc::RunEnd::failed);
    EXPECT_EQ(r.result.status, 2);
    EXPECT_FALSE(r.results_exist);
    EXPECT_NE(r.err.find("record folder"), std::string::npos) << r.err;
}

TEST(RecordFolder, RunsThatStartAtTheSameTimeGetNumberedNames) {
    labyrinth_tests::Session s;
    for (int i = 0; i < 3; ++i) s.run({"1", "Same"});  // each ends at its first wait for a key
    const std::vector<RecordedRun> runs = runs_in(s.dir() / "records");
    ASSERT_EQ(runs.size(), 3u);
    // The first run has no suffix, the next two end in n2 and n3. The start time is the same in
    // all of them because each session run begins at the same set moment, and the name gives them
    // the same code.
    const std::regex names(R"(^sub-[0-9a-f]{10}_task-labyrinth_run-19940321T140000(n[23])?$)");
    std::set<std::string> seen;
    for (const RecordedRun& r : runs) {
        EXPECT_TRUE(std::regex_match(r.stem, names)) << r.stem;
        seen.insert(r.stem);
    }
    // The pattern would also accept one name three times, so the set is needed to show that all
    // three differ.
    EXPECT_EQ(seen.size(), 3u);
}

// The name is in the results line and nowhere else of a record; the code in the file
// names is the option's or the keyed one, the same for one name in one folder.
TEST(SubjectCode, TheNameStaysInTheResultsLine) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    o.input_file = write_script(s.dir(), "1 press Right\n");
    s.run(o, {"1", "Сидорова_Анна"});
    s.run(o, {"1", "Сидорова_Анна"});
    // From here on the code is given by the option. The first two runs had none, so theirs was
    // derived from the name and must be the same in both.
    o.subject_id = "S07";
    s.run(o, {"1", "Сидорова_Анна"});
    std::vector<RecordedRun> runs = runs_in(s.dir() / "records");
    ASSERT_EQ(runs.size(), 3u);
    // The one with the option's code first.
    std::stable_partition(runs.begin(), runs.end(), [](const RecordedRun& r) {
        return r.session.find("subject_id_source")->text() == "option";
    });
    EXPECT_EQ(runs[0].session.find("subject_id")->text(), "S07");
    EXPECT_EQ(runs[0].stem.rfind("sub-S07_task-tracker_run-", 0), 0u) << runs[0].stem;
    EXPECT_EQ(runs[1].session.find("subject_id")->text(),
              runs[2].session.find("subject_id")->text());
    EXPECT_EQ(runs[1].session.find("subject_id_source")->text(), "derived-nfc");
    EXPECT_EQ(runs[2].session.find("subject_id_source")->text(), "derived-nfc");
    // Goes through the whole folder and checks both the content and the path of each file, so a
    // file added to the record later is covered without a change here.
    for (const auto& e : fs::recursive_directory_iterator(s.dir() / "records")) {
        if (!e.is_regular_file()) continue;
        std::string text = read_file(e.path());
        if (e.path().string().find("_session.json") != std::string::npos) {
            // The line with the results is cut out before the search, as the name belongs there.
            // This relies on the value standing on one line of the JSON text, where its own CR LF
            // is escaped.
            const size_t line = text.find("\"results_line\"");
            ASSERT_NE(line, std::string::npos);
            text.erase(line, text.find('\n', line) - line);
        }
        EXPECT_EQ(text.find("Сидорова"), std::string::npos) << e.path();
        EXPECT_EQ(e.path().string().find("Сидорова"), std::string::npos);
    }
}

// A record folder made before the station folder keeps the codes its own key gave (the
// name's bytes, unfolded), says once that the key lies in the dataset, and gains no key of
// the station's; a new folder's code comes from the station key, folded.
TEST(SubjectCode, ALegacyKeyKeepsItsCodesAndANewFolderUsesTheStationKey) {
    tracker_tests::Session s;
    // The same key goes into both places, so a difference between the two codes can only come from
    // how the name is treated before it is hashed.
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";
    fs::create_directories(s.dir() / "old");
    hostio::fixtures::write_fixture(s.dir() / "old" / ".subject-key", key);
    fs::create_directories(s.dir() / "station");
    hostio::fixtures::write_fixture(s.dir() / "station" / "subject-key", key);
    pc::Options o = s.options();
    o.input_file = write_script(s.dir(), "1 press Right\n");
    o.station_dir = (s.dir() / "station").string();
    o.record_dir = (s.dir() / "old").string();
    const auto old_run = s.run(o, {"1", "Petrov"});
    o.record_dir = (s.dir() / "new").string();
    // The same name with a space in front and in capitals. The expected code is that of the
    // trimmed, lower-case form, so it shows the folding; the old folder must hash the bytes as
    // typed.
    const auto new_run = s.run(o, {"1", " PETROV"});
    const std::vector<RecordedRun> old_runs = runs_in(s.dir() / "old");
    const std::vector<RecordedRun> new_runs = runs_in(s.dir() / "new");
    ASSERT_EQ(old_runs.size(), 1u);
    ASSERT_EQ(new_runs.size(), 1u);
    // HMAC-SHA-256 under that key of "Petrov" and of "petrov", computed outside the project.
    EXPECT_EQ(old_runs[0].session.find("subject_id")->text(), "c7afbe80f6");
    EXPECT_EQ(old_runs[0].session.find("subject_id_source")->text(), "derived");
    EXPECT_EQ(new_runs[0].session.find("subject_id")->text(), "250e576d3f");
    EXPECT_EQ(new_runs[0].session.find("subject_id_source")->text(), "derived-nfc");
    const std::string warning = "tracker: warning: " + (s.dir() / "old" / ".subject-key").string();
    EXPECT_NE(old_run.err.find(warning), std::string::npos) << old_run.err;
    // Searches again from one character past the first find: nothing may turn up, so the warning
    // is given once and not for each use of the key.
    EXPECT_EQ(old_run.err.find(warning, old_run.err.find(warning) + 1), std::string::npos);
    EXPECT_EQ(new_run.err.find("warning"), std::string::npos) << new_run.err;
    // Neither form of the key's name may appear in the new dataset, since whoever has the key and
    // a name can work out the code.
    EXPECT_FALSE(fs::exists(s.dir() / "new" / ".subject-key"));
    EXPECT_FALSE(fs::exists(s.dir() / "new" / "subject-key"));
}

// A run the station started carries its session and practice labels in its file names and
// what the station knew in its session file; it replays, and the report reads it back. A
// session file whose labels contradict its name is refused by both.
TEST(StationRecord, LabelsAndFactsOfTheStationAreKept) {
    tracker_tests::Session s;
    pc::Options o = s.options();
    o.input_file = write_script(s.dir(), "1 press Right\n+1 press Esc\n");
    o.subject_id = "AB123";
    // A reference into the options, so what is set here is what s.run passes on. All of it has to
    // be filled in before the run, which writes it into the session file and the file names.
    pc::StationRun& st = o.station;
    st.given = true;
    st.station = "room-2";
    st.study_file = "study.toml";
    st.study_sha256 = std::string(64, 'a');
    st.study_text = "[study]\nname = \"Pilot\"\n";
    st.study_name = "Pilot";
    st.study_authors = {"A. Researcher"};
    st.session_label = "2";
    st.practice = true;
    st.test = 3;
    st.choices = {{1, "go_on"}, {2, "repeat"}};
    st.screen_width_mm = 280;
    st.screen_height_mm = 210;
    st.viewing_distance_mm = 600;
    s.run(o, {"1", "AB123"});
    std::vector<RecordedRun> runs = runs_in(s.dir() / "records");
    ASSERT_EQ(runs.size(), 1u);
    const RecordedRun& run = runs[0];
    // The labels stand in a fixed order: subject, session, task, acquisition, run. The session and
    // acquisition parts were absent from the names of the runs above that had no station.
    EXPECT_EQ(run.stem.rfind("sub-AB123_ses-2_task-tracker_acq-practice_run-", 0), 0u) << run.stem;
    EXPECT_EQ(key(run, "session_label").text(), "2");
    EXPECT_EQ(key(run, "acquisition").text(), "practice");
    const hostio::json::Value& station = key(run, "station");
    ASSERT_TRUE(station.is_object());
    EXPECT_EQ(station.find("name")->text(), "room-2");
    EXPECT_EQ(station.find("study")->text(), st.study_text);
    EXPECT_EQ(station.find("test")->as_int(), 3);
    ASSERT_EQ(station.find("choices")->items().size(), 2u);
    EXPECT_EQ(station.find("choices")->items()[1].find("choice")->text(), "repeat");
    // No check was given above, and this is kept as an explicit null rather than left out: find
    // must return a value here for is_null to be called on it.
    EXPECT_TRUE(station.find("check")->is_null());
    // Done before the session file is changed below, as the same file is then meant to be refused.
    EXPECT_EQ(replay(run.session_path(), s.dir()).status, 0);

    report::RunInfo info;
    std::string error;
    ASSERT_TRUE(report::read_run_info(run.session_path().string(), &info, &error)) << error;
    EXPECT_EQ(info.subject_id, "AB123");
    EXPECT_EQ(info.session_label, "2");
    EXPECT_EQ(info.acquisition, "practice");
    // An ASSERT, because the next two lines read through info.station.
    ASSERT_TRUE(info.station);
    EXPECT_EQ(info.station->study_name, "Pilot");
    EXPECT_EQ(info.station->viewing_distance_mm, 600);

    // The same file saying another session than its name does.
    std::string text = read_file(run.session_path());
    const std::string label = "\"session_label\": \"2\"";
    ASSERT_NE(text.find(label), std::string::npos) << text.substr(0, 600);
    // The file now says session 3 while its name and stem still say ses-2. The replay and the
    // report read session files by separate calls, so both are asked to refuse it.
    text.replace(text.find(label), label.size(), "\"session_label\": \"3\"");
    hostio::fixtures::write_fixture(run.session_path(), text);
    EXPECT_EQ(replay(run.session_path(), s.dir()).status, 2);
    EXPECT_FALSE(report::read_run_info(run.session_path().string(), &info, &error));
    EXPECT_NE(error.find("session_label"), std::string::npos) << error;
}

TEST(BatteryRecord, BothTestsKeepARecordUnderOneCode) {
    tracker_tests::Session s;
    // The battery runs both programs from one folder, so the labyrinth's archive is put beside
    // what the tracker session has already set up.
    fs::copy_file(labyrinth_tests::built_archive(), s.dir() / "lab.pak");
    pc::Options o = s.options();
    // The script is handed over under a name of the tracker's own, as each of the two tests needs
    // its own input.
    o.extra["tracker-input"] = write_script(s.dir(), "1 press Right\n");
    shell::BatteryArgs args{"2", "1", "Battery_Subject"};
    test_support::install_records();  // as the battery program does
    // The battery's messages are kept out of the test output. The capture has to be ended by
    // fetching the text, even though it is not looked at.
    testing::internal::CaptureStderr();
    shell::run_battery(o, args);
    testing::internal::GetCapturedStderr();
    const std::vector<RecordedRun> runs = runs_in(s.dir() / "records");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].session.find("task")->text(), "labyrinth");
    EXPECT_EQ(runs[1].session.find("task")->text(), "tracker");
    EXPECT_EQ(runs[0].session.find("subject_id")->text(),
              runs[1].session.find("subject_id")->text());
    // Only the tracker is asked to have completed: it runs its course in virtual time with the
    // script, while the labyrinth was given no input here.
    EXPECT_TRUE(runs[1].session.find("completed")->as_bool());
}

}  // namespace
}  // namespace record_tests
